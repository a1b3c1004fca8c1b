#include "client/widgets/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTreeView>
#include <QVariant>
#include <QWidget>
#include <map>
#include <memory>
#include <utility>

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

// An object of the accessibility tree that no widget stands for (a group of
// choices, a page tab, a grid cell): its window is its parent's, and a
// reader cannot rename it.
class TWidgetlessAccessible : public QAccessibleInterface {
 public:
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    QAccessibleInterface* p = parent();
    return p ? p->window() : nullptr;
  }
  void setText(QAccessible::Text, const QString&) override {}
};

// The same without children of its own.
class TLeafAccessible : public TWidgetlessAccessible {
 public:
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// The group of the radio buttons (or hot spots) of one tied item on one
// page. No widget stands for it; it lives in the accessibility tree only.
class TChoiceGroupAccessible : public TWidgetlessAccessible {
 public:
  TChoiceGroupAccessible(QWidget* host, QString item) : host_(host), item_(std::move(item)) {}

  bool isValid() const override { return host_ && !ChoicesOf(host_, item_).isEmpty(); }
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
    if (t == QAccessible::Description) {
      for (QWidget* w : ChoicesOf(host_, item_))
        if (!w->accessibleDescription().isEmpty()) return w->accessibleDescription();
      return {};
    }
    if (t != QAccessible::Name) return {};
    for (QWidget* w : ChoicesOf(host_, item_)) {
      QString name = AccessibleGroupName(w);
      if (!name.isEmpty()) return name;
    }
    return item_;
  }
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
    // A value the engine rules out is said as a list says it of its entry;
    // disabled alone ("unavailable") would not say why.
    if (t == QAccessible::Description && !ValidChoice()) return QStringLiteral("invalid");
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    if (auto* r = qobject_cast<TXRadioButton*>(widget())) return StripMnemonics(r->text());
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

 private:
  bool ValidChoice() const {
    if (auto* r = qobject_cast<TXRadioButton*>(widget())) return r->valid();
    if (auto* h = qobject_cast<TXHotSpot*>(widget())) return h->valid();
    return true;
  }
};

// A drop-down: named by its label, its choice is its value. Qt's own
// interface names a drop-down by its current text on this platform, so a
// reader that had heard "Wheels" would hear "28 inch" after a choice and
// no longer know which field it is in.
class TDropDownAccessible : public QAccessibleWidget {
 public:
  explicit TDropDownAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}

  // Its pop-up list, made now when it was not yet.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(View()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() && child->object() == View() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override {
    QAbstractItemView* view = View();
    if (!view->isVisible() || !view->hasFocus()) return nullptr;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    return list ? list->focusChild() : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return combo()->currentText();
    return QAccessibleWidget::text(t);
  }
  // Opened and closed as Qt's own drop-down is.
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  QString localizedActionDescription(const QString& action) const override {
    return action == showMenuAction() || action == pressAction()
               ? QStringLiteral("Opens the list of values")
               : QString();
  }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (View()->isVisible())
      combo()->hidePopup();
    else
      combo()->showPopup();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
  // The list a reader walks into holds the choice as its selected entry, as
  // the drop-down shows it: Qt selects it only when the list opens, and a
  // reader that asks the list for the value would find none.
  QAbstractItemView* View() const {
    if (auto* own = qobject_cast<TXComboBox*>(widget())) own->PrepareView();
    QAbstractItemView* view = combo()->view();
    QItemSelectionModel* selection = view->selectionModel();
    if (selection && !view->isVisible()) {
      const QModelIndex chosen = combo()->model()->index(
          combo()->currentIndex(), combo()->modelColumn(), combo()->rootModelIndex());
      // Selected, not current: the focus stays the drop-down's.
      if (!chosen.isValid())
        selection->clearSelection();
      else if (!selection->isSelected(chosen) || selection->selectedIndexes().size() != 1)
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
    return view;
  }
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
    if (t == QAccessible::Name)
      return StripMnemonics(qobject_cast<TXTextBox*>(widget())->label()->text());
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

// One tab of a dialog's page control. Qt's own reports the current tab
// focused wherever the focus is; a reader would hear two focused objects.
class TPageTabAccessible : public TLeafAccessible, public QAccessibleActionInterface {
 public:
  TPageTabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QAccessibleInterface* parent() const override {
    return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return StripMnemonics(bar_->tabText(index_));
    if (t == QAccessible::Description) return bar_->tabToolTip(index_);
    return {};
  }
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = bar_->tabRect(index_);
    return {bar_->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const bool current = index_ == bar_->currentIndex();
    s.selectable = true;
    s.selected = current;
    s.focusable = bar_->focusPolicy() != Qt::NoFocus;
    s.focused = current && bar_->hasFocus();
    s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
    s.disabled = !bar_->isEnabled() || !bar_->isTabEnabled(index_);
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction() && isValid() && bar_->isTabEnabled(index_))
      bar_->setCurrentIndex(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QTabBar> bar_;
  int index_;
};

// The tab bar of a dialog's page control: its tabs, each focused only while
// the bar has the focus.
class TPageTabsAccessible : public QAccessibleWidget {
 public:
  explicit TPageTabsAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~TPageTabsAccessible() override {
    for (const auto& [index, id] : tabs_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return bar()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= bar()->count()) return nullptr;
    auto it = tabs_.find(index);
    if (it != tabs_.end()) return QAccessible::accessibleInterface(it->second);
    auto* tab = new TPageTabAccessible(bar(), index);
    tabs_[index] = QAccessible::registerAccessibleInterface(tab);
    return tab;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [index, id] : tabs_)
      if (QAccessible::accessibleInterface(id) == child) return index < bar()->count() ? index : -1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return child(bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y))));
  }
  QAccessibleInterface* focusChild() const override {
    return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
  }
  // Called by the page it shows.
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !bar()->accessibleName().isEmpty())
      return QAccessibleWidget::text(t);
    return StripMnemonics(bar()->tabText(bar()->currentIndex()));
  }

 private:
  QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
  mutable std::map<int, QAccessible::Id> tabs_;
};

class TGridAccessible;

// One cell of the object grid, or one caption of its header (row -1). It
// names the cell by its place, so that what it reads is what the grid shows
// there now.
class TGridCellAccessible : public TLeafAccessible, public QAccessibleTableCellInterface {
 public:
  TGridCellAccessible(QTreeView* view, int row, int column)
      : view_(view), row_(row), column_(column) {}

  bool isValid() const override {
    QAbstractItemModel* m = view_ ? view_->model() : nullptr;
    return m && row_ < m->rowCount() && column_ < m->columnCount();
  }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (row_ < 0)
      return t == QAccessible::Name ? view_->model()->headerData(column_, Qt::Horizontal).toString()
                                    : QString();
    const QModelIndex index = Index();
    if (t == QAccessible::Name) return index.data(Qt::DisplayRole).toString();
    if (t == QAccessible::Description) return index.data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  QRect rect() const override {
    if (!isValid()) return {};
    if (row_ < 0) {
      QHeaderView* h = view_->header();
      const QRect r(h->sectionViewportPosition(column_), 0, h->sectionSize(column_), h->height());
      return {h->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    const QRect r = view_->visualRect(Index());
    return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::Role role() const override {
    return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.disabled = !view_->isEnabled();
    if (row_ < 0) {
      s.invisible = view_->header()->isHidden();
      return s;
    }
    const QModelIndex index = Index();
    const QRect shown = view_->visualRect(index);
    s.invisible = !view_->isVisible();
    s.offscreen = !view_->viewport()->rect().intersects(shown);
    if (const auto mode = view_->selectionMode(); mode != QAbstractItemView::NoSelection) {
      s.selectable = true;
      s.focusable = true;
      // Said by each row as a list's values say it.
      s.multiSelectable = mode == QAbstractItemView::MultiSelection;
      s.extSelectable = mode == QAbstractItemView::ExtendedSelection;
      s.selected = view_->selectionModel()->isSelected(index);
      const QModelIndex current = view_->currentIndex();
      s.focused = view_->hasFocus() && current.row() == row_ && current.column() == column_;
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                : nullptr;
  }

  // The table cell interface.
  bool isSelected() const override { return state().selected; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QModelIndex Index() const { return view_->model()->index(row_, column_); }

  QPointer<QTreeView> view_;
  int row_, column_;
};

// The object grid: a table of rows and columns. Qt calls a tree view a tree,
// and its rows tree items; the grid's rows have no levels.
class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit TGridAccessible(QTreeView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~TGridAccessible() override { Forget(); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto mode = view()->selectionMode();
    s.multiSelectable =
        mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection;
    return s;
  }
  int childCount() const override { return (rowCount() + HeaderRows()) * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    return Cell(index / columns - HeaderRows(), index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [place, id] : cells_)
      if (QAccessible::accessibleInterface(id) == child && child->isValid())
        return (place.first + HeaderRows()) * columnCount() + place.second;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? Cell(index.row(), index.column()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? Cell(current.row(), current.column())
                                                   : nullptr;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                            : QAccessibleWidget::interface_cast(t);
  }

  // The table interface. The grid's own click rules choose rows: a reader
  // reads the choice but does not make it here.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return Cell(row, column);
  }
  int selectedCellCount() const override { return static_cast<int>(SelectedIndexes().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    for (const QModelIndex& i : SelectedIndexes()) out.append(Cell(i.row(), i.column()));
    return out;
  }
  QString columnDescription(int column) const override {
    return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString()
                           : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return view()->model() ? view()->model()->columnCount() : 0; }
  int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (QItemSelectionModel* s = view()->selectionModel())
      for (const QModelIndex& i : s->selectedRows()) rows.append(i.row());
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return selectedRows().contains(row); }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

  QAccessibleInterface* HeaderCell(int column) const { return Cell(-1, column); }

 private:
  QTreeView* view() const { return static_cast<QTreeView*>(widget()); }
  int HeaderRows() const { return view()->header()->isHidden() ? 0 : 1; }
  QModelIndexList SelectedIndexes() const {
    QItemSelectionModel* s = view()->selectionModel();
    return s ? s->selectedIndexes() : QModelIndexList();
  }
  QAccessibleInterface* Cell(int row, int column) const {
    auto it = cells_.find({row, column});
    if (it != cells_.end())
      if (QAccessibleInterface* cell = QAccessible::accessibleInterface(it->second)) return cell;
    auto* cell = new TGridCellAccessible(view(), row, column);
    cells_[{row, column}] = QAccessible::registerAccessibleInterface(cell);
    return cell;
  }
  // The rows changed: the cells are made again as they are asked for.
  void Forget() {
    for (const auto& [place, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> TGridCellAccessible::columnHeaderCells() const {
  auto* grid = dynamic_cast<TGridAccessible*>(parent());
  if (!grid || !view_ || view_->header()->isHidden()) return {};
  return {grid->HeaderCell(column_)};
}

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
  // A dialog's drop-downs: a value list's, and an array list's (a plain one).
  if (className == QLatin1String("bremox::widgets::TXComboBox") ||
      (className == QLatin1String("QComboBox") &&
       dynamic_cast<const TDialogWidget*>(w->parentWidget())))
    return new TDropDownAccessible(w);
  // Asked again for each base class: one name covers every composite.
  if (className == QLatin1String("bremox::widgets::TXComposite"))
    return new TCompositeAccessible(w);
  if (className == QLatin1String("bremox::widgets::TXImage"))
    return new QAccessibleWidget(w, QAccessible::Graphic);
  if (className == QLatin1String("bremox::widgets::TXUSC"))
    return new TGridAccessible(static_cast<QTreeView*>(w));
  // The tab bar a dialog's page control makes for itself.
  if (className == QLatin1String("QTabBar") && w->parent() &&
      qstrcmp(w->parent()->metaObject()->className(), "bremox::control::TNewPageControl") == 0)
    return new TPageTabsAccessible(static_cast<QTabBar*>(w));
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

QString StripMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out.append(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'&') out.append(text[++i]);
  }
  return out;
}

namespace {
// The dialogs live on the GUI thread, as does every change of their texts.
uint64_t namingTextsVersion = 0;
}  // namespace

uint64_t NamingTextsVersion() {
  return namingTextsVersion;
}

void NamingTextChanged() {
  ++namingTextsVersion;
}

void ShowButtonCaption(QAbstractButton* button, std::optional<std::string>& shown,
                       const std::string& caption, bool keepNameIfEmpty) {
  if (shown && *shown == caption) return;
  shown = caption;
  NamingTextChanged();
  const QString text = ToQString(caption);
  button->setText(text);
  const QString name = StripMnemonics(text);
  if ((!keepNameIfEmpty || !name.isEmpty()) && button->accessibleName() != name)
    button->setAccessibleName(name);
}

void SetRequired(QWidget* part, bool required) {
  if (!part) return;
  const QString description = required ? QStringLiteral("required") : QString();
  // Set again, a reader would hear it again.
  if (part->accessibleDescription() != description) part->setAccessibleDescription(description);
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
