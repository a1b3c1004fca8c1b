// A logical item in a dialog (control kind 3): a list box or a drop-down of
// the item's values, one shown at a time. The inner control in use reports
// to the dialog as the sender; this object keeps the settings of both.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_list_box.h"

namespace bremox::widgets {

class TXLogical : public QObject, public TDialogWidget {
  Q_OBJECT

 public:
  // The inner controls are created on `container` (the dialog's body).
  explicit TXLogical(QWidget* container);
  ~TXLogical() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return obligatory_; }
  TEventFlags TakeEventFlags() override;
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  bool HandsOverChange(bool actionPending, const TSubmitted& written) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* FocusPart() const override { return inUse(); }
  TNaming Naming() const override;
  void ShowFocusPart() override { SetVisible(true); }
  // The object flags as they set the list: enabled, obligatory, sorting of
  // invalid values and which values are shown.
  void ApplyListFlags(const TObjectFlags& flags);

  TXListBox* list() const { return list_; }
  TXComboBox* combo() const { return combo_; }
  QWidget* inUse() const;
  bool listMode() const { return listMode_; }

  void SetTiedItem(const std::string& item) override;
  void SetObligatory(bool on);
  bool obligatory() const { return obligatory_; }
  void SetDisplayMode(int32_t mode);
  void SetMinSelections(int32_t v) { list_->setMin(v); }
  void SetMaxSelections(int32_t v) { list_->setMax(v); }
  void SetExcludeNonSel(int32_t v) { excludeNonSel_ = v; }
  void SetExcludeMode(int32_t mode);
  int32_t excludeMode() const { return excludeMode_; }
  void SetGeometry(int left, int top, int width, int height);
  QRect geometry() const;
  void SetFont(const QFont& font);
  QFont font() const;
  void SetParentControl(QWidget* parent);
  void SetItemType(int32_t type);
  int32_t itemType() const { return itemType_; }
  void SetObligatoryAtt(const std::string& a) { obligatoryAtt_ = a; }
  void SetSelectableAtt(const std::string& a) { selectableAtt_ = a; }
  const std::string& obligatoryAtt() const { return obligatoryAtt_; }
  const std::string& selectableAtt() const { return selectableAtt_; }

  bool AddValue(const std::string& name, const std::string& text, int32_t position, bool valid);
  // Drops the values the server no longer lists; true when any entry was visited.
  bool KeepOnly(const std::vector<std::string>& names);
  void SortValues();
  // `defaultRow` answers the object's default ("index,name") for an empty
  // selection; false when the server gives none.
  void SetSelectedValue(const std::string& selection,
                        const std::function<bool(std::string&)>& defaultRow);
  std::string GetSelectedValue() const;
  bool CheckEntry();
  std::vector<std::string> GetValueList() const;

  void SetEnabled(bool on);
  bool enabled() const { return enabled_; }
  void SetVisible(bool on);
  bool IsShowing() const;
  void SetSortInvalid(bool on);
  void SetShowMarkers(bool on);
  void ApplyUSCFlags(const TObjectFlags& flags);
  bool IsMakingValid() const;

 signals:
  void whyInvalidRequested(const QString& name, const QString& title);
  void helpRequested(int32_t index);

 private:
  // The list or drop-down reported: the widget reports itself, and remembers
  // whether the list asked (its accept request is read from it).
  void ReportFromPart(QObject* part, bool commit);
  bool reportedByList_ = false;
  QPointer<TXListBox> list_;
  QPointer<TXComboBox> combo_;
  bool listMode_ = true, obligatory_ = false, enabled_ = true, visible_ = true;
  int32_t excludeNonSel_ = 0, excludeMode_ = kExcludeShow, itemType_ = -1;
  std::string obligatoryAtt_, selectableAtt_;
};

}  // namespace bremox::widgets
