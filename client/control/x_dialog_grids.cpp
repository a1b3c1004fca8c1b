// The creators of the value grids (control kinds 12 and 13). Each grid reads
// and writes its cells itself, through the dialog's link to the engine.
#include <QApplication>
#include <QObject>

#include "client/control/description_pairs.h"
#include "client/control/services.h"
#include "client/control/x_dialog.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_new_grid.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {

// Builds or refreshes a grid from the description text, which is used up from the front: a pair
// count, then codes with their values. Both creators keep the found widget if its type fits and
// otherwise make a new one, so a refresh changes only what it names. The bounds start from the
// grid's present place and gather in the loop. The first creator needs them as soon as the column
// block comes; the second applies them after the loop and then loads column settings and cells.
// Event handler and visibility come last in both.
void SetBackground(QWidget* w, uint32_t colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, ToQColor(colour));
  w->setPalette(p);
}

// A parent page keeps the grid where the description put it.
void MoveToParent(QWidget* w, QWidget* parent) {
  // QWidget::setParent moves the widget to (0, 0) and hides it, so the rectangle is saved first
  // and put back. The closing setVisible of the creators brings the grid back on screen.
  const QRect g = w->geometry();
  w->setParent(parent);
  w->setGeometry(g);
}

}  // namespace

void TXDialog::CreateGrid(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXGrid*>(found);
  if (!w) {
    // A grid calls the server from its own handlers: its link tells a failure once.
    auto* link = new TDialogServerLink(server_, TDialogServerLink::Failure::kTellOnce);
    w = new TXGrid(body_, link);
    // The grid's constructor needs the link, so the link gets its owner only now. As a child of
    // the grid it is deleted with it.
    link->setParent(w);
    w->setControlId(id);
    w->setTag(-99);
    AddControl(w);
    connect(w, &TXGrid::keyRefused, this, [] { Beep(); });
  }
  int32_t count = ReadPairCount(text);
  // Codes before the column block place the grid; the block sizes it.
  ControlBounds bounds(w->geometry());
  bool columnsRead = false;
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    // Placement codes are taken by the bounds together with their values. Each path must use up
    // its value, as a value left in the text would be read as the next code.
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 6:
        SetBackground(w, ReadReplyColour(text));
        break;
      case 7:
        SetTabOrder(w, ReadReplyInt(text));
        break;
      case 13:
        w->setFont(ReadFontRecord(text));
        break;
      case 18: {
        // std::max turns the negative size of crossed edges into 0. Placement codes behind the
        // block still change the bounds but no longer move the grid.
        w->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0),
                       std::max(bounds.height, 0));
        // The block is read from here; the pairs go on behind it.
        std::string refused = w->LoadColumns(text);
        if (!refused.empty()) ShowMessage(refused, caption_, kq::platform::MB_OK | MB_ICONWARNING);
        columnsRead = true;
        break;
      }
      case 43:
        MoveToParent(w, FindParentPage(ReadReplyInt(text)));
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  // Without a column block nothing has applied the bounds yet.
  if (!columnsRead)
    w->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0), std::max(bounds.height, 0));
  w->SetEventHandler([this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  w->setVisible(visible);
}

void TXDialog::CreateNewGrid(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXNewGrid*>(found);
  if (!w) {
    auto* link = new TDialogServerLink(server_, TDialogServerLink::Failure::kTellOnce);
    w = new TXNewGrid(body_, link);
    link->setParent(w);
    w->setControlId(id);
    w->setTag(-99);
    AddControl(w);
    connect(w, &TXNewGrid::keyRefused, this, [] { Beep(); });
  }
  ControlBounds bounds(w->geometry());
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 6:
        SetBackground(w, ReadReplyColour(text));
        break;
      case 7:
        SetTabOrder(w, ReadReplyInt(text));
        break;
      case 13:
        w->setFont(ReadFontRecord(text));
        break;
      case 18: {
        // Code 18 carries an item name here, not a column block, so the bounds can wait until the
        // pairs are read.
        const std::string item = TieItem(w, text);
        w->setAccessibleName(ToQString(item));
        break;
      }
      case 43:
        MoveToParent(w, FindParentPage(ReadReplyInt(text)));
        break;
      case 48:
        w->SetRowSelect(ReadReplyInt(text) == 1);
        break;
      case 49:
        w->SetEditing(ReadReplyInt(text) == 1);
        break;
      case 50:
        w->SetFixedColumn(ReadReplyInt(text) == 1);
        break;
      case 51:
        w->SetRowCountText(ReadReplyString(text));
        break;
      case 52:
        w->SetColCountText(ReadReplyString(text));
        break;
      case 53:
        w->SetFixedRow(ReadReplyInt(text) == 1);
        break;
      case 54:
        w->SetSelectedRowItem(ReadReplyString(text));
        break;
      case 55:
        w->SetEditableColumnsArray(ReadReplyString(text));
        break;
      case 56:
        w->SetColumnTypesArray(ReadReplyString(text));
        break;
      case 57:
        w->SetColumnListsArray(ReadReplyString(text));
        break;
      case 58:
        w->SetAllNumeric(ReadReplyInt(text) == 1);
        break;
      case 59:
        w->SetColumnWidthsArray(ReadReplyString(text));
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0), std::max(bounds.height, 0));
  // The column arrays are read once the column count is known.
  w->LoadColumnSettings();
  // The cells are loaded with the final size and the column settings already in place.
  w->LoadCells();
  w->SetEventHandler([this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  w->setVisible(visible);
}

}  // namespace bremox::control
