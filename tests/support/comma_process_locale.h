// The process's LC_NUMERIC set to a locale whose decimal point is a comma,
// as a GUI library sets it from LANG=de_DE.UTF-8, and restored on leaving.
// Where no such locale is installed, available() is false and tests skip.
#pragma once

#include <clocale>
#include <string>

namespace kq::testing {

class CommaProcessLocale {
 public:
  CommaProcessLocale() {
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = now ? now : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
        available_ = true;
        return;
      }
    }
    std::setlocale(LC_NUMERIC, saved_.c_str());
  }
  ~CommaProcessLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  CommaProcessLocale(const CommaProcessLocale&) = delete;
  CommaProcessLocale& operator=(const CommaProcessLocale&) = delete;
  bool available() const { return available_; }

 private:
  std::string saved_;
  bool available_ = false;
};

}  // namespace kq::testing
