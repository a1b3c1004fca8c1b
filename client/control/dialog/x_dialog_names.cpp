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
#include <array>
#include <map>
#include <optional>
#include <unordered_map>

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

// The text a text box shows, on one line, as a reader says it (no mnemonic
// marks).
QString LabelText(const TXTextBox* box) {
  return StripMnemonics(box->label()->text()).simplified();
}

// The text boxes of a dialog that can label a field, found by where they
// stand: each is filed under its page and the bands of 32 pixels its height
// covers, so that a field looks at the few boxes near its top, not at all.
class LabelFinder {
 public:
  explicit LabelFinder(const std::vector<TXTextBox*>& boxes) {
    for (TXTextBox* box : boxes) {
      if (box->isHidden()) continue;
      QString text = LabelText(box);
      if (text.isEmpty()) continue;
      const QRect b = box->geometry();
      const int index = static_cast<int>(boxes_.size());
      boxes_.push_back({box, b, std::move(text)});
      const int top = Band(std::min(b.top(), b.bottom())),
                bottom = Band(std::max(b.top(), b.bottom()));
      // A box taller than a page of bands is looked at by every field of its
      // page, so that no size a dialog gives it costs more than that.
      if (bottom - top > kMaxBands)
        tall_[box->parentWidget()].push_back(index);
      else
        for (int band = top; band <= bottom; ++band)
          bands_[{box->parentWidget(), band}].push_back(index);
    }
  }

  bool empty() const { return boxes_.empty(); }

  // The label of a field: the text box beside it on the same page,
  // preferring one to its left, the first such in the dialog's order; none
  // when no text box stands close enough. `left` tells which it is.
  const QString* Beside(const QWidget* field, TXTextBox** found, bool* left) const {
    const QRect f = field->geometry();
    int best = -1, bestScore = 0;
    // A box beside starts above the field's first line and reaches its top;
    // one above ends at most kAboveGap + 2 over it.
    auto look = [&](const std::vector<int>& indexes) {
      for (int index : indexes) {
        const QRect& b = boxes_[static_cast<size_t>(index)].geometry;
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
        if (score > bestScore || (score == bestScore && score > 0 && index < best)) {
          best = index;
          bestScore = score;
        }
      }
    };
    for (int band = Band(f.top() - kAboveGap - 2); band <= Band(f.top() + kFirstLine); ++band)
      if (auto it = bands_.find({field->parentWidget(), band}); it != bands_.end())
        look(it->second);
    if (auto it = tall_.find(field->parentWidget()); it != tall_.end()) look(it->second);
    if (left) *left = bestScore > 500 + kAboveGap + 2;  // beside, not above
    if (best < 0) return nullptr;
    *found = boxes_[static_cast<size_t>(best)].box;
    return &boxes_[static_cast<size_t>(best)].text;
  }

 private:
  static constexpr int kMaxBands = 64;
  static int Band(int y) { return y >= 0 ? y / 32 : -((31 - y) / 32); }

  struct Box {
    TXTextBox* box;
    QRect geometry;
    QString text;
  };
  struct BandHash {
    size_t operator()(const std::pair<const QWidget*, int>& k) const {
      return std::hash<const void*>()(k.first) ^ (std::hash<int>()(k.second) * 0x9e3779b97f4a7c15u);
    }
  };
  std::vector<Box> boxes_;
  std::unordered_map<std::pair<const QWidget*, int>, std::vector<int>, BandHash> bands_;
  std::unordered_map<const QWidget*, std::vector<int>> tall_;
};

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

const std::string& TXDialog::QuestionOf(const std::string& item) {
  auto known = questions_.find(item);
  if (known != questions_.end()) return known->second.text;
  // The object names the property that holds its question.
  std::string property, question;
  if (link_->IsAssigned() && link_->GetUSCprop(item, "questionTextProp", property) == 0 &&
      !property.empty() && property != "(none)" && property != "Unknown property")
    if (link_->GetUSCprop(item, property, question) != 0) question.clear();
  return questions_.emplace(item, Question{std::move(question), {}}).first->second.text;
}

const QString& TXDialog::SpokenName(const std::string& item) {
  QuestionOf(item);
  Question& q = questions_.find(item)->second;
  if (q.spoken.isEmpty()) {
    q.spoken = ToQString(q.text).simplified();
    if (q.spoken.isEmpty()) q.spoken = ToQString(item);
  }
  return q.spoken;
}

namespace {
struct GroupHash {
  size_t operator()(const std::pair<QWidget*, std::string>& k) const {
    return std::hash<const void*>()(k.first) ^ (std::hash<std::string>()(k.second) * 31);
  }
};
}  // namespace

// Per control, the parts it named, the name and the required mark set on
// them; per radio or hot-spot group, its members and their group name.
struct TXDialog::NamingRecord {
  struct Group;
  struct Control {
    QWidget* field = nullptr;
    // The parts, kept in place: a widget has a few, and the record is read
    // for every control at every refresh.
    std::array<QWidget*, 4> parts{};
    size_t partCount = 0;
    std::string item;
    bool Names(const TNaming& n) const {
      return field == n.field && item == n.item && partCount == n.parts.size() &&
             std::equal(n.parts.begin(), n.parts.end(), parts.begin());
    }
    std::optional<QString> name;  // none set yet
    bool byQuestion = false;      // the name is the item's question: no label could name it
    Group* group = nullptr;       // the group of the field above, on groupParent
    QWidget* groupParent = nullptr;
    // As made: nothing set, nothing known.
    bool Empty() const {
      return !field && partCount == 0 && item.empty() && !name && !byQuestion && !group &&
             !groupParent;
    }
  };
  struct Group {
    std::vector<QWidget*> members;
    QString name;
    bool byQuestion = false;
    // This pass's members in the dialog's order, until the first names the group.
    std::vector<QWidget*> gathered;
  };
  std::vector<Control> controls;
  // By control, apart from its record so that a refresh reads them in a few
  // lines: the required mark set (-1: none, the control not named here).
  std::vector<signed char> required;
  std::unordered_map<std::pair<QWidget*, std::string>, Group, GroupHash> groups;
  // The dialog's text boxes, found among this many controls.
  std::vector<TXTextBox*> boxes;
  size_t boxesAmong = 0;
  // What the names were made from: the texts' count, the dialog's count of
  // layout events, the number of controls. None yet: -1.
  struct Stamp {
    uint64_t texts = ~uint64_t{0}, layout = 0;
    size_t controls = 0;
    bool operator==(const Stamp&) const = default;
  } stamp;
};

void TXDialog::NameControls(const std::vector<char>* required) {
  if (!named_) named_ = std::make_shared<NamingRecord>();
  NamingRecord& named = *named_;
  if (required && required->size() != controls_.size()) required = nullptr;
  auto obligatory = [&](size_t i) -> signed char {
    return required ? (*required)[i] != 0 : controls_[i].dialogWidget->IsObligatory();
  };
  auto markRequired = [](const TNaming& naming, bool on) {
    SetRequired(naming.field, on);
    for (QWidget* p : naming.parts) SetRequired(p, on);
  };
  // The tab control is called by its pages.
  auto namePageControls = [&] {
    for (TNewPageControl* p : pageControls_) {
      QStringList captions;
      for (int i = 0; i < p->count(); ++i)
        if (p->isTabVisible(i)) captions << StripMnemonics(p->tabText(i));
      const QString name = captions.join(", ");
      if (!name.isEmpty() && p->accessibleName() != name) p->setAccessibleName(name);
    }
  };
  const NamingRecord::Stamp now{NamingTextsVersion(), layoutMoves_, controls_.size()};
  if (named.stamp == now) {
    // Nothing a name is made of changed since: only a required mark may have.
    for (size_t i = 0; i < controls_.size(); ++i) {
      signed char& mark = named.required[i];
      if (mark < 0) continue;
      const signed char on = obligatory(i);
      if (mark == on) continue;
      markRequired(controls_[i].dialogWidget->Naming(), on);
      mark = on;
    }
    namePageControls();
    return;
  }
  named.controls.resize(controls_.size());
  named.required.resize(controls_.size(), -1);
  // Controls are only ever added: the text boxes are looked for once.
  if (named.boxesAmong != controls_.size()) {
    named.boxes.clear();
    for (const ControlEntry& c : controls_)
      if (auto* box = qobject_cast<TXTextBox*>(c.widget)) named.boxes.push_back(box);
    named.boxesAmong = controls_.size();
  }
  const LabelFinder labels(named.boxes);

  // The name of a control whose field is `anchor`: its label's text, else
  // its item's question, else the item's name.
  auto nameOf = [&](QWidget* anchor, const std::string& item, bool buddy) {
    bool left = false;
    // A part of a composite widget stands where the widget stands.
    QWidget* placed = labels.empty() ? nullptr : PlacedWidget(anchor);
    TXTextBox* box = nullptr;
    if (const QString* text = placed ? labels.Beside(placed, &box, &left) : nullptr) {
      if (buddy) {
        SetFieldLabel(box, anchor);      // the field is labelled by the box
        SetBuddy(box->label(), anchor);  // and its mnemonic reaches the field
      }
      if (left && IsOneLineField(anchor)) AlignToBaseline(box, placed);
      return *text;
    }
    if (item.empty()) return QString();
    return SpokenName(item);
  };
  auto nameAll = [](const QString& name, const auto& parts) {
    if (name.isEmpty()) return;
    // Unchanged names are not set again: a reader would hear each one anew.
    for (QWidget* p : parts)
      if (p && p->accessibleName() != name) p->setAccessibleName(name);
  };

  std::vector<TNaming> namings;
  namings.reserve(controls_.size());
  // A radio or hot-spot group is named once, by its first member on a page:
  // its members gathered in one pass, in the dialog's order, into the
  // group's record (found where the member's record found it last, while
  // the member, its page and its item are the same).
  for (auto& [key, group] : named.groups) group.gathered.clear();
  std::vector<NamingRecord::Group*> groupOf(controls_.size(), nullptr);
  for (size_t i = 0; i < controls_.size(); ++i) {
    namings.push_back(controls_[i].dialogWidget->Naming());
    const TNaming& n = namings.back();
    if (!n.field || !n.group) continue;
    NamingRecord::Control& known = named.controls[i];
    QWidget* page = n.field->parentWidget();
    if (!known.group || known.field != n.field || known.groupParent != page ||
        known.item != n.item) {
      known.group = &named.groups[{page, n.item}];
      known.groupParent = page;
    }
    known.group->gathered.push_back(n.field);
    groupOf[i] = known.group;
  }
  auto nameGroup = [&](NamingRecord::Group& last, const std::string& item) {
    if (last.gathered.empty()) return;  // named already
    // Given back empty, its room kept: the group is named by this member.
    struct Emptied {
      std::vector<QWidget*>& members;
      ~Emptied() { members.clear(); }
    } emptied{last.gathered};
    const std::vector<QWidget*>& members = last.gathered;
    if (labels.empty() && last.byQuestion && last.members == members) return;
    // The label stands beside the group's first member, top left; without
    // labels, the group is called by its item.
    QWidget* first =
        labels.empty()
            ? members.front()
            : *std::min_element(members.begin(), members.end(), [](QWidget* a, QWidget* b) {
                return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
              });
    const QString name = nameOf(first, item, false);
    const bool byQuestion = labels.empty();
    if (last.members == members && last.name == name) {
      last.byQuestion = byQuestion;
      return;
    }
    for (QWidget* w : members)
      if (AccessibleGroupName(w) != name) SetAccessibleGroupName(w, name);
    last.members = members;
    last.name = name;
    last.byQuestion = byQuestion;
  };

  for (size_t i = 0; i < controls_.size(); ++i) {
    const ControlEntry& c = controls_[i];
    const TNaming& naming = namings[i];
    NamingRecord::Control& last = named.controls[i];
    signed char& mark = named.required[i];
    if (!naming.field) {
      // Named by itself now (a check box by its caption): what this record
      // set may have been replaced, so it is set again when it is ours again.
      if (!last.Empty()) last = {};
      mark = -1;
      continue;
    }
    if (!last.Names(naming)) {
      last = {};
      mark = -1;
      if (naming.parts.size() <= last.parts.size()) {
        last.field = naming.field;
        std::copy(naming.parts.begin(), naming.parts.end(), last.parts.begin());
        last.partCount = naming.parts.size();
        last.item = naming.item;
      }
    }
    // The object's flags may make an answer obligatory at any refresh.
    if (const signed char on = obligatory(i); mark != on) {
      markRequired(naming, on);
      mark = on;
    }
    if (naming.group) {
      nameGroup(*groupOf[i], naming.item);
      continue;
    }
    QString name;
    if (naming.byAction) {
      const TButtonAction& action = *c.dialogWidget->ButtonAction();
      name = action.buttonType == kButtonMacro ? ToQString(action.macroProcedure)
                                               : QString(ActionName(action.buttonType));
    } else if (labels.empty() && last.byQuestion) {
      continue;  // named by its item's question, which never changes
    } else {
      name = nameOf(naming.field, naming.item, true);
    }
    const bool byQuestion = !naming.byAction && labels.empty();
    if (last.name != name) {
      nameAll(name, naming.parts);
      last.name = name;
    }
    last.byQuestion = byQuestion;
  }
  namePageControls();
  // Taken before: a change this naming brought about itself (a stand-in
  // label made) has the next refresh name the controls again.
  named.stamp = now;
}

}  // namespace bremox::control
