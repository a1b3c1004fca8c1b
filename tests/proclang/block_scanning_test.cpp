// Block scans over procedure texts and the loop stacks.
#include "server/proclang/block_scanning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/proclang/expression_test_support.h"

namespace kq::proclang::testing {
namespace {

// Starts the scans that look for the end of a block on numbered lines of a literal and checks
// where they stop, then fills and empties the stacks that remember open loops and IF states. Line
// turns a line number into a position, so both the start and the expected result are written as
// numbers. Failures are read from the shared error_, where a separate number tells a missing end,
// a full stack and an empty stack apart. The loop stacks are allocated, so a test that creates one
// also frees it; the IF stack is a local that is initialised first.
class BlockScanTest : public ExpressionTest {
 protected:
  // The position of the n-th line (1-based) of the text.
  const char* Line(const std::string& text, int n) {
    // The result points into the caller's string, so that string must stay alive and unchanged
    // while the position is in use. The text needs at least n - 1 newlines, because strchr gives
    // null once none is left.
    const char* p = text.c_str();
    for (int i = 1; i < n; ++i) p = std::strchr(p, '\n') + 1;
    return p;
  }
};

TEST_F(BlockScanTest, EndIfScans) {
  const std::string text =
      "@IF X\n"                           // 1
      "@IF Y\n"                           // 2
      "@ELSE\n"                           // 3
      "@ENDIF\n"                          // 4
      "@REM here @ENDIF is not a line\n"  // 5
      "@MESSAGE '@ENDIF', (@ENDIF)\n"     // 6
      "@ELSEIF Z\n"                       // 7
      "@ELSE\n"                           // 8
      "@ENDIF\n"                          // 9
      "@REM end\n";                       // 10
  struct {
    int from;
    bool stopAtElse;
    int found;
  } cases[] = {{2, true, 7}, {2, false, 9}, {3, false, 4}, {7, false, 9}, {8, true, 8}};
  for (const auto& c : cases) {
    const char* p = Line(text, c.from);
    ASSERT_TRUE(FindEndIf(kq(), p, error_, c.stopAtElse)) << c.from;
    EXPECT_EQ(p, Line(text, c.found)) << c.from;
  }
  const std::string bare = "@IF X\n@ENDIF\r\n";
  const char* p = Line(bare, 2);
  // ENDIF is recognised with a carriage return before the newline, and the position stays on that
  // line.
  ASSERT_TRUE(FindEndIf(kq(), p, error_, false));
  EXPECT_EQ(p, Line(bare, 2));

  // A missing ENDIF: 206, the counter back where it was.
  const std::string open = "@IF X\n@IF Y\n@ENDIF\n@REM no end\n";
  const char* start = Line(open, 2);
  p = start;
  EXPECT_FALSE(FindEndIf(kq(), p, error_, true));
  EXPECT_EQ(error_.errorNumber, 206);
  EXPECT_EQ(error_.message, "Cannot find EndIf");
  EXPECT_EQ(p, start);
  const char* end = open.c_str() + open.size();
  // A scan that starts on the terminating zero has no line to read and fails too.
  p = end;
  EXPECT_FALSE(FindEndIf(kq(), p, error_, false));
}

TEST_F(BlockScanTest, LoopAndSelectScans) {
  const std::string text =
      "@WHILE A\n"         // 1
      "@FOR I = 1 TO 2\n"  // 2
      "@WHILE B\n"         // 3
      "@WEND\n"            // 4
      "@NEXT\n"            // 5
      "@WEND\n"            // 6
      "@SELECTCASE S\n"    // 7
      "@CASE 1, 2\n"       // 8
      "@SELECTCASE T\n"    // 9
      "@CASE 9\n"          // 10
      "@ENDSELECT\n"       // 11
      "@CASE 3\n"          // 12
      "@ENDSELECT\n"       // 13
      "@REM end\n";        // 14
  const char* p = Line(text, 2);
  ASSERT_TRUE(FindWend(kq(), p, error_));
  EXPECT_EQ(p, Line(text, 7));
  p = Line(text, 3);
  ASSERT_TRUE(FindMatchingNext(kq(), p, error_));
  EXPECT_EQ(p, Line(text, 6));

  const char* caseText = nullptr;
  uint16_t caseLength = 0;
  // Starts as true, so the first check shows that the scan wrote it.
  bool atEnd = true;
  p = Line(text, 8);
  ASSERT_TRUE(FindEndSelect(kq(), p, error_, caseText, caseLength, false, atEnd));
  EXPECT_FALSE(atEnd);
  // The CASE text begins right after the keyword and keeps its leading blank and its newline.
  EXPECT_EQ(std::string(caseText, caseLength), " 1, 2\n");
  EXPECT_EQ(p, Line(text, 9));
  ASSERT_TRUE(FindEndSelect(kq(), p, error_, caseText, caseLength, false, atEnd));
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(std::string(caseText, caseLength), " 3\n") << "the nested block's CASE is passed over";
  ASSERT_TRUE(FindEndSelect(kq(), p, error_, caseText, caseLength, false, atEnd));
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(p, Line(text, 13));
  p = Line(text, 9);
  ASSERT_TRUE(FindEndSelect(kq(), p, error_, caseText, caseLength, true, atEnd));
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(p, Line(text, 13));

  const std::string last = "@WHILE A\n";
  const char* start = last.c_str() + last.size();
  p = start;
  EXPECT_FALSE(FindWend(kq(), p, error_));
  EXPECT_EQ(error_.errorNumber, 207);
  p = last.c_str();
  EXPECT_FALSE(FindMatchingNext(kq(), p, error_));
  EXPECT_EQ(error_.errorNumber, 363);
  EXPECT_EQ(p, last.c_str());
  EXPECT_FALSE(FindEndSelect(kq(), p, error_, caseText, caseLength, false, atEnd));
  EXPECT_EQ(error_.errorNumber, 208);
}

TEST_F(BlockScanTest, WhileAndRepeatStacksHoldTen) {
  tWhileStack* whiles = NewWhileStack();
  tRepeatStack* repeats = NewRepeatStack();
  // Eleven characters give eleven distinct addresses, one for each of ten pushes and one for the
  // push that is refused.
  const char* text = "0123456789A";
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(PushWhile(*whiles, text + i, error_));
    ASSERT_TRUE(PushRepeat(*repeats, text + i, error_));
  }
  EXPECT_FALSE(PushWhile(*whiles, text + 10, error_));
  EXPECT_EQ(error_.errorNumber, 209);
  EXPECT_FALSE(PushRepeat(*repeats, text + 10, error_));
  EXPECT_EQ(error_.errorNumber, 331);
  const char* p = nullptr;
  // The refused eleventh push left the top alone, so the entry popped is the tenth, text + 9.
  ASSERT_TRUE(PopWhile(*whiles, p, error_));
  EXPECT_EQ(p, text + 9);
  ASSERT_TRUE(PeekRepeat(*repeats, p, error_));
  ASSERT_TRUE(PeekRepeat(*repeats, p, error_));
  EXPECT_EQ(p, text + 9);
  EXPECT_EQ(repeats->count, 10);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(PopRepeat(*repeats, error_));
  EXPECT_FALSE(PopRepeat(*repeats, error_));
  EXPECT_EQ(error_.errorNumber, 332);
  EXPECT_FALSE(PeekRepeat(*repeats, p, error_));
  // Nine entries remain after the one pop; a count of zero empties the stack without popping them.
  whiles->count = 0;
  EXPECT_FALSE(PopWhile(*whiles, p, error_));
  EXPECT_EQ(error_.errorNumber, 210);
  FreeWhileStack(whiles);
  FreeRepeatStack(repeats);

  tIfStack ifs;
  InitIfStack(ifs);
  // The 9 shows that a peek at an empty stack sets the state to 0 although it fails.
  uint8_t state = 9;
  EXPECT_FALSE(PeekIfState(ifs, state));
  EXPECT_EQ(state, 0);
  // The limit of ten does not hold for IF states. The entries below the top are 0, so the 0 read
  // after the pop proves that SetIfState changed the top entry alone.
  for (int i = 0; i < 50; ++i) PushIfState(ifs, 0);
  SetIfState(ifs, 1);
  ASSERT_TRUE(PeekIfState(ifs, state));
  EXPECT_EQ(state, 1);
  PopIfState(ifs);
  ASSERT_TRUE(PeekIfState(ifs, state));
  EXPECT_EQ(state, 0);
  FreeIfStack(ifs);
  EXPECT_EQ(ifs.count, 0u);
}

TEST_F(BlockScanTest, ForStackFindsTheNamedLoop) {
  kb::tLocalVariable* i = Declare("I", kb::kVarNumber);
  kb::tLocalVariable* j = Declare("J", kb::kVarNumber);
  kb::TItemRef refI, refJ, refSize = Ref("Size"), none;
  kb::MakeVariableRef(i, refI);
  kb::MakeVariableRef(j, refJ);
  tForStack* loops = NewForStack();
  const char* text = "abcdef";
  ASSERT_TRUE(PushFor(kq(), *loops, text, refI, 5, 1, error_));
  ASSERT_TRUE(PushFor(kq(), *loops, text + 1, refJ, 6, 2, error_));
  ASSERT_TRUE(PushFor(kq(), *loops, text + 2, refJ, 7, 3, error_));

  const char* p = nullptr;
  kb::TItemRef variable;
  double limit = 0, step = 0;
  // A variable no loop uses: 214 and the stack unchanged.
  EXPECT_FALSE(PopFor(kq(), *loops, refSize, p, variable, limit, step, error_));
  EXPECT_EQ(error_.errorNumber, 214);
  EXPECT_EQ(loops->count, 3);
  // Two loops on J: the inner one.
  ASSERT_TRUE(PopFor(kq(), *loops, refJ, p, variable, limit, step, error_));
  EXPECT_EQ(p, text + 2);
  EXPECT_EQ(limit, 7);
  // Pushing back what PopFor returned gives I, J and J again, so the next pop has two inner loops
  // to drop.
  ASSERT_TRUE(PushFor(kq(), *loops, p, variable, limit, step, error_));
  // NEXT on the outer loop drops the inner ones.
  ASSERT_TRUE(PopFor(kq(), *loops, refI, p, variable, limit, step, error_));
  EXPECT_EQ(p, text);
  EXPECT_EQ(variable.variable, i);
  EXPECT_EQ(loops->count, 0);
  EXPECT_FALSE(PopFor(kq(), *loops, none, p, variable, limit, step, error_));
  EXPECT_EQ(error_.errorNumber, 213);
  // The limit counts loops, not variables: ten loops on the same item fit.
  for (int n = 0; n < 10; ++n) ASSERT_TRUE(PushFor(kq(), *loops, text, refSize, 1, 1, error_));
  EXPECT_FALSE(PushFor(kq(), *loops, text, refSize, 1, 1, error_));
  EXPECT_EQ(error_.errorNumber, 211);
  FreeForStack(loops);
}

// TopFor chooses as PopFor does but leaves the chosen loop on top.
TEST_F(BlockScanTest, TopForLeavesTheChosenLoopOnTop) {
  kb::tLocalVariable* i = Declare("I", kb::kVarNumber);
  kb::tLocalVariable* j = Declare("J", kb::kVarNumber);
  kb::TItemRef refI, refJ, refSize = Ref("Size"), none;
  kb::MakeVariableRef(i, refI);
  kb::MakeVariableRef(j, refJ);
  tForStack* loops = NewForStack();
  const char* text = "abcdef";
  tForEntry* loop = nullptr;
  // An unset reference asks for the innermost loop whatever its variable. On an empty stack that
  // is 213, as against 214 for a variable that no loop uses.
  EXPECT_FALSE(TopFor(kq(), *loops, none, loop, error_));
  EXPECT_EQ(error_.errorNumber, 213);
  ASSERT_TRUE(PushFor(kq(), *loops, text, refI, 5, 1, error_));
  ASSERT_TRUE(PushFor(kq(), *loops, text + 1, refJ, 6, 2, error_));
  EXPECT_FALSE(TopFor(kq(), *loops, refSize, loop, error_));
  EXPECT_EQ(error_.errorNumber, 214);
  EXPECT_EQ(loops->count, 2);
  ASSERT_TRUE(TopFor(kq(), *loops, none, loop, error_));
  // The result points into the stack's own entries, so a later push or pop can change what it
  // refers to.
  EXPECT_EQ(loop, &loops->entries[1]);
  EXPECT_EQ(loops->count, 2);
  // The outer loop by name: the inner one is dropped, the outer one stays.
  ASSERT_TRUE(TopFor(kq(), *loops, refI, loop, error_));
  EXPECT_EQ(loops->count, 1);
  EXPECT_EQ(loop, &loops->entries[0]);
  EXPECT_EQ(loop->position, text);
  EXPECT_EQ(loop->limit, 5);
  EXPECT_EQ(loop->variable.variable, i);
  FreeForStack(loops);
}

}  // namespace
}  // namespace kq::proclang::testing
