// The pairs of a dialog description's control records, as every creator of
// the dialog window reads them.
#pragma once

#include <QRect>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/widgets/fonts.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

// A description that cannot be read further: what was read stays.
class DescriptionDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `pairs` more pairs can stand in what is left of a description,
// counting its fields as an upper bound (quoted fields may hold commas):
// enough to refuse counts that cannot fit. It reads no further than the
// pairs would reach, so that checking every record stays linear.
inline bool PairsFit(std::string_view text, size_t pairs) {
  if (pairs == 0) return true;
  if (text.empty()) return false;
  const size_t wanted = 2 * pairs;
  size_t fields = 1;
  for (char c : text)
    if (c == ',' && ++fields >= wanted) return true;
  return fields >= wanted;
}

// Passes over one pair's value: colours, fonts and tab lists take several
// fields, every other value one.
inline void SkipPairValue(int32_t code, std::string_view& text) {
  switch (code) {
    case 6:
    case 11:
    case 12:
    case 17:
      bremox::widgets::ReadReplyColour(text);
      break;
    case 13:
      bremox::widgets::ReadFontRecord(text);
      break;
    case 61:
      bremox::widgets::ReadReplyStringToComma(text);
      break;
    default:
      bremox::widgets::ReadReplyString(text);
      break;
  }
}

// The bounds codes that every control record starts with: left, top, right
// and bottom, kept as left, top, width and height.
struct ControlBounds {
  explicit ControlBounds(const QRect& g)
      : left(g.x()), top(g.y()), width(g.width()), height(g.height()) {}
  // True when the code is a bounds code; its value is then read.
  bool Read(int32_t code, std::string_view& text) {
    switch (code) {
      case 0:
        left = bremox::widgets::ReadReplyInt(text);
        return true;
      case 1:
        top = bremox::widgets::ReadReplyInt(text);
        return true;
      case 2:
        width = bremox::widgets::ReadReplyInt(text) - left + 1;
        return true;
      case 3:
        height = bremox::widgets::ReadReplyInt(text) - top + 1;
        return true;
      default:
        return false;
    }
  }
  int left, top, width, height;
};

}  // namespace bremox::control
