// The key filter of every numeric edit (the numeric entry, numeric array
// cells and the numeric columns of the value grids): it keeps typing to a
// well-formed number in the locale's notation. A typed "." or "," that is
// not the locale's decimal separator is never dropped unheard: where it may
// be the locale's group separator it stays as typed and the number is read
// by PlainTypedNumber; elsewhere it is taken as the decimal separator, or
// refused.
#pragma once

#include <QChar>

class QLineEdit;

namespace bremox::widgets {

enum class NumericKey { Pass, Handled, Refused };

// Filters one typed character for a numeric QLineEdit: Pass lets the edit insert it as typed,
// Handled means the filter changed the text itself (e.g. "0" and the separator), Refused means
// drop it (the caller beeps). `allowSeparator` is false when the number has no decimals.
NumericKey FilterNumericKey(QLineEdit& edit, QChar typed, QChar decimalSeparator,
                            QChar groupSeparator, bool allowSeparator);

}  // namespace bremox::widgets
