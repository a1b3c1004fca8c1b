// The dialog window's description reader: the records of the server's
// dialog description, read in order. The dialog's own record and the tab
// controls are read here; every other record goes through one frame that
// reads the codes all controls share and hands the rest to its kind's entry
// (x_dialog_kinds*.cpp).
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>

#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/dialog/x_dialog_kinds.h"
#include "client/control/run/services.h"
#include "client/control/run/string_routines.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/fonts.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_new_grid.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;

void TXDialog::BuildDialogControls(std::string description, bool refresh) {
  description_ = description;
  descriptionError_.clear();
  std::string text = std::move(description);
  TDialogServerLink::KeptFlags kept(*link_);  // records tied to one object ask once
  try {
    while (!text.empty()) {
      bool visible = UpperText(ReadReplyString(text)) == "V";
      int32_t kind = ReadReplyInt(text);
      int32_t id = ReadReplyInt(text);
      QObject* found = refresh ? FindControlById(id) : nullptr;
      switch (kind) {
        case 0:
          ApplyDialogRecord(text, refresh);
          break;
        case 16:
          CreateTabControl(text, id, found, visible, refresh);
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
    descriptionError_ = e.what();
    ShowMessage("The description of the dialog " + name_ + " is damaged: " + e.what(), "Error",
                kq::platform::MB_OK | kq::platform::MB_ICONERROR);
  }
}

int32_t TXDialog::ReadPairCount(std::string& text, int32_t extraPairs) {
  int32_t count = ReadReplyInt(text);
  const size_t wanted = static_cast<size_t>(count) + static_cast<size_t>(std::max(extraPairs, 0));
  if (count < 0 || (wanted > 1 && !PairsFit(text, wanted - 1)))
    throw DescriptionDamaged("a pair count of " + std::to_string(count) + " exceeds what remains");
  return count;
}

void TXDialog::SkipRecord(std::string& text) {
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    SkipPairValue(code, text);
  }
}

QObject* TXDialog::FindControlById(int32_t id) const {
  for (const ControlEntry& c : controls_)
    if (c.dialogWidget->controlId() == id) return c.widget;
  for (TNewPageControl* p : pageControls_)
    if (p->controlId == id) return p;
  return nullptr;
}

void TXDialog::AddControl(QObject* widget) {
  controls_.push_back({-1, widget, dynamic_cast<TDialogWidget*>(widget)});
  for (TNewPageControl* p : pageControls_)
    if (!p->describedNext) p->describedNext = widget;
}

void TXDialog::SetTabOrder(QObject* widget, int32_t order) {
  // A refresh finds controls made earlier: the entry is the widget's own,
  // not the last one added.
  for (auto c = controls_.rbegin(); c != controls_.rend(); ++c) {
    if (c->widget != widget) continue;
    c->tabOrder = order;
    return;
  }
}

std::string TXDialog::TieItem(widgets::TDialogWidget* widget, std::string& text) {
  std::string item = ReadReplyString(text);
  int32_t type = -1, extra = 0;
  if (ItemType(item, type, extra) != 0) type = -1;
  const std::string entry = item + "," + std::to_string(type);
  int32_t tag = 0;
  for (size_t i = 1; i < itemList_.size() && tag == 0; ++i)
    if (itemList_[i] == entry) tag = static_cast<int32_t>(i);
  if (tag == 0) {
    itemList_.push_back(entry);
    itemTypes_.push_back(type);
    tag = static_cast<int32_t>(itemList_.size() - 1);
  }
  widget->setTag(tag);
  widget->SetTiedItem(item);
  return item;
}

int16_t TXDialog::ItemType(const std::string& item, int32_t& type, int32_t& extra) {
  auto known = knownTypes_.find(item);
  if (known == knownTypes_.end()) {
    KnownType k{0, -1, 0};
    k.status = server_.GetItemType(item, k.type, k.extra);
    known = knownTypes_.emplace(item, k).first;
  }
  type = known->second.type;
  extra = known->second.extra;
  return known->second.status;
}

QWidget* TXDialog::FindParentPage(int32_t number) {
  if (number == 0) return body_;
  for (TNewPageControl* p : pageControls_)
    for (int i = 0; i < p->count(); ++i)
      if (p->page(i) && p->page(i)->tag == number) return p->page(i);
  return body_;
}

void TXDialog::LoadFromServer(TDialogWidget* widget) {
  const std::vector<TDialogWidget*> widgets = Widgets();
  TRefreshContext context(*link_, widgets, mode_ == kModeSingle, askedItem_);
  widget->RefreshFromServer(context);
}

void TXDialog::ApplyDialogRecord(std::string& text, bool refresh) {
  int32_t count = ReadReplyInt(text);
  int left = x(), top = y(), w = width(), h = height();
  oldConstraints_ = false;
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    switch (code) {
      case 0:
      case 1:
      case 2:
      case 3: {
        int32_t v = ReadReplyInt(text);
        if (refresh) break;
        if (code == 0) left = v;
        if (code == 1) top = v;
        if (code == 2) w = v - left - 2;
        if (code == 3) h = v - top;
        break;
      }
      case 4:
        captionBar_->setVisible(ReadReplyInt(text) != 0);
        break;
      case 5:
        captionTemplate_ = ReadReplyString(text);
        break;
      case 6: {
        colour_ = ReadReplyColour(text);
        QPalette p = palette();
        p.setColor(QPalette::Window, ToQColor(colour_));
        setPalette(p);
        break;
      }
      case 41:
        ReadReplyInt(text);
        break;
      case 42:
        do {
          ReadReplyString(text);
          ReadReplyInt(text);
        } while (!text.empty() && text[0] == '"');
        break;
      case 65:
        oldConstraints_ = ReadReplyInt(text) == 1;
        break;
      case 73:
        canExitProcedure_ = ReadReplyInt(text) != 0;
        break;
      default:
        ReadReplyString(text);
        break;  // a code the dialog record does not carry
    }
  }
  if (!refresh) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    QWidget* parent = parentWidget();
    if (parent) {
      left = w < parent->width() ? (parent->width() - w) / 2 : 0;
      top = h < parent->height() ? (parent->height() - h) / 2 : 0;
    }
    setGeometry(left, top, w, h);
  }
  RefreshCaption();
}

int TControlRecord::width() const {
  return static_cast<int>(std::clamp<int64_t>(int64_t{right} - left + 1, INT32_MIN, INT32_MAX));
}

int TControlRecord::height() const {
  return static_cast<int>(std::clamp<int64_t>(int64_t{bottom} - top + 1, INT32_MIN, INT32_MAX));
}

void TXDialog::ReadControlRecord(const TControlKind& kind, std::string& text, int32_t id,
                                 QObject* found, bool visible) {
  TControlRecord r;
  r.id = id;
  r.visible = visible;
  r.widget = found && kind.accepts(found) ? found : nullptr;
  r.fresh = !r.widget;
  if (r.fresh) {
    r.widget = kind.create(text, id);
    r.dialogWidget = dynamic_cast<TDialogWidget*>(r.widget);
    r.dialogWidget->setControlId(id);
    AddControl(r.widget);
  }
  r.dialogWidget = dynamic_cast<TDialogWidget*>(r.widget);
  auto* widget = qobject_cast<QWidget*>(r.widget);
  const QRect g = kind.currentGeometry ? kind.currentGeometry(r) : widget->geometry();
  r.left = g.x();
  r.top = g.y();
  r.right = g.x() + g.width() - 1;
  r.bottom = g.y() + g.height() - 1;
  if (kind.begin) kind.begin(r);
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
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
        if (r.fresh || !kind.tabOrderOnCreate) SetTabOrder(r.widget, order);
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
        QWidget* page = FindParentPage(ReadReplyInt(text));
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
  if (kind.reports)
    r.dialogWidget->SetEventHandler(
        [this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  if (kind.lockOut && mode_ == kModeSingle && r.dialogWidget->tiedItem() != askedItem_)
    kind.lockOut(r);
  if (kind.show)
    kind.show(r);
  else
    widget->setVisible(r.visible);
}

}  // namespace bremox::control
