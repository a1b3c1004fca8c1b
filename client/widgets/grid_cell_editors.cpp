#include "client/widgets/grid_cell_editors.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "client/widgets/numeric_key_filter.h"
#include "client/widgets/numeric_text.h"
#include "client/widgets/qt_text.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

namespace {

// The editor's settings travel with it as dynamic properties.
constexpr char kKind[] = "kqCellKind";
constexpr char kAllowSeparator[] = "kqAllowSeparator";
constexpr char kMaxLength[] = "kqMaxLength";
constexpr char kRefusePaste[] = "kqRefusePaste";
constexpr char kEmptyOnBackspace[] = "kqEmptyOnBackspace";

QChar AsQChar(char c) {
  QString q = ToQString(std::string_view(&c, 1));
  return q.isEmpty() ? QChar('.') : q[0];
}

}  // namespace

TGridCellDelegate::TGridCellDelegate(QObject* parent, EditorOf editorOf)
    : QStyledItemDelegate(parent), editorOf_(std::move(editorOf)) {}

QWidget* TGridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  TCellEditor want = editorOf_ ? editorOf_(index) : TCellEditor{};
  if (want.kind == TCellEditor::kList) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName("CellList");
    combo->setFrame(false);
    combo->setFocusPolicy(Qt::StrongFocus);
    for (const std::string& v : want.values) combo->addItem(ToQString(v));
    auto* self = const_cast<TGridCellDelegate*>(this);
    // Choosing an entry writes it into the cell at once.
    connect(combo, qOverload<int>(&QComboBox::activated), self,
            [self, combo] { emit self->commitData(combo); });
    return combo;
  }
  auto* edit = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
  if (!edit) return QStyledItemDelegate::createEditor(parent, option, index);
  edit->setObjectName("CellEdit");
  edit->setProperty(kKind, static_cast<int>(want.kind));
  edit->setProperty(kAllowSeparator, want.allowSeparator);
  edit->setProperty(kMaxLength, want.maxLength);
  edit->setProperty(kRefusePaste, want.refusePaste);
  edit->setProperty(kEmptyOnBackspace, want.emptyOnBackspace);
  if (want.refusePaste) edit->setContextMenuPolicy(Qt::NoContextMenu);
  return edit;
}

void TGridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // The entry equal to the cell's text is the chosen one.
    combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString(),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void TGridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    if (combo->currentIndex() >= 0) model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (edit && edit->property(kKind).toInt() == TCellEditor::kNumeric) {
    // The cell keeps the locale's plain notation, which the server reads.
    const kq::platform::LocaleSettings locale = kq::platform::CurrentLocale();
    const std::string text = FromQString(edit->text());
    const std::optional<std::string> plain =
        PlainTypedNumber(text, locale.decimalSeparator, locale.thousandSeparator,
                         edit->property(kAllowSeparator).toBool());
    model->setData(index, ToQString(plain.value_or(text)), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

bool TGridCellDelegate::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit) return QStyledItemDelegate::eventFilter(watched, event);
  const bool refusePaste = edit->property(kRefusePaste).toBool();
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (refusePaste && key->matches(QKeySequence::Paste)) {
        event->accept();
        return event->type() == QEvent::KeyPress;
      }
      if (event->type() != QEvent::KeyPress) break;
      if (key->key() == Qt::Key_Backspace && edit->property(kEmptyOnBackspace).toBool() &&
          edit->text().size() <= 1) {
        edit->clear();
        return true;
      }
      const QString typed = key->text();
      if (typed.size() != 1 || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) break;
      const QChar ch = typed[0];
      const auto kind = static_cast<TCellEditor::Kind>(edit->property(kKind).toInt());
      if (kind == TCellEditor::kNumeric) {
        const kq::platform::LocaleSettings locale = kq::platform::CurrentLocale();
        switch (FilterNumericKey(*edit, ch, AsQChar(locale.decimalSeparator),
                                 AsQChar(locale.thousandSeparator),
                                 edit->property(kAllowSeparator).toBool())) {
          case NumericKey::Pass:
            break;
          case NumericKey::Handled:
            return true;
          case NumericKey::Refused:
            emit keyRefused();
            return true;
        }
      } else if (const int max = edit->property(kMaxLength).toInt(); max > 0 && ch > QChar(' ') &&
                                                                     edit->text().size() >= max &&
                                                                     !edit->hasSelectedText()) {
        emit keyRefused();
        return true;
      }
      break;
    }
    case QEvent::ContextMenu:
      if (refusePaste) return true;
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
      if (refusePaste && static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return true;
      break;
    default:
      break;
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

}  // namespace bremox::widgets
