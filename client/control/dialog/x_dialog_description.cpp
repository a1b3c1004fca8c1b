// The description reader: the records of the server's dialog description,
// read in order, each control record through one frame that reads the codes
// all controls share and hands the rest to its kind's entry.
#include "client/control/dialog/x_dialog_description.h"

#include <QWidget>
#include <algorithm>

#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "client/control/dialog/description_pairs.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/fonts.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

using namespace bremox::widgets;

// Turns the server's description text into widgets: one loop takes each record's opening fields,
// sends it by kind to the dialog or to the shared control frame, and passes over unknown kinds.
// Everything reads from the same view, so each step must consume exactly its own values or the
// following records are misread. The frame gathers edges and settings in a TControlRecord and lets
// the kind's hooks replace its default steps. Item tags and cached item types outlive a single
// read, so a refresh meets the same numbering.
TDialogDescriptionReader::TDialogDescriptionReader(Dialog& dialog,
                                                   const std::map<int32_t, TControlKind>& kinds,
                                                   TDialogServerLink& link, std::string dialogName,
                                                   bool single, std::string askedItem)
    : dialog_(dialog),
      kinds_(kinds),
      link_(link),
      name_(std::move(dialogName)),
      askedItem_(std::move(askedItem)),
      single_(single) {}

void TDialogDescriptionReader::Read(std::string description, bool refresh) {
  error_.clear();
  // The records are read through a view of the unread rest.
  std::string_view text(description);
  try {
    while (!text.empty()) {
      bool visible = UpperText(ReadReplyString(text)) == "V";
      int32_t kind = ReadReplyInt(text);
      int32_t id = ReadReplyInt(text);
      // A first read looks up no existing control, so the frame creates one for each record it
      // handles.
      QObject* found = refresh ? dialog_.FindControlById(id) : nullptr;
      switch (kind) {
        case 0:
          dialog_.ApplyDialogRecord(text, refresh);
          break;
        case 16:
          dialog_.CreateTabControl(text, id, found, visible, refresh);
          tabControlIds_.push_back(std::to_string(id));
          break;
        default:
          if (auto entry = kinds_.find(kind); entry != kinds_.end()) {
            ReadControlRecord(entry->second, text, id, found, visible);
            break;
          }
          // A kind this client does not know: its pairs are passed over by
          // the record's own count.
          SkipRecord(text);
          break;
      }
    }
  } catch (const std::exception& e) {
    // A damaged description shows what was read, and says so once.
    error_ = e.what();
    ShowMessage("The description of the dialog " + name_ + " is damaged: " + e.what(), "Error",
                kq::platform::MB_OK | kq::platform::MB_ICONERROR);
  }
}

int32_t ReadPairCount(std::string_view& text, int32_t extraPairs) {
  int32_t count = ReadReplyInt(text);
  // The sum is made in size_t so that two large counts cannot overflow int32_t. A negative count
  // wraps here, but the test below refuses it before `wanted` is used.
  const size_t wanted = static_cast<size_t>(count) + static_cast<size_t>(std::max(extraPairs, 0));
  // The fit is tested for one pair less than wanted: a count of 3 with no extra pairs asks whether
  // 2 fit, and 0 or 1 is not tested.
  if (count < 0 || (wanted > 1 && !PairsFit(text, wanted - 1)))
    throw DescriptionDamaged("a pair count of " + std::to_string(count) + " exceeds what remains");
  return count;
}

void SkipRecord(std::string_view& text) {
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    SkipPairValue(code, text);
  }
}

std::string TDialogDescriptionReader::TieItem(TDialogWidget* widget, std::string_view& text) {
  std::string item = ReadReplyString(text);
  int32_t type = -1, extra = 0;
  if (ItemType(item, type, extra) != 0) type = -1;
  const std::string entry = item + "," + std::to_string(type);
  // The list's size is the next free index. With the sentinel at 0, the first item gets tag 1 and
  // the next new one tag 2, while a repeated name and type gets its earlier tag back.
  auto [known, added] = itemTags_.try_emplace(entry, static_cast<int32_t>(itemList_.size()));
  const int32_t tag = known->second;
  if (added) {
    itemList_.push_back(entry);
    // Grows together with itemList_ but has no sentinel: the type for tag 1 stands at index 0.
    itemTypes_.push_back(type);
  }
  widget->setTag(tag);
  widget->SetTiedItem(item);
  return item;
}

int16_t TDialogDescriptionReader::ItemType(const std::string& item, int32_t& type, int32_t& extra) {
  auto known = knownTypes_.find(item);
  if (known == knownTypes_.end()) {
    KnownType k{0, -1, 0};
    // A failed answer is kept too, with its status, so the server is not asked again.
    k.status = link_.GetItemType(item, k.type, k.extra);
    known = knownTypes_.emplace(item, k).first;
  }
  type = known->second.type;
  extra = known->second.extra;
  return known->second.status;
}

int TControlRecord::width() const {
  // Both edges belong to the control: left 10 and right 19 give 10. The 64-bit difference keeps
  // far-apart edges from overflowing before the clamp.
  return static_cast<int>(std::clamp<int64_t>(int64_t{right} - left + 1, INT32_MIN, INT32_MAX));
}

int TControlRecord::height() const {
  return static_cast<int>(std::clamp<int64_t>(int64_t{bottom} - top + 1, INT32_MIN, INT32_MAX));
}

void TDialogDescriptionReader::ReadControlRecord(const TControlKind& kind, std::string_view& text,
                                                 int32_t id, QObject* found, bool visible) {
  TControlRecord r;
  r.id = id;
  r.visible = visible;
  // A control found under this id but not accepted by the kind is not reused; a new one is
  // created.
  r.widget = found && kind.accepts(found) ? found : nullptr;
  r.fresh = !r.widget;
  // The cross-cast walks the widget's whole class tree: once a record.
  if (r.fresh) {
    r.widget = kind.create(text, id);
    r.dialogWidget = dynamic_cast<TDialogWidget*>(r.widget);
    r.dialogWidget->setControlId(id);
    // The control is listed before its pairs are read, so code 7 can order one the dialog already
    // holds. A record that fails later leaves it listed.
    dialog_.AddControl(r.widget, r.dialogWidget);
  } else {
    r.dialogWidget = dynamic_cast<TDialogWidget*>(r.widget);
  }
  auto* widget = qobject_cast<QWidget*>(r.widget);
  // A kind whose object is no QWidget must supply its own currentGeometry, geometry and show
  // hooks, since the defaults use `widget` unchecked.
  const QRect g = kind.currentGeometry ? kind.currentGeometry(r) : widget->geometry();
  r.left = g.x();
  r.top = g.y();
  // The edges start from the present geometry, so a record may send only some. At x 10 and width
  // 100, right is 109; a lone new left of 20 then gives width 90.
  r.right = g.x() + g.width() - 1;
  r.bottom = g.y() + g.height() - 1;
  if (kind.begin) kind.begin(r);
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    // A readCode hook that returns true must have consumed the value; one that returns false must
    // have left it unread for the switch.
    int32_t code = ReadReplyInt(text);
    // The kind first: order-dependent codes and its own readings of shared ones.
    if (kind.readCode && kind.readCode(r, code, text)) continue;
    switch (code) {
      case 0:
        r.left = ReadReplyInt(text);
        break;
      case 1:
        r.top = ReadReplyInt(text);
        break;
      case 2:
        r.right = ReadReplyInt(text);
        break;
      case 3:
        r.bottom = ReadReplyInt(text);
        break;
      case 7: {
        int32_t order = ReadReplyInt(text);
        // A new control always takes its order; an existing one keeps its own if the kind sets
        // tabOrderOnCreate. The value is read either way, to stay in step.
        if (r.fresh || !kind.tabOrderOnCreate) dialog_.SetTabOrder(r.widget, order);
        break;
      }
      case 13: {
        QFont font = ReadFontRecord(text);
        if (kind.font)
          kind.font(r, font);
        else if (widget)
          widget->setFont(font);
        break;
      }
      case 18: {
        if (!kind.tiesItem) {
          SkipPairValue(code, text);
          break;
        }
        const std::string item = TieItem(r.dialogWidget, text);
        if (kind.tied) kind.tied(r, item);
        break;
      }
      case 19:
        if (!kind.obligatory) {
          SkipPairValue(code, text);
          break;
        }
        kind.obligatory(r, ReadReplyInt(text));
        break;
      case 43: {
        // QWidget::setParent hides the widget and moves it to the new parent's origin; the
        // geometry and visibility steps after the loop put both right.
        QWidget* page = dialog_.FindParentPage(ReadReplyInt(text));
        if (kind.place)
          kind.place(r, page);
        else if (widget)
          widget->setParent(page);
        break;
      }
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  if (kind.geometry)
    kind.geometry(r);
  else
    widget->setGeometry(r.left, r.top, std::max(r.width(), 0), std::max(r.height(), 0));
  if (kind.finish) kind.finish(r);
  if (kind.reports) {
    // The handlers hold the dialog itself, not this reader, so the dialog must outlive the
    // widgets' reports.
    r.dialogWidget->SetEventHandler([&dialog = dialog_](QObject* sender, bool commit) {
      dialog.HandleControlEvent(sender, commit);
    });
    r.dialogWidget->SetLeaveHandler(
        [&dialog = dialog_](QObject* sender) { dialog.HandleLeaveReport(sender); });
  }
  // This waits until the pairs are read, because code 18 may have just tied the item compared
  // here.
  if (kind.lockOut && single_ && r.dialogWidget->tiedItem() != askedItem_) kind.lockOut(r);
  if (kind.show)
    kind.show(r);
  else
    widget->setVisible(r.visible);
}

}  // namespace bremox::control
