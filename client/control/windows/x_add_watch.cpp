/*
 * Lets the user pick one dictionary item of the server, with two indices if it is an array, and
 * hands it back as text. The constructor fills the list once and stores with each row whether it
 * is an array; Choose enables the index fields from that mark, and GetWatchPoint uses it to decide
 * whether to add indices. Ok stores the result in accepted_ and closes the dialog, so callers read
 * accepted() after the accepted signal.
 */
#include "client/control/windows/x_add_watch.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "client/control/base/services.h"
#include "client/widgets/qt_text.h"
#include "platform/notifier.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;

namespace {

// Procedures and object events, dialogs, reports, and two kinds the engine
// does not give.
bool Skipped(int32_t type) {
  return type == 6 || type == 7 || type == 8 || type == 13 || type == 14;
}
bool ArrayType(int32_t type) {
  return type == 11 || type == 12;
}
// A dictionary far larger than any application is a broken server.
constexpr int32_t kMaxDictionary = 100000;

}  // namespace

TXAddWatch::TXAddWatch(QWidget* owner, ServerLink server)
    : QDialog(owner), server_(std::move(server)) {
  setObjectName("TXAddWatch");
  setWindowTitle("Add Breakpoint");
  setAccessibleName(windowTitle());
  auto* layout = new QGridLayout(this);
  BreakList_ = new QListWidget(this);
  BreakList_->setObjectName("BreakList");
  BreakList_->setAccessibleName("Items");
  BreakList_->setSortingEnabled(true);
  layout->addWidget(BreakList_, 0, 0, 1, 4);
  Label1_ = new QLabel("Element", this);
  auto* comma = new QLabel(",", this);
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit("1", this);
    e->setObjectName(name);
    e->setAccessibleName(name);
    e->setMaxLength(4);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), e));
    e->setContextMenuPolicy(Qt::NoContextMenu);
    // Stays disabled until Choose finds an array row current.
    e->setEnabled(false);
    e->installEventFilter(this);
    return e;
  };
  Edit1_ = edit("Edit1");
  Edit2_ = edit("Edit2");
  Label1_->setEnabled(false);
  layout->addWidget(Label1_, 1, 0);
  layout->addWidget(Edit1_, 1, 1);
  layout->addWidget(comma, 1, 2);
  layout->addWidget(Edit2_, 1, 3);
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
  };
  OKBut_ = button("OKBut", "OK");
  CancelBut_ = button("CancelBut", "Cancel");
  HelpBut_ = button("HelpBut", "Help");
  HelpBut_->setEnabled(false);
  layout->addWidget(OKBut_, 2, 0);
  layout->addWidget(CancelBut_, 2, 1);
  layout->addWidget(HelpBut_, 2, 3);
  OKBut_->setDefault(true);
  connect(OKBut_, &QPushButton::clicked, this, &TXAddWatch::Ok);
  connect(CancelBut_, &QPushButton::clicked, this, &QDialog::reject);
  connect(BreakList_, &QListWidget::currentItemChanged, this, &TXAddWatch::Choose);
  connect(BreakList_, &QListWidget::itemDoubleClicked, this, &TXAddWatch::Ok);

  // Entries are numbered from 1, and the first nonzero answer ends the list. An item whose type
  // cannot be read is passed over without ending it.
  for (int32_t entry = 1; entry <= kMaxDictionary; ++entry) {
    std::string name;
    if (server_.GetDictionaryItem(entry, name) != 0) break;
    int32_t type = 0, extra = 0;
    if (server_.GetItemType(name, type, extra) != 0 || Skipped(type)) continue;
    auto* item = new QListWidgetItem(ToQString(name), BreakList_);
    // The mark travels with the row because the list sorts itself, so a row number says nothing
    // about the dictionary entry.
    item->setData(Qt::UserRole, ArrayType(type));
  }
  BreakList_->setCurrentItem(nullptr);
  // A third of this window's width left of the owner and 20 down: with the owner at x 300 and a
  // width of 240, x becomes 220.
  if (owner) move(owner->x() - width() / 3, owner->y() + 20);
}

bool TXAddWatch::eventFilter(QObject* watched, QEvent* event) {
  if ((watched != Edit1_ && watched != Edit2_) || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Paste has to be caught by its key sequence, since the text of Ctrl+V is a control character
  // and would pass the test below.
  if (key->matches(QKeySequence::Paste)) return true;
  const QString text = key->text();
  // Keys without printable text, such as arrows and Backspace, go on to the field. A letter or a
  // space is swallowed with a beep.
  if (!text.isEmpty() && text[0].isPrint() && !text[0].isDigit()) {
    Beep();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Answers for the current row whatever name is passed, which is why Choose can pass an empty one.
bool TXAddWatch::IsArray(const std::string&) {
  QListWidgetItem* item = BreakList_->currentItem();
  return item && item->data(Qt::UserRole).toBool();
}

void TXAddWatch::Choose() {
  const bool array = IsArray({});
  Label1_->setEnabled(array);
  Edit1_->setEnabled(array);
  Edit2_->setEnabled(array);
}

std::optional<std::string> TXAddWatch::GetWatchPoint() {
  QListWidgetItem* item = BreakList_->currentItem();
  if (!item) return std::string();
  const std::string name = FromQString(item->text());
  if (!IsArray(name)) return name;
  const std::string element =
      name + "[" + FromQString(Edit1_->text()) + "," + FromQString(Edit2_->text()) + "]";
  std::string value;
  // The value itself is dropped; the read only tests that the element exists for the server. Item
  // A with 2 and 3 is tried as "A[2,3]".
  if (server_.GetValue(element, value) != 0) return std::nullopt;
  return element;
}

void TXAddWatch::Ok() {
  std::optional<std::string> point;
  // When the guard returns false the dialog stays open and accepted_ keeps its old value.
  if (!GuardServerCall([&] { point = GetWatchPoint(); })) return;
  // Only an unreadable element gives no value here. With no row chosen the point is an empty
  // string, which is accepted and left to the caller to turn down.
  if (!point) {
    ShowMessage("Array Dimension Error.", "Add Breakpoint", kq::platform::MB_OK | MB_ICONWARNING);
    return;
  }
  // Must be set before accept(), whose accepted signal makes the listeners read it.
  accepted_ = *point;
  accept();
}

}  // namespace bremox::control
