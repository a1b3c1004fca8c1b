#include "client/widgets/grid_cell_editors.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <optional>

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
constexpr char kComplaining[] = "kqComplaining";

QChar AsQChar(char c) {
  QString q = ToQString(std::string_view(&c, 1));
  return q.isEmpty() ? QChar('.') : q[0];
}

bool IsNumericEditor(const QLineEdit& edit) {
  return edit.property(kKind).toInt() == TCellEditor::kNumeric;
}

// Why a numeric editor's text is no number its column takes; none for a
// number, a blank or a lone sign.
std::optional<NumberFault> FaultOf(const QLineEdit& edit) {
  const std::string text = FromQString(edit.text());
  if (!IsNumericEditor(edit) || text.empty() || text == "-") return std::nullopt;
  const kq::platform::LocaleSettings locale = kq::platform::CurrentLocale();
  return TypedNumberFault(text, locale.decimalSeparator, locale.thousandSeparator,
                          edit.property(kAllowSeparator).toBool() ? 1 : 0);
}

// Says why the text is refused and gives the editor the focus back; false
// when there is nothing to say. The editor stays open with what was typed.
bool ComplainIfRefused(QLineEdit& edit) {
  const std::optional<NumberFault> fault = FaultOf(edit);
  if (!fault) return false;
  QPointer<QLineEdit> guard(&edit);
  edit.setProperty(kComplaining, true);
  const kq::platform::LocaleSettings locale = kq::platform::CurrentLocale();
  ComplainInvalidNumber(FromQString(edit.text()), *fault,
                        edit.property(kAllowSeparator).toBool() ? 1 : 0, locale.decimalSeparator);
  if (!guard) return true;
  edit.setProperty(kComplaining, false);
  edit.setFocus(Qt::OtherFocusReason);
  return true;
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
  if (edit && IsNumericEditor(*edit)) {
    // A text that is no number the column takes is never written.
    if (FaultOf(*edit)) return;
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
      // The keys that commit: a text that is no number stays to be corrected.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
          ComplainIfRefused(*edit))
        return true;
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
        // The separator stays as typed in a whole number too: committing
        // refuses the text, where dropping the key would make "52.5" read 525.
        switch (FilterNumericKey(*edit, ch, AsQChar(locale.decimalSeparator),
                                 AsQChar(locale.thousandSeparator), true)) {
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
    case QEvent::FocusOut: {
      // Leaving would commit and close the editor: a text that is no number
      // stays, said once per leaving (another window taking the focus, the
      // message box too, is no leaving).
      if (edit->property(kComplaining).toBool()) return true;
      if (!FaultOf(*edit)) break;
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        ComplainIfRefused(*edit);
      return true;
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
