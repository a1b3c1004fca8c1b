// The dialog window's typed entries: numbers, check boxes and array cells.
// Their creators read the description's pairs; the refresh reads the server
// for them; the entry check and the value written follow each widget's rules.
#include <QApplication>
#include <QCursor>
#include <optional>

#include "client/control/description_pairs.h"
#include "client/control/entry_status.h"
#include "client/control/new_page_control.h"
#include "client/control/services.h"
#include "client/control/why_invalid_form.h"
#include "client/control/x_dialog.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_numeric.h"

namespace bremox::control {

using namespace bremox::widgets;
namespace kp = kq::platform;

void TXDialog::CreateNumeric(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXNumeric*>(found);
  if (!w) {
    w = new TXNumeric(body_);
    w->setControlId(id);
    AddControl(w);
    connect(w, &TXNumeric::keyRefused, this, [] { Beep(); });
    connect(w, &TXNumeric::whyInvalidRequested, this,
            [this, w](const std::string& value, const std::string& title) {
              ShowEntryWhyInvalid(w->tiedItem(), value, title);
            });
  }
  ControlBounds bounds(w->geometry());
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 6:
        w->SetColor(ReadReplyColour(text));
        break;
      case 7:
        SetTabOrder(w, ReadReplyInt(text));
        break;
      case 11:
        w->SetTextColor(ReadReplyColour(text));
        break;
      case 13:
        w->SetFont(ReadFontRecord(text));
        break;
      case 18: {
        const std::string item = TieItem(w, text);
        w->edit()->setObjectName(ToQString(item));
        break;
      }
      case 19:
        w->SetObligatory(ReadReplyInt(text) == 1);
        break;
      case 20:
        w->SetDisplayMode(ReadReplyInt(text));
        break;
      case 21:
        w->SetMin(ReadReplyInt(text));
        break;
      case 22:
        w->SetMax(ReadReplyInt(text));
        break;
      case 43:
        w->SetParentControl(FindParentPage(ReadReplyInt(text)));
        break;
      case 75:
        w->SetBorder(ReadReplyInt(text));
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->SetGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
  int32_t type = -1, extra = 0;
  if (!w->tiedItem().empty() && server_.GetItemType(w->tiedItem(), type, extra) == 0 &&
      (type == 3 || type == 15))
    w->SetDecimals(extra);
  w->EnableObjectFlags();
  LoadFromServer(w);
  w->SetEventHandler([this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  w->SetVisible(visible);
}

void TXDialog::CreateCheckBox(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXCheckBox*>(found);
  bool fresh = !w;
  if (fresh) {
    w = new TXCheckBox(body_);
    w->setControlId(id);
    w->EnableObjectFlags();
    AddControl(w);
    connect(w, &TXCheckBox::whyInvalidRequested, this,
            [this, w](const std::string& value, const std::string& title) {
              ShowEntryWhyInvalid(w->tiedItem(), value, title);
            });
  }
  ControlBounds bounds(w->geometry());
  // Black unless the description names a colour; a refresh keeps the box's own.
  uint32_t textColour = fresh ? 0 : w->normalTextColour();
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 5:
        w->captionTemplate = ReadReplyString(text);
        break;
      case 6:
        w->SetBackColour(ReadReplyColour(text));
        break;
      case 7:
        SetTabOrder(w, ReadReplyInt(text));
        break;
      case 11:
        textColour = ReadReplyColour(text);
        break;
      case 13:
        w->setFont(ReadFontRecord(text));
        break;
      case 18: {
        const std::string item = TieItem(w, text);
        w->setObjectName(ToQString(item));
        break;
      }
      case 26:
        w->logicalValue = ReadReplyString(text);
        break;
      case 43:
        w->setParent(FindParentPage(ReadReplyInt(text)));
        break;
      case 60:
        w->selectableGrey = ReadReplyInt(text) == 1;
        break;
      case 76:
        w->setTristate(ReadReplyInt(text) == 1);
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0), std::max(bounds.height, 0));
  int32_t type = -1, extra = 0;
  if (!w->tiedItem().empty() && server_.GetItemType(w->tiedItem(), type, extra) == 0)
    w->itemType = type;
  w->SetTextColour(textColour);
  if (mode_ == kModeSingle && w->tiedItem() != askedItem_) w->setEnabled(false);
  w->SetEventHandler([this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  w->ShowCaption(w->captionTemplate);
  w->setVisible(visible);
}

void TXDialog::CreateArrayValue(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXArrayValue*>(found);
  if (!w) {
    // Whether the cell holds numbers is known from its item before creating.
    std::string scan = text;
    bool numeric = false;
    int32_t count = ReadPairCount(scan);
    for (int32_t i = 0; i < count && !scan.empty(); ++i) {
      int32_t code = ReadReplyInt(scan);
      if (code != 18) {
        SkipPairValue(code, scan);
        continue;
      }
      int32_t type = -1, extra = 0;
      numeric = server_.GetItemType(ReadReplyString(scan), type, extra) == 0 &&
                (type == 3 || type == 9 || type == 11);
      break;
    }
    w = new TXArrayValue(body_, numeric);
    w->setControlId(id);
    AddControl(w);
    connect(w, &TXArrayValue::keyRefused, this, [] { Beep(); });
  }
  ControlBounds bounds(w->geometry());
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 7:
        SetTabOrder(w, ReadReplyInt(text));
        break;
      case 13:
        w->SetFont(ReadFontRecord(text));
        break;
      case 18: {
        TieItem(w, text);
        break;
      }
      case 19:
        w->obligatory = ReadReplyInt(text) != 0 ? 1 : 0;
        break;
      case 24:
        w->dim1 = ReadReplyInt(text);
        break;
      case 25:
        w->dim2 = ReadReplyInt(text);
        break;
      case 43:
        w->SetParentControl(FindParentPage(ReadReplyInt(text)));
        break;
      case 69:
        w->SetPassword(ReadReplyInt(text));
        break;
      case 77:
        w->SetMultiLine(ReadReplyInt(text));
        break;
      case 82:
        w->controlName = ReadReplyString(text);
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->SetGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
  w->edit()->setObjectName(ToQString(w->WriteName()));
  w->SetEventHandler([this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  for (QWidget* part : {static_cast<QWidget*>(w->edit()), static_cast<QWidget*>(w->memo())}) {
    QPalette p = part->palette();
    p.setColor(QPalette::Text, Qt::black);
    part->setPalette(p);
  }
  LoadFromServer(w);
  if (mode_ == kModeSingle && w->tiedItem() != askedItem_) w->SetEnabled(false);
  w->SetVisible(visible);
}

void TXDialog::ShowEntryWhyInvalid(const std::string& item, const std::string& value,
                                   const std::string& title) {
  std::string suggested, selected, description;
  int16_t status = -1;
  {
    WaitCursor wait;
    if (!GuardServerCall([&] {
          status = server_.GetInvalidOutcomeExplanation(name_, item, value, suggested, selected,
                                                        description);
        }))
      return;
  }
  if (status != 0) return;
  TFrmWhyInvalid form(this, suggested, selected, title);
  form.setObjectName("FrmWhyInvalid");
  form.move(QCursor::pos() + QPoint(10, 15));
  form.exec();
}

}  // namespace bremox::control
