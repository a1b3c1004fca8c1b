#include "client/widgets/numeric_key_filter.h"

#include <QLineEdit>

#include "client/widgets/numeric_text.h"
#include "client/widgets/qt_text.h"

namespace bremox::widgets {

namespace {

// The separators are ASCII: the locale settings hold them as single characters.
char ToChar(QChar c) {
  return static_cast<char>(c.toLatin1());
}

// Where typed text goes: the start of the selection, else the caret.
int InsertPosition(const QLineEdit& edit) {
  return edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
}

// True when the text holds `c` somewhere the selection does not cover.
bool HoldsOutsideSelection(const QLineEdit& edit, QChar c) {
  const QString text = edit.text();
  const int start = edit.hasSelectedText() ? edit.selectionStart() : -1;
  const int end = start < 0 ? -1 : start + static_cast<int>(edit.selectedText().size());
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == c && (i < start || i >= end)) return true;
  }
  return false;
}

// True when `c` stands after the typed text's place, outside the selection.
bool HoldsAfter(const QLineEdit& edit, QChar c) {
  const int from = edit.hasSelectedText()
                       ? edit.selectionStart() + static_cast<int>(edit.selectedText().size())
                       : edit.cursorPosition();
  return edit.text().indexOf(c, from) >= 0;
}

NumericKey FilterSeparator(QLineEdit& edit, QChar separator, QChar group, bool allowSeparator) {
  if (!allowSeparator || HoldsOutsideSelection(edit, separator)) return NumericKey::Refused;
  const QString text = edit.text();
  // Group separators belong before the decimal separator only, and only
  // where they group whole thousands.
  if (group != separator) {
    if (HoldsAfter(edit, group)) return NumericKey::Refused;
    const QString before = text.left(InsertPosition(edit));
    if (before.contains(group) &&
        !PlainTypedNumber(FromQString(before), ToChar(separator), ToChar(group), false))
      return NumericKey::Refused;
  }
  // An empty text or a lone sign gets its leading zero, so the number never
  // starts with the separator.
  if (text.isEmpty() || text == QStringLiteral("-")) {
    edit.setText(text + QChar(u'0') + separator);
    edit.setCursorPosition(static_cast<int>(edit.text().size()));
    return NumericKey::Handled;
  }
  const int at = InsertPosition(edit);
  const bool leadingPlace = at == 0 || (at == 1 && text.startsWith(u'-'));
  if (!leadingPlace) return NumericKey::Pass;  // the edit replaces any selection by the separator
  edit.insert(QString(QChar(u'0')) + separator);
  return NumericKey::Handled;
}

// A group separator may follow a digit of the whole part only.
bool MayBeGroup(const QLineEdit& edit, QChar decimalSeparator) {
  const QString before = edit.text().left(InsertPosition(edit));
  return !before.isEmpty() && before.back().isDigit() && !before.contains(decimalSeparator);
}

// The other separator where it cannot be grouping: typed as the decimal separator.
NumericKey AsDecimalSeparator(QLineEdit& edit, QChar decimalSeparator, QChar groupSeparator,
                              bool allowSeparator) {
  const NumericKey result = FilterSeparator(edit, decimalSeparator, groupSeparator, allowSeparator);
  if (result != NumericKey::Pass) return result;
  edit.insert(QString(decimalSeparator));
  return NumericKey::Handled;
}

}  // namespace

NumericKey FilterNumericKey(QLineEdit& edit, QChar typed, QChar decimalSeparator,
                            QChar groupSeparator, bool allowSeparator) {
  if (typed.isDigit() && typed.unicode() < 128) return NumericKey::Pass;
  if (typed.unicode() < 0x20 || typed.unicode() == 0x7f) return NumericKey::Pass;  // control keys
  if (typed == decimalSeparator)
    return FilterSeparator(edit, decimalSeparator, groupSeparator, allowSeparator);
  if (typed == groupSeparator && MayBeGroup(edit, decimalSeparator)) return NumericKey::Pass;
  if (typed == u'.' || typed == u',')
    return AsDecimalSeparator(edit, decimalSeparator, groupSeparator, allowSeparator);
  if (typed == u'-') {
    // A sign only in front, and only one.
    if (InsertPosition(edit) != 0) return NumericKey::Refused;
    if (!edit.hasSelectedText() && edit.text().contains(u'-')) return NumericKey::Refused;
    return NumericKey::Pass;
  }
  return NumericKey::Refused;
}

}  // namespace bremox::widgets
