// The entry check of a dialog: every widget's row, the combined reason, the
// tab pages' markers, the focus on the first failing widget, the OK button's
// invalid and incomplete items, and the selection-status text the server
// keeps for the application's procedures.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "client/control/dialog/dialog_server_link.h"

namespace bremox::widgets {
class TDialogServer;
class TDialogWidget;
struct TButtonAction;
}  // namespace bremox::widgets

namespace bremox::control {

class TNewPageControl;
class TNewTabSheet;

class TDialogEntryCheck {
 public:
  // `dialog` is the window whose widgets are checked; `single`: SINGLE mode,
  // where only the asked item's entry counts.
  TDialogEntryCheck(QWidget* dialog, TDialogServerLink& link, std::string dialogName, bool single,
                    std::string askedItem);

  // Checks `widgets` (in control-list order) on the tab pages of `pages`;
  // `okAction` is the action of the dialog's OK button, none without one. True
  // when every entry is acceptable; `reason` is the combined code.
  // `layoutMoves` is the dialog's count of the events that show, hide or move
  // its widgets: while it stands, which widgets the person cannot see is as
  // the check found it last.
  bool Run(bremox::widgets::TDialogServer& link,
           const std::vector<bremox::widgets::TDialogWidget*>& widgets,
           const std::vector<TNewPageControl*>& pages,
           const bremox::widgets::TButtonAction* okAction, bool focusFirst, int32_t& reason,
           const uint64_t& layoutMoves);
  // The OK button's invalid and incomplete items after a check with
  // `reason`: the first of their values for what failed, else the second.
  void MarkOkItems(const bremox::widgets::TButtonAction& ok, int32_t reason);

  // A tab page carries `tag`: the check keeps a marker for it.
  void NoteTabTag(int32_t tag);
  // The marker of the tab pages tagged `tag` after the last check: 0 none,
  // 1 invalid, 2 incomplete, 3 both.
  int32_t tabMarker(int32_t tag) const;
  // The reason codes of the failing widgets the last check listed.
  const std::vector<int32_t>& reasonCodes() const { return reasonCodes_; }
  // The part the last check focused on its first failing widget.
  QWidget* focusedPart() const { return focusedPart_; }
  // The first failing widget of the last check: its part, its item and its
  // state (1 invalid, 2 incomplete, 3 both); no part when nothing failed.
  QWidget* failingPart() const { return failingPart_; }
  const std::string& failingItem() const { return failingItem_; }
  int32_t failingState() const { return failingState_; }
  // The tab page that holds `widget`; none when it stands on the body.
  TNewTabSheet* PageOf(const bremox::widgets::TDialogWidget* widget) const;

 private:
  void MarkTabPage(QWidget* parent, int32_t state);
  void SetItemFirstValue(const std::string& item);
  void SetItemSecondValue(const std::string& item);

  QWidget* dialog_;
  TDialogServerLink& link_;
  std::string name_, askedItem_;
  bool single_;
  std::vector<int32_t> tabMarkers_{-1};  // by page Tag; entry 0 unused
  std::vector<int32_t> reasonCodes_;
  std::string text_;                // the status text, its buffer kept from check to check
  std::string tabLines_, tabHead_;  // the tab lines and one's head, likewise
  // By widget, whether the person cannot see it (-1: not looked at), as
  // found while the dialog's count of layout events stood at hiddenAt_.
  std::vector<signed char> hidden_;
  uint64_t hiddenAt_ = 0;
  QPointer<QWidget> focusedPart_;
  QPointer<QWidget> failingPart_;
  std::string failingItem_;
  int32_t failingState_ = 0;
};

}  // namespace bremox::control
