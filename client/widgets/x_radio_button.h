// One value of a list attribute as a radio button (control kind 10). All
// radio buttons of a dialog with the same tied item form one group wherever
// they are placed, so Qt's own exclusivity (per parent) is off: the server's
// selection decides which one is checked.
#pragma once

#include <QRadioButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/widgets/dialog_widget.h"

namespace bremox::widgets {

class TXRadioButton : public QRadioButton, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TXRadioButton(QWidget* parent);
  ~TXRadioButton() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  void RefreshCaption(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return obligatory != 0; }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* TabStop(const std::vector<TDialogWidget*>& all) const override;
  bool FocusedOnFailure() const override { return false; }
  QWidget* GroupTabStop(const std::vector<TDialogWidget*>& all) const override {
    return GroupStop(Group(all), tiedItem());
  }
  void TakeFirstFocus(QWidget*) override {}
  // The arrow keys move within the group and choose, wherever its buttons
  // are placed.
  bool ArrowKey(bool next, const std::vector<TDialogWidget*>& all) override;
  TNaming Naming() const override {
    return {const_cast<TXRadioButton*>(this), {}, tiedItem(), true};
  }
  void SetTiedItem(const std::string& item) override;
  // The radio buttons among a dialog's widgets.
  static std::vector<TXRadioButton*> Of(const std::vector<TDialogWidget*>& all);
  // The buttons of this one's group among `all`, in their order. Worked out
  // for every group of `all` at once and kept until a button comes, goes or
  // changes its item, so that each button's check and tab stop cost the
  // group's size, not the dialog's.
  const std::vector<TXRadioButton*>& Group(const std::vector<TDialogWidget*>& all) const;

  std::string value;  // the value name this button stands for
  int32_t obligatory = 0;
  std::string captionTemplate;
  bool locked = false;  // SINGLE mode: stays disabled

  void SetOnActivePage(bool on) { onActivePage_ = on; }
  bool onActivePage() const { return onActivePage_; }
  void ShowCaption(const std::string& caption);
  // The valid values and the selection of the server.
  void ApplyValueState(const std::string& validValues, const std::string& selection);
  // Its value is one of the valid values the server gave last.
  bool valid() const { return !read_ || read_->valid; }
  void ApplyUSCFlags(const TObjectFlags& flags);

  // Group operations over the buttons of one dialog, in their order.
  static std::string GroupValue(const std::vector<TXRadioButton*>& all, const std::string& item);
  static bool GroupCheckEntry(const std::vector<TXRadioButton*>& all, const TXRadioButton* one);
  // The group's one tab stop: its checked button, else its first button, of
  // those a person can reach (shown and enabled); none when no button is.
  static TXRadioButton* GroupStop(const std::vector<TXRadioButton*>& all, const std::string& item);
  // The button an arrow key moves to from `from`: the next (or previous)
  // reachable button of its group, round the end; `from` itself when it is
  // the only one.
  static TXRadioButton* Neighbour(const std::vector<TXRadioButton*>& all, const TXRadioButton* from,
                                  bool next);

 protected:
  void nextCheckState() override;

 private:
  struct TGroup;
  mutable std::shared_ptr<TGroup> group_;
  bool onActivePage_ = true;
  bool report_ = false;
  std::optional<std::string> shownCaption_;  // what ShowCaption last showed
  // What ApplyValueState read last from the texts it was given, with the
  // value it read them for: a refresh mostly gives the same texts again.
  struct ValueState {
    std::string valids, selection, value;
    bool valid = false, chosen = false;
  };
  std::optional<ValueState> read_;
};

}  // namespace bremox::widgets
