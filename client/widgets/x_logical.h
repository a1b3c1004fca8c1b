// A logical item in a dialog (control kind 3): a list box or a drop-down of
// the item's values, one shown at a time; only the part the description asks
// for is made. It keeps the settings of both and reports to the dialog as the
// sender itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_composite.h"
#include "client/widgets/x_list_box.h"

namespace bremox::widgets {

class TXLogical : public TXComposite {
  Q_OBJECT

 public:
  // Stands on `container` (the dialog's body or a tab page).
  explicit TXLogical(QWidget* container);
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return obligatory_; }
  // More values chosen than the list takes: said as such.
  std::optional<std::string> RefusalText(const std::string& entry) const override;
  TEventFlags TakeEventFlags() override;
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  bool HandsOverChange(bool actionPending, const TSubmitted& written) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* PartInUse() const override { return inUse(); }
  TNaming Naming() const override;
  // The list accepts its entry with Enter.
  bool KeepsEnter(const QWidget* part) const override { return list_ && part == list_; }
  void ShowFocusPart() override { SetVisible(true); }
  // The object flags as they set the list: enabled, obligatory, sorting of
  // invalid values and which values are shown.
  void ApplyListFlags(const TObjectFlags& flags);

  // The parts; null for one not shown yet.
  TXListBox* list() const { return list_; }
  TXComboBox* combo() const { return combo_; }
  QWidget* comboView() const;
  QWidget* inUse() const;
  bool listMode() const { return listMode_; }

  void SetTiedItem(const std::string& item) override;
  void SetObligatory(bool on);
  bool obligatory() const { return obligatory_; }
  void SetDisplayMode(int32_t mode);
  void SetMinSelections(int32_t v);
  void SetMaxSelections(int32_t v);
  void SetExcludeNonSel(int32_t v) { excludeNonSel_ = v; }
  void SetExcludeMode(int32_t mode);
  int32_t excludeMode() const { return excludeMode_; }
  void SetItemType(int32_t type);
  int32_t itemType() const { return itemType_; }
  void SetObligatoryAtt(const std::string& a) { obligatoryAtt_ = a; }
  void SetSelectableAtt(const std::string& a) { selectableAtt_ = a; }
  const std::string& obligatoryAtt() const { return obligatoryAtt_; }
  const std::string& selectableAtt() const { return selectableAtt_; }

  bool AddValue(const std::string& name, const std::string& text, int32_t position, bool valid);
  // The server's values ("name,text" pairs) and valid values, each value added
  // as AddValue adds it, then those no longer listed dropped (KeepOnly); true
  // when anything changed. Linear in the number of values.
  bool LoadValues(const std::string& values, const std::string& valids);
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
  // Makes the part of the current mode when it is not there yet, and shows
  // it where the other stood.
  void UsePart();
  // The drop-down is one line of its font high, and so is the widget while it
  // shows the drop-down.
  void Place() override;
  // Made once the dialog's settings are in: a list made earlier would take
  // each of them again.
  bool PartWithBounds() const override { return false; }
  const std::vector<TListEntry>& entries() const;

  // First: every step of a refresh reads them, and the part the widget
  // shows stands just before them.
  TXListBox* list_ = nullptr;
  TXComboBox* combo_ = nullptr;
  bool listMode_ = true, obligatory_ = false;
  // The answers the list last loaded, and the version of its model's rows after.
  struct Loaded {
    std::string values, valids;
    uint64_t version;
  };
  std::optional<Loaded> loaded_;
  std::vector<std::string> loadNames_;
  bool sortInvalid_ = true, showMarkers_ = true;
  int32_t excludeNonSel_ = 0, excludeMode_ = kExcludeShow, itemType_ = -1;
  int32_t min_ = -1, max_ = -1;
  std::string obligatoryAtt_, selectableAtt_;
};

}  // namespace bremox::widgets
