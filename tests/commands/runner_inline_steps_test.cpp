// The commands the runner does itself on a loop's later passes, without their
// handlers: ASSIGN of a number to a number variable of the run, IF and WHILE
// whose conditions read only numbers and such variables, ENDIF, WEND and a
// plain NEXT. Against the runner walking the text (which always calls the
// handlers): the same change journal, line for line, and the same count of
// changes; the same errors, at the same command and with the same text, where
// a later pass leaves the inline way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "server/inference/change_journal.h"
#include "server/inference/inference_state.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/runner_differential.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

constexpr int64_t kBudget = 3000;

ApplicationWriter InlineStepsApplication() {
  ApplicationWriter app = CommandFuzzApplication();
  // A parameter by reference: its variable writes through to the argument,
  // which DO copies back into the item it named.
  AddProcedureBlock(app, 221, "Bump", kb::kProcedureCommands,
                    "FUNCTION (n:*N):N\r\n@DIM k:N\r\n@FOR k = 1 TO 3\r\n@ASSIGN n = n + k\r\n"
                    "@NEXT\r\n@RETURN n\r\n");
  return app;
}

// Loops whose passes after the first go the inline way, with writes to the
// run's variables, to a parameter by reference and to an item.
std::vector<std::string> LoopTexts() {
  return {
      "@DIM i:N, x:N, s:N\r\n@WHILE i < 6\r\n@ASSIGN i = i + 1\r\n@ASSIGN x = i * 2 + 1\r\n"
      "@IF x / 3 > 2\r\n@ASSIGN s = s + 1\r\n@ELSE\r\n@ASSIGN s = s - 1\r\n@ENDIF\r\n@WEND\r\n"
      "@RETURN s\r\n",
      "@DIM i:N, s:N\r\n@FOR i = 10 TO 1 STEP -3\r\n@ASSIGN s = s * 2 + i\r\n@NEXT\r\n"
      "@RETURN s + i\r\n",
      "@DIM i:N\r\n@ASSIGN Size = 1\r\n@FOR i = 1 TO 4\r\n@DO Bump(Size)\r\n@ASSIGN Size = Size + "
      "i\r\n"
      "@NEXT\r\n@RETURN Size\r\n",
  };
}

struct JournalRun {
  CommandRunRecord record;
  std::string journal;
  uint64_t changes = 0;
};

JournalRun RunWithJournal(tKqinstance& kq, const std::string& text, bool byText) {
  inference::InferenceState& state = inference::Inference(kq);
  state.changeJournal.clear();
  const uint64_t before = state.valueChanges;
  JournalRun run;
  run.record = RecordCommandRun(kq, text, byText, kBudget);
  run.journal = state.changeJournal;
  run.changes = state.valueChanges - before;
  return run;
}

class JournalSwitch {
 public:
  explicit JournalSwitch(bool on) : was_(inference::JournalEnabled()) {
    inference::SetJournalEnabled(on);
  }
  ~JournalSwitch() { inference::SetJournalEnabled(was_); }
  JournalSwitch(const JournalSwitch&) = delete;
  JournalSwitch& operator=(const JournalSwitch&) = delete;

 private:
  bool was_;
};

TEST(RunnerInlineStepsTest, JournalAndChangeCountAsTheHandlersKeepThem) {
  for (const bool journalOn : {false, true}) {
    SCOPED_TRACE(journalOn ? "journal on" : "journal off");
    const JournalSwitch journal(journalOn);
    LoadedApplication byText(InlineStepsApplication());
    LoadedApplication parsed(InlineStepsApplication());
    ASSERT_EQ(byText.status(), 0);
    ASSERT_EQ(parsed.status(), 0);
    for (const std::string& text : LoopTexts()) {
      SCOPED_TRACE(text);
      // Twice: the second run finds every form already taken apart.
      for (int round = 0; round < 2; ++round) {
        const JournalRun reference = RunWithJournal(byText.kq(), text, true);
        const JournalRun walked = RunWithJournal(parsed.kq(), text, false);
        EXPECT_EQ(Describe(walked.record), Describe(reference.record));
        EXPECT_EQ(walked.journal, reference.journal);
        EXPECT_EQ(walked.changes, reference.changes);
        EXPECT_GE(walked.changes, 8u);
        EXPECT_EQ(walked.journal.empty(), !journalOn);
      }
    }
    kb::StopEngineThread(byText.kq());
    kb::StopEngineThread(parsed.kq());
  }
}

// Each leaves the inline way on a later pass: the error comes from the
// handler, at the same command with the same text (the error handler's
// variables show place, message and text), or the stop without one.
struct LaterPassCase {
  const char* text;
  const char* shows;  // a part of what the run shows
};

const LaterPassCase kLaterPassCases[] = {
    // A false IF without its ENDIF; without an error handler the run ends.
    {"@DIM i:N\r\n@FOR i = 1 TO 3\r\n@IF i < 2\r\n@RETURN i\r\n@NEXT\r\n",
     "Error : Cannot find EndIf\r\n@IF i < 2\r\n"},
    {"@SETERRORHANDLER Handler\r\n@DIM i:N\r\n@FOR i = 1 TO 3\r\n@IF i < 2\r\n@RETURN i\r\n"
     "@NEXT\r\n@RETURN 7\r\n",
     "offending:1='@IF i < 2\r\n';message:1='Cannot find EndIf'"},
    // The eleventh open WHILE.
    {"@SETERRORHANDLER Handler\r\n@DIM i:N\r\n@REPEAT\r\n@ASSIGN i = i + 1\r\n"
     "@WHILE i < 100\r\n@UNTIL i > 12\r\n@RETURN i\r\n",
     "message:1='Maximum number of while loops reached'"},
    // A division by zero in the third pass, in an assignment and a condition.
    {"@SETERRORHANDLER Handler\r\n@DIM i:N, x:N\r\n@FOR i = 1 TO 4\r\n"
     "@ASSIGN x = x + 1 / (3 - i)\r\n@IF 1 / (3 - i) > 0\r\n@ASSIGN x = x + 10\r\n@ENDIF\r\n"
     "@NEXT\r\n@RETURN x\r\n",
     "offending:1='@IF 1 / (3 - i) > 0\r\n';message:1='Division by zero'"},
    // A value past the numbers.
    {"@DIM i:N, x:N\r\n@ASSIGN x = 1\r\n@WHILE x < 10 ^ 300 * 10 ^ 8\r\n"
     "@ASSIGN x = x * 1e200\r\n@WEND\r\n@RETURN x\r\n",
     "Error : Out of range\r\n@ASSIGN x = x * 1e200\r\n"},
    // The loop variable declared again inside the loop; then an ENDIF and
    // a WEND with nothing open.
    {"@SETERRORHANDLER Handler\r\n@DIM i:N, k:N\r\n@FOR i = 1 TO 3\r\n@ASSIGN k = k + i\r\n"
     "@IF k > 2\r\n@DIM i:S\r\n@ENDIF\r\n@NEXT\r\n@ENDIF\r\n@WEND\r\n@RETURN k\r\n",
     "offending:1='@WEND\r\n';message:1='Not within a while loop'"},
    // An endless loop ends at the same command when the run is stopped.
    {"@DIM i:N\r\n@WHILE i >= 0\r\n@ASSIGN i = i + 1\r\n@IF i > 3\r\n@ENDIF\r\n@WEND\r\n",
     "end: END,0,Stopped"},
};

TEST(RunnerInlineStepsTest, LaterPassErrorsAsTheHandlersReportThem) {
  LoadedApplication byText(InlineStepsApplication());
  LoadedApplication parsed(InlineStepsApplication());
  ASSERT_EQ(byText.status(), 0);
  ASSERT_EQ(parsed.status(), 0);
  for (const LaterPassCase& c : kLaterPassCases) {
    SCOPED_TRACE(c.text);
    for (int round = 0; round < 2; ++round) {
      const CommandRunRecord reference = RecordCommandRun(byText.kq(), c.text, true, kBudget);
      const CommandRunRecord walked = RecordCommandRun(parsed.kq(), c.text, false, kBudget);
      EXPECT_EQ(Describe(walked), Describe(reference));
      EXPECT_NE(Describe(walked).find(c.shows), std::string::npos) << Describe(walked);
    }
  }
  kb::StopEngineThread(byText.kq());
  kb::StopEngineThread(parsed.kq());
}

}  // namespace
}  // namespace kq::commands
