// What a screen reader calls each control of a dialog: the text box beside
// it (its label), else the question of its tied item, else the item's name.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <algorithm>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_new_grid.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {

// How far a label may stand from its field: beside it (to the left, on its
// first line) or just above it, starting near its left edge.
constexpr int kBesideGap = 40;
constexpr int kAboveGap = 20;
constexpr int kFirstLine = 24;

// The text a text box shows, on one line.
QString LabelText(const TXTextBox* box) {
  return box->label()->text().simplified();
}

// The label of a field: the text box beside it on the same page, preferring
// one to its left; none when no text box stands close enough. `left` tells
// which it is.
TXTextBox* LabelBeside(const QWidget* field, const std::vector<TXTextBox*>& boxes,
                       bool* left = nullptr) {
  const QRect f = field->geometry();
  TXTextBox* best = nullptr;
  int bestScore = 0;
  for (TXTextBox* box : boxes) {
    if (box->parentWidget() != field->parentWidget() || box->isHidden() || LabelText(box).isEmpty())
      continue;
    const QRect b = box->geometry();
    int score = 0;
    const int besideGap = f.left() - b.right() - 1;
    const int aboveGap = f.top() - b.bottom() - 1;
    if (besideGap >= -2 && besideGap <= kBesideGap && b.top() < f.top() + kFirstLine &&
        b.bottom() >= f.top()) {
      score = 1000 - besideGap;  // beside comes first
    } else if (aboveGap >= -2 && aboveGap <= kAboveGap && b.left() < f.right() &&
               b.right() > f.left() && std::abs(b.left() - f.left()) <= kBesideGap) {
      score = 500 - aboveGap;
    }
    if (score > bestScore) {
      best = box;
      bestScore = score;
    }
  }
  if (left) *left = bestScore > 500 + kAboveGap + 2;  // beside, not above
  return best;
}

// Fields that show one line of text, centred in their height.
bool IsOneLineField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractButton*>(w);
}

// A label to the left of a one-line field moves down within its box until
// its text stands on the field's baseline (as far as the box has room).
void AlignToBaseline(TXTextBox* box, const QWidget* field) {
  QLabel* label = box->label();
  const QFontMetrics fieldMetrics(field->font()), labelMetrics(label->font());
  const QRect f = field->geometry();
  const int fieldBaseline =
      f.top() + (f.height() - fieldMetrics.height() + 1) / 2 + fieldMetrics.ascent();
  const int inset = box->frameStyle == TXTextBox::kFrameNone ? 0 : 1;
  const int labelBaseline = box->y() + inset + labelMetrics.ascent();
  // The room below the text, whatever shift it has now.
  const QMargins margins = label->contentsMargins();
  const int room =
      box->height() - 2 * inset - box->TextHeight(std::max(box->width() - 2 * inset, 1));
  const int shift = std::clamp(fieldBaseline - labelBaseline, 0, std::max(room, 0));
  if (margins.top() != shift) label->setContentsMargins(0, shift, 0, 0);
}

const char* ActionName(int32_t kind) {
  switch (kind) {
    case kButtonOk:
      return "OK";
    case kButtonBack:
      return "Back";
    case kButtonExit:
      return "Exit";
    case kButtonAgain:
      return "Again";
    case kButtonHelp:
      return "Help";
    case kButtonMacro:
      return "Run";
    case kButtonSave:
      return "Save";
    case kButtonHow:
      return "How";
    case kButtonPrint:
      return "Print";
    default:
      return "";
  }
}

}  // namespace

std::string TXDialog::QuestionOf(const std::string& item) {
  auto known = questions_.find(item);
  if (known != questions_.end()) return known->second;
  // The object names the property that holds its question.
  std::string property, question;
  if (server_.IsAssigned() && server_.GetUSCprop(item, "questionTextProp", property) == 0 &&
      !property.empty() && property != "(none)" && property != "Unknown property")
    if (server_.GetUSCprop(item, property, question) != 0) question.clear();
  questions_[item] = question;
  return question;
}

void TXDialog::NameControls() {
  std::vector<TXTextBox*> boxes;
  for (const ControlEntry& c : controls_)
    if (auto* box = qobject_cast<TXTextBox*>(c.widget)) boxes.push_back(box);

  // The name of a control whose field is `anchor`: its label's text, else
  // its item's question, else the item's name.
  auto nameOf = [&](QWidget* anchor, const std::string& item, bool buddy) {
    bool left = false;
    // A part of a composite widget stands where the widget stands.
    QWidget* placed = PlacedWidget(anchor);
    if (TXTextBox* box = LabelBeside(placed, boxes, &left)) {
      if (buddy) {
        SetFieldLabel(box, anchor);      // the field is labelled by the box
        SetBuddy(box->label(), anchor);  // and its mnemonic reaches the field
      }
      if (left && IsOneLineField(anchor)) AlignToBaseline(box, placed);
      return StripMnemonics(LabelText(box));
    }
    if (item.empty()) return QString();
    QString question = ToQString(QuestionOf(item)).simplified();
    return question.isEmpty() ? ToQString(item) : question;
  };
  auto nameAll = [](const QString& name, const std::vector<QWidget*>& parts) {
    if (name.isEmpty()) return;
    // Unchanged names are not set again: a reader would hear each one anew.
    for (QWidget* p : parts)
      if (p && p->accessibleName() != name) p->setAccessibleName(name);
  };

  // A radio or hot-spot group is named once, by its first member on a page.
  std::vector<std::pair<QWidget*, std::string>> groupsNamed;
  auto nameGroup = [&](QWidget* member, const std::string& item) {
    for (const auto& [page, named] : groupsNamed)
      if (page == member->parentWidget() && named == item) return;
    groupsNamed.emplace_back(member->parentWidget(), item);
    std::vector<QWidget*> members;
    for (const ControlEntry& c : controls_) {
      const TNaming other = c.dialogWidget->Naming();
      if (other.group && other.item == item &&
          other.field->parentWidget() == member->parentWidget())
        members.push_back(other.field);
    }
    // The label stands beside the group's first member, top left.
    QWidget* first = *std::min_element(members.begin(), members.end(), [](QWidget* a, QWidget* b) {
      return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    const QString name = nameOf(first, item, false);
    for (QWidget* w : members) SetAccessibleGroupName(w, name);
  };

  for (const ControlEntry& c : controls_) {
    const TNaming naming = c.dialogWidget->Naming();
    if (!naming.field) continue;
    // The object's flags may make an answer obligatory at any refresh.
    const bool required = c.dialogWidget->IsObligatory();
    SetRequired(naming.field, required);
    for (QWidget* p : naming.parts) SetRequired(p, required);
    if (naming.group) {
      nameGroup(naming.field, naming.item);
    } else if (naming.byAction) {
      const TButtonAction& action = *c.dialogWidget->ButtonAction();
      QString name = action.buttonType == kButtonMacro ? ToQString(action.macroProcedure)
                                                       : QString(ActionName(action.buttonType));
      nameAll(name, naming.parts);
    } else {
      nameAll(nameOf(naming.field, naming.item, true), naming.parts);
    }
  }
  // The tab control is called by its pages.
  for (TNewPageControl* p : pageControls_) {
    QStringList captions;
    for (int i = 0; i < p->count(); ++i)
      if (p->isTabVisible(i)) captions << StripMnemonics(p->tabText(i));
    nameAll(captions.join(", "), std::vector<QWidget*>{p});
  }
}

}  // namespace bremox::control
