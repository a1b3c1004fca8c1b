// The reader of a dialog's description: the records of the server's text, in
// order. The dialog's own record and the tab controls go to the dialog; every
// other record goes through one frame that reads the codes all controls share
// and hands the rest to its kind's entry (x_dialog_kinds*.cpp).
#pragma once

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/control/dialog/dialog_server_link.h"
#include "client/control/dialog/x_dialog_kinds.h"

namespace bremox::widgets {
class TDialogWidget;
}

namespace bremox::control {

// A record's pair count, refused when the rest of the description cannot
// hold that many pairs (and `extraPairs` more).
int32_t ReadPairCount(std::string_view& text, int32_t extraPairs = 0);
// A record whose kind has no creator here: its pairs are passed over.
void SkipRecord(std::string_view& text);

class TDialogDescriptionReader {
 public:
  // What the reader builds into: the dialog window.
  class Dialog {
   public:
    // The control a refresh record names by its id; none when it is new.
    virtual QObject* FindControlById(int32_t id) const = 0;
    // The dialog's own record (kind 0) and tab controls (kind 16) are the
    // window's to read.
    virtual void ApplyDialogRecord(std::string_view& text, bool refresh) = 0;
    virtual void CreateTabControl(std::string_view& text, int32_t id, QObject* found, bool visible,
                                  bool refresh) = 0;
    // The control list: a new widget, and its place in the tab order.
    // `dialogWidget` is `widget` as the dialog's widget.
    virtual void AddControl(QObject* widget, bremox::widgets::TDialogWidget* dialogWidget) = 0;
    virtual void SetTabOrder(QObject* widget, int32_t order) = 0;
    // The tab page numbered `number`; the dialog's body for 0 or none.
    virtual QWidget* FindParentPage(int32_t number) = 0;
    // Where the widgets report, and report a change as the focus leaves them.
    virtual void HandleControlEvent(QObject* sender, bool commit) = 0;
    virtual void HandleLeaveReport(QObject* sender) = 0;

   protected:
    ~Dialog() = default;
  };

  // `kinds`: the dialog's table of kinds, by record kind. `single`: SINGLE
  // mode, where only the asked item's widgets take entries.
  TDialogDescriptionReader(Dialog& dialog, const std::map<int32_t, TControlKind>& kinds,
                           TDialogServerLink& link, std::string dialogName, bool single,
                           std::string askedItem);

  // Reads `description`; with `refresh` the records update the controls they
  // name. A damaged description leaves what was read, and says so once.
  void Read(std::string description, bool refresh);
  // Where a damaged description stopped being read; empty when whole.
  const std::string& error() const { return error_; }
  // Ids of the tab controls read, as decimal text; entry 0 is "-1".
  const std::vector<std::string>& tabControlIds() const { return tabControlIds_; }
  // The tied items, "name,type"; entry 0 the sentinel. A widget's tag is the
  // index of its item here.
  const std::vector<std::string>& itemList() const { return itemList_; }
  // The types of the item list's items, from its entry 1 on.
  const std::vector<int32_t>& itemTypes() const { return itemTypes_; }
  // The server's GetItemType, asked once per item in the dialog's life: an
  // item's type does not change while the application is loaded.
  int16_t ItemType(const std::string& item, int32_t& type, int32_t& extra);

 private:
  void ReadControlRecord(const TControlKind& kind, std::string_view& text, int32_t id,
                         QObject* found, bool visible);
  // Reads a tied item's name (code 18), registers it in the item list and
  // ties the widget to it; gives the name back.
  std::string TieItem(bremox::widgets::TDialogWidget* widget, std::string_view& text);

  Dialog& dialog_;
  const std::map<int32_t, TControlKind>& kinds_;
  TDialogServerLink& link_;
  std::string name_, askedItem_;
  bool single_;
  std::string error_;
  std::vector<std::string> tabControlIds_{"-1"};
  std::vector<std::string> itemList_{"(sentinel),-1"};
  std::vector<int32_t> itemTypes_;
  // The tag of each entry of itemList_, so that a dialog of many items finds
  // an entry without reading the list.
  std::unordered_map<std::string, int32_t> itemTags_;
  struct KnownType {
    int16_t status;
    int32_t type, extra;
  };
  std::map<std::string, KnownType> knownTypes_;
};

}  // namespace bremox::control
