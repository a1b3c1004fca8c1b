// The escaped one-line form of procedure code that the procedure text and the
// old dialog description write.
#include "server/kb/items/procedure_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kq::kb {
namespace {

TEST(EscapeProcedureTextTest, EscapesQuotesBackslashesAndLineBreaks) {
  const std::string kBreak = "\\x0D\\x0A";  // the eight characters of one line break
  const struct {
    const char* what;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"empty text", "", "\"\""},
      {"plain text", "Frame size", "\"Frame size\""},
      {"quote, backslash, CR LF", "a\"b\\c\r\nd", "\"a\\\"b\\\\c" + kBreak + "d\""},
      {"lone CR", "a\rb", "\"a" + kBreak + "b\""},
      {"lone LF dropped", "a\nb\n", "\"ab\""},
      {"CR CR LF is two breaks", "a\r\r\nb", "\"a" + kBreak + kBreak + "b\""},
      {"LF CR is one break", "a\n\rb", "\"a" + kBreak + "b\""},
      {"CR LF LF is one break", "a\r\n\nb", "\"a" + kBreak + "b\""},
      {"text ends at NUL", std::string("ab\0\"cd", 6), "\"ab\""},
      {"NUL first", std::string("\0x", 2), "\"\""},
      {"8-bit characters copied", "caf\xE9\t", "\"caf\xE9\t\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EscapeProcedureText(c.text, out);
    EXPECT_EQ(out, c.escaped);
  }
}

TEST(EscapeProcedureTextTest, AppendsToWhatTheOutputHolds) {
  std::string out = "Text=";
  EscapeProcedureText("x", out);
  EXPECT_EQ(out, "Text=\"x\"");
}

}  // namespace
}  // namespace kq::kb
