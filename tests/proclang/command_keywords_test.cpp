// Recognising the "@" keyword of a command line.
#include "server/proclang/command_keywords.h"

#include <gtest/gtest.h>

#include <string>

#include "server/com/server_state.h"
#include "server/commands/dll_functions.h"
#include "server/engine/instance.h"

namespace kq::proclang {
namespace {

// Exercises RecogniseCommand, which maps the text of a line to a numeric command code, with 0
// meaning no command. The tests go through Recognise, which hands over the text as a pointer and
// 16-bit length and leaves the matched function declaration, if there is one, in function_.
// Keywords match in either case and come first; functions declared in the engine record are looked
// up after them.
class RecogniseCommandTest : public ::testing::Test {
 protected:
  uint16_t Recognise(const std::string& text) {
    // Starts from a non-null junk pointer, so a later check for nullptr passes only if the call
    // itself wrote the output.
    function_ = reinterpret_cast<commands::tDllFunction*>(&function_);  // must be reset
    return RecogniseCommand(*kq_, text.data(), static_cast<uint16_t>(text.size()), function_);
  }
  std::unique_ptr<kq::tKqinstance> kq_ = com::ConstructEngineRecord(nullptr);
  commands::tDllFunction* function_ = nullptr;
};

TEST_F(RecogniseCommandTest, KeywordsAndTheirCodes) {
  struct Case {
    std::string text;
    uint16_t code;
  };
  // Near-identical words show that the whole word must match: VALIDVALS gives 99, VALIDVALS2 gives
  // 107 and VALIDVAL gives 0. Trailing line breaks and blanks do not count.
  const Case cases[] = {
      {"@REM", kCmdRem},
      {"@rem", kCmdRem},
      {"@ReM", kCmdRem},
      {"@ASSIGN", 1},
      {"@DEBUG", 998},
      {"@JAVA_START", 996},
      {"@SetMousePointer", 993},
      {"@WHYINVALID", 165},
      {"@ENDIF\r\n  ", kCmdEndif},
      {"@VALIDVALS", 99},
      {"@VALIDVALS2", 107},
      {"@VALIDVAL", 0},
      {"@ELSEIF", 156},
      {"@ELSE", 3},
      {"@HIERARCHYFROMSTREXT", 162},
      {"@", 0},
      {"", 0},
      {"REM", 0},
      {"@NOSUCHWORD", 0},
      {"@" + std::string(41, 'X'), 0},
      {"@\xe9tat", 0},  // only a to z change case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Recognise(c.text), c.code) << c.text;
    EXPECT_EQ(function_, nullptr) << c.text;
  }
}

TEST_F(RecogniseCommandTest, ViewsLongerThan255AreNotExamined) {
  std::string text = "@REM" + std::string(251, ' ');  // exactly 255 characters
  ASSERT_EQ(text.size(), 255u);
  EXPECT_EQ(Recognise(text), kCmdRem);
  text += ' ';
  EXPECT_EQ(Recognise(text), 0);
}

TEST_F(RecogniseCommandTest, DeclaredFunctionsComeAfterTheKeywords) {
  EXPECT_EQ(Recognise("@MyBeep"), 0);
  commands::tDllFunction& beep = commands::NewDllFunction(*kq_);
  beep.functionName = "MyBeep";
  commands::tDllFunction& pause = commands::NewDllFunction(*kq_);
  pause.functionName = "Pause";

  EXPECT_EQ(Recognise("@MYBEEP"), kCmdDllFunction);
  EXPECT_EQ(function_, &beep);
  EXPECT_EQ(Recognise("@mybeep\r\n"), kCmdDllFunction);
  EXPECT_EQ(function_, &beep);
  // A keyword always wins over a function declared under its name.
  EXPECT_EQ(Recognise("@pause"), kCmdPause);
  EXPECT_EQ(function_, nullptr);

  // Freeing the declaration ends its lookup, and beep must not be used from here on.
  commands::FreeDllFunction(*kq_, &beep);
  EXPECT_EQ(Recognise("@MyBeep"), 0);
  EXPECT_EQ(function_, nullptr);
}

}  // namespace
}  // namespace kq::proclang
