#include "client/widgets/numeric_key_filter.h"

#include <QLineEdit>

namespace bremox::widgets {

namespace {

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

NumericKey FilterSeparator(QLineEdit& edit, QChar separator, bool allowSeparator) {
  if (!allowSeparator || HoldsOutsideSelection(edit, separator)) return NumericKey::Refused;
  const QString text = edit.text();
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

}  // namespace

NumericKey FilterNumericKey(QLineEdit& edit, QChar typed, QChar decimalSeparator,
                            bool allowSeparator) {
  if (typed.isDigit() && typed.unicode() < 128) return NumericKey::Pass;
  if (typed.unicode() < 0x20 || typed.unicode() == 0x7f) return NumericKey::Pass;  // control keys
  if (typed == decimalSeparator) return FilterSeparator(edit, decimalSeparator, allowSeparator);
  if (typed == u'-') {
    // A sign only in front, and only one.
    if (InsertPosition(edit) != 0) return NumericKey::Refused;
    if (!edit.hasSelectedText() && edit.text().contains(u'-')) return NumericKey::Refused;
    return NumericKey::Pass;
  }
  return NumericKey::Refused;
}

}  // namespace bremox::widgets
