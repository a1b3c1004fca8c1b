// How kqrun writes a text into its one-fact-a-line output.
#pragma once

#include <string>

namespace kq::kqrun {

// Texts may hold line breaks and tabs; escaped, every fact stays on one line.
inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kq::kqrun
