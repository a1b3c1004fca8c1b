// Records of a dialog description as the engine writes them ("V", kind, id,
// the number of pairs, then code and value pairs), for the dialog tests
// over the fake engine.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bremox::testing {

using Pairs = std::vector<std::pair<int, std::string>>;

// An invisible record starts with "I".
inline std::string Record(int kind, int id, const Pairs& pairs, bool visible = true) {
  std::string r = std::string(visible ? "V" : "I") + "," + std::to_string(kind) + "," +
                  std::to_string(id) + "," + std::to_string(pairs.size());
  for (const auto& [code, value] : pairs) r += "," + std::to_string(code) + "," + value;
  return r;
}

// A record whose pairs run past its count: a tab control's page pairs,
// which the count leaves out.
inline std::string Record(int kind, int id, const Pairs& pairs, const Pairs& uncounted) {
  std::string r = Record(kind, id, pairs);
  for (const auto& [code, value] : uncounted) r += "," + std::to_string(code) + "," + value;
  return r;
}

// The records of one description.
inline std::string Join(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) out += (out.empty() ? "" : ",") + r;
  return out;
}

inline Pairs With(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bounds of a picture, a text box or a hot spot: right and bottom one
// past the last pixel.
inline Pairs PictureBounds(int left, int top, int width, int height) {
  return {{0, std::to_string(left)},
          {1, std::to_string(top)},
          {2, std::to_string(left + width)},
          {3, std::to_string(top + height)}};
}

// The bounds codes 0 to 3 (left, top, right, bottom, inclusive), then `more`.
inline Pairs Bounds(int left, int top, int width, int height, const Pairs& more = {}) {
  Pairs p = {{0, std::to_string(left)},
             {1, std::to_string(top)},
             {2, std::to_string(left + width - 1)},
             {3, std::to_string(top + height - 1)}};
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

}  // namespace bremox::testing
