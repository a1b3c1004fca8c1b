#include "client/widgets/accessibility.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <map>
#include <memory>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"

namespace bremox::widgets {

namespace {

constexpr char kGroupNameProperty[] = "accessibleGroupName";
constexpr char kStandInName[] = "fieldLabelStandIn";

// A dialog widget that holds its parts and hands the focus to the one in use.
bool IsComposite(const QWidget* w) {
  const QWidget* proxy = w ? w->focusProxy() : nullptr;
  return proxy && proxy->parentWidget() == w && dynamic_cast<const TDialogWidget*>(w);
}

// What a composite widget shows of itself to assistive technology: its parts,
// without the stand-in of their label.
QList<QWidget*> PartsOf(const QWidget* composite) {
  QList<QWidget*> parts;
  for (QObject* o : composite->children())
    if (auto* w = qobject_cast<QWidget*>(o);
        w && !w->isWindow() && w->objectName() != QLatin1String(kStandInName))
      parts.append(w);
  return parts;
}

// The interface of a composite's part. A reader that walks into a drop-down
// meets its pop-up list, which is made late: it is made here, named.
QAccessibleInterface* PartInterface(QWidget* part) {
  if (auto* combo = qobject_cast<TXComboBox*>(part)) combo->PrepareView();
  return QAccessible::queryAccessibleInterface(part);
}

// The tied item that makes a widget one choice of a group: radio buttons and
// hot spots; empty for anything else.
QString ChoiceItem(const QObject* object) {
  if (!qobject_cast<const TXRadioButton*>(object) && !qobject_cast<const TXHotSpot*>(object))
    return {};
  auto* w = dynamic_cast<const TDialogWidget*>(object);
  return w ? ToQString(w->tiedItem()) : QString();
}

// The choices of one tied item among the children of one widget (the dialog's
// body or a tab page), in their order there.
QList<QWidget*> ChoicesOf(const QWidget* host, const QString& item) {
  QList<QWidget*> out;
  if (!host) return out;
  for (QObject* o : host->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && ChoiceItem(w) == item)
      out.append(w);
  return out;
}

// The group of the radio buttons (or hot spots) of one tied item on one
// page. No widget stands for it; it lives in the accessibility tree only.
class TChoiceGroupAccessible : public QAccessibleInterface {
 public:
  TChoiceGroupAccessible(QWidget* host, QString item) : host_(host), item_(std::move(item)) {}

  bool isValid() const override { return host_ && !ChoicesOf(host_, item_).isEmpty(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    QAccessibleInterface* p = parent();
    return p ? p->window() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr;
  }
  int childCount() const override { return static_cast<int>(ChoicesOf(host_, item_).size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> choices = ChoicesOf(host_, item_);
    if (index < 0 || index >= choices.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(choices[index]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    return static_cast<int>(
        ChoicesOf(host_, item_).indexOf(qobject_cast<QWidget*>(child->object())));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QWidget* w : ChoicesOf(host_, item_)) {
      QAccessibleInterface* c = QAccessible::queryAccessibleInterface(w);
      if (c && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    for (QWidget* w : ChoicesOf(host_, item_))
      if (w->hasFocus()) return QAccessible::queryAccessibleInterface(w);
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return {};
    for (QWidget* w : ChoicesOf(host_, item_)) {
      QString name = AccessibleGroupName(w);
      if (!name.isEmpty()) return name;
    }
    return item_;
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    QRect r;
    for (QWidget* w : ChoicesOf(host_, item_))
      if (w->isVisible()) r |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return r;
  }
  QAccessible::Role role() const override { return QAccessible::Grouping; }
  QAccessible::State state() const override {
    QAccessible::State s;
    bool shown = false, enabled = false;
    for (QWidget* w : ChoicesOf(host_, item_)) {
      shown = shown || w->isVisible();
      enabled = enabled || w->isEnabled();
    }
    s.invisible = !shown;
    s.disabled = !enabled;
    return s;
  }

 private:
  QPointer<QWidget> host_;
  QString item_;
};

// A widget that holds dialog controls: its radio buttons and hot spots show
// inside one group per tied item, and a picture without a name is left out.
class TControlHostAccessible : public QAccessibleWidget {
 public:
  explicit TControlHostAccessible(QWidget* w) : QAccessibleWidget(w) {}

  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QAccessibleInterface*> children = Children();
    return index >= 0 && index < children.size() ? children[index] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return static_cast<int>(Children().indexOf(const_cast<QAccessibleInterface*>(child)));
  }

  QAccessibleInterface* Group(const QString& item) const {
    auto it = groups_->find(item);
    if (it != groups_->end())
      if (QAccessibleInterface* g = QAccessible::accessibleInterface(it->second)) return g;
    auto* group = new TChoiceGroupAccessible(widget(), item);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(group);
    if (groups_->empty()) {
      // The cache owns the groups; they go with the widget that holds them
      // (which may outlive this interface or not).
      QObject::connect(widget(), &QObject::destroyed, qApp, [ids = groups_] {
        for (const auto& [name, groupId] : *ids)
          if (QAccessible::accessibleInterface(groupId))
            QAccessible::deleteAccessibleInterface(groupId);
        ids->clear();
      });
    }
    (*groups_)[item] = id;
    return group;
  }

 private:
  QList<QAccessibleInterface*> Children() const {
    QList<QAccessibleInterface*> out;
    const int n = QAccessibleWidget::childCount();
    for (int i = 0; i < n; ++i) {
      QAccessibleInterface* c = QAccessibleWidget::child(i);
      if (!c) continue;
      auto* w = qobject_cast<QWidget*>(c->object());
      const QString item = ChoiceItem(w);
      if (!item.isEmpty()) {
        QAccessibleInterface* g = Group(item);
        if (!out.contains(g)) out.append(g);
        continue;
      }
      if (qobject_cast<TXImage*>(w) && w->accessibleName().isEmpty()) continue;
      if (IsComposite(w)) {
        // Its parts stand in its place: a reader meets the list or the
        // drop-down where it stands, as it meets any other field.
        for (QWidget* part : PartsOf(w)) out.append(PartInterface(part));
        continue;
      }
      out.append(c);
    }
    return out;
  }

  std::shared_ptr<std::map<QString, QAccessible::Id>> groups_ =
      std::make_shared<std::map<QString, QAccessible::Id>>();
};

// A radio button or a hot spot: one choice of its group, checked when chosen.
class TChoiceAccessible : public QAccessibleWidget {
 public:
  explicit TChoiceAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}

  QAccessibleInterface* parent() const override {
    QWidget* host = widget()->parentWidget();
    QAccessibleInterface* p = host ? QAccessible::queryAccessibleInterface(host) : nullptr;
    if (auto* holder = dynamic_cast<TControlHostAccessible*>(p))
      return holder->Group(ChoiceItem(widget()));
    return p;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    if (auto* r = qobject_cast<TXRadioButton*>(widget())) return QString(r->text()).remove('&');
    if (auto* h = qobject_cast<TXHotSpot*>(widget())) return ToQString(h->logicalValue);
    return {};
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    if (auto* r = qobject_cast<TXRadioButton*>(widget())) s.checked = r->isChecked();
    if (auto* h = qobject_cast<TXHotSpot*>(widget())) s.checked = h->selected();
    return s;
  }
  QStringList actionNames() const override {
    return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& action) override {
    if (action != pressAction() || !widget()->isEnabled()) return;
    if (auto* r = qobject_cast<TXRadioButton*>(widget())) r->click();
    if (auto* h = qobject_cast<TXHotSpot*>(widget())) h->Click();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A text box: the text it shows, heard once (the label inside it that draws
// the text is not heard again), and the label of the field it stands beside.
class TTextBoxAccessible : public QAccessibleWidget {
 public:
  explicit TTextBoxAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}

  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return qobject_cast<TXTextBox*>(widget())->label()->text();
    return QAccessibleWidget::text(t);
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto rels = QAccessibleWidget::relations(match);
    if (match & QAccessible::Labelled)
      if (QWidget* buddy = qobject_cast<TXTextBox*>(widget())->buddy())
        rels.append({QAccessible::queryAccessibleInterface(buddy), QAccessible::Labelled});
    return rels;
  }
};

// A composite widget: no stop and no name of its own, only its parts.
class TCompositeAccessible : public QAccessibleWidget {
 public:
  explicit TCompositeAccessible(QWidget* w) : QAccessibleWidget(w) {}

  int childCount() const override { return static_cast<int>(PartsOf(widget()).size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> parts = PartsOf(widget());
    return index >= 0 && index < parts.size() ? PartInterface(parts[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? static_cast<int>(
                       PartsOf(widget()).indexOf(qobject_cast<QWidget*>(child->object())))
                 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The focus is the part's.
    s.focusable = false;
    s.focused = false;
    return s;
  }
};

QAccessibleInterface* DialogAccessibleFactory(const QString& className, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  if (className == QLatin1String("bremox::control::TXDialog"))
    return new QAccessibleWidget(w, QAccessible::Dialog);
  if (className == QLatin1String("bremox::control::TDialogBody") ||
      className == QLatin1String("bremox::control::TNewTabSheet"))
    return new TControlHostAccessible(w);
  if (className == QLatin1String("bremox::widgets::TXRadioButton") ||
      className == QLatin1String("bremox::widgets::TXHotSpot"))
    return new TChoiceAccessible(w);
  if (className == QLatin1String("bremox::widgets::TXTextBox")) return new TTextBoxAccessible(w);
  if (className == QLatin1String("bremox::widgets::TXLogical") ||
      className == QLatin1String("bremox::widgets::TXArrayList") ||
      className == QLatin1String("bremox::widgets::TXNumeric") ||
      className == QLatin1String("bremox::widgets::TXArrayValue"))
    return new TCompositeAccessible(w);
  if (className == QLatin1String("bremox::widgets::TXImage"))
    return new QAccessibleWidget(w, QAccessible::Graphic);
  return nullptr;
}

}  // namespace

void InstallDialogAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&DialogAccessibleFactory);
    return true;
  }();
  (void)installed;
}

void SetAccessibleGroupName(QWidget* member, const QString& name) {
  if (member) member->setProperty(kGroupNameProperty, name);
}

QString AccessibleGroupName(const QWidget* member) {
  return member ? member->property(kGroupNameProperty).toString() : QString();
}

QWidget* PlacedWidget(QWidget* field) {
  QWidget* holder = field ? field->parentWidget() : nullptr;
  return IsComposite(holder) ? holder : field;
}

// A label's buddy set again costs a new shortcut and a new text layout.
void SetBuddy(QLabel* label, QWidget* buddy) {
  if (label->buddy() != buddy) label->setBuddy(buddy);
}

void SetFieldLabel(QLabel* label, QWidget* field) {
  SetBuddy(label, field);
  QWidget* holder = field ? field->parentWidget() : nullptr;
  if (!holder || holder == label->parentWidget()) return;
  auto* standIn = holder->findChild<QLabel*>(kStandInName, Qt::FindDirectChildrenOnly);
  if (!standIn) {
    // No text of its own: it takes no mnemonic from the label it stands for.
    standIn = new QLabel(holder);
    standIn->setObjectName(kStandInName);
    standIn->hide();
  }
  SetBuddy(standIn, field);
  QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(label);
  const QString name = heard ? heard->text(QAccessible::Name) : label->text();
  if (standIn->accessibleName() != name) standIn->setAccessibleName(name);
}

void ShowPopupMenu(QMenu* menu, const QContextMenuEvent& event) {
  menu->popup(event.globalPos());
  if (event.reason() != QContextMenuEvent::Keyboard) return;
  for (QAction* action : menu->actions()) {
    if (!action->isVisible() || !action->isEnabled() || action->isSeparator()) continue;
    menu->setActiveAction(action);
    return;
  }
}

}  // namespace bremox::widgets
