// The replies the client hands to the engine's Run: the texts the engine
// parses, byte for byte, and the reader that recognises them again.
#include "client/control/base/client_action.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace bremox::control {
namespace {

// Checks WriteAction and ReadAction against one shared table that pairs action values with their
// exact texts. The table drives three tests: writing a value gives its text, reading that text
// gives an equal value that writes the same text again, and the kinds from 0 up to kSuspend occur
// in it. A new row is thereby covered for writing and reading at once. Texts that must read as no
// action, and negative numbers, have lists of their own.
struct Fixture {
  TAction action;
  std::string text;
};

// Every kind at least once; item names and files are engine text
// (Windows-1252 bytes), never quoted.
const std::vector<Fixture>& Fixtures() {
  // Built on the first call and then shared by reference. In a row with an accented byte, the
  // character after \xe9 must not be a hex digit, or the compiler takes it into the escape. An
  // empty argument differs from a missing one: DefMenuInfo("") keeps the comma, and
  // MenuCommand(12, 0) writes the 0.
  static const std::vector<Fixture> fixtures = {
      {TAction::Ok(), "ACTION=OK"},
      {TAction::Back(), "ACTION=BACK"},
      {TAction::Exit(), "ACTION=EXIT"},
      {TAction::AgainDefs(), "ACTION=AGAIN_DEFS"},
      {TAction::AgainNoDefs(), "ACTION=AGAIN_NODEFS"},
      {TAction::Validate(), "ACTION=VALIDATE"},
      {TAction::Macro("Recalc"), "ACTION=MACRO,Recalc"},
      {TAction::DialogEvent("Colour", false), "ACTION=DLGEVENT,Colour,3"},
      {TAction::DialogEvent("Colour", true), "ACTION=DLGEVENT,Colour,4"},
      {TAction::DialogEvent("Caf\xe9 \"Noir\", grand", false),
       "ACTION=DLGEVENT,Caf\xe9 \"Noir\", grand,3"},
      {TAction::ExitProc(), "ACTION=EXITPROC"},
      {TAction::CanExitProc(), "ACTION=CANEXITPROC"},
      {TAction::FileSelected("C:\\Data\\r\xe9sum\xe9.txt"),
       "ACTION=FSELECT_OK,C:\\Data\\r\xe9sum\xe9.txt"},
      {TAction::Step(), "ACTION=STEP"},
      {TAction::Run(), "ACTION=RUN"},
      {TAction::Reconfigure(17), "ACTION=RECONFIG,17"},
      {TAction::MenuCommand(3), "ACTION=3"},
      {TAction::MenuCommand(12, 0), "ACTION=12,0"},
      {TAction::MenuCommand(2, 405), "ACTION=2,405"},
      {TAction::Again(), "ACTION=AGAIN"},
      {TAction::DefMenuInfo(), "ACTION=DEFMENUINFO"},
      {TAction::DefMenuInfo("bike.sav"), "ACTION=DEFMENUINFO,bike.sav"},
      {TAction::DefMenuInfo(""), "ACTION=DEFMENUINFO,"},
      {TAction::Suspend("Pause1"), "SUSPEND,Pause1"},
  };
  return fixtures;
}

TEST(ClientActionTest, WritesEachKindAsTheEngineReadsIt) {
  for (const Fixture& f : Fixtures()) EXPECT_EQ(WriteAction(f.action), f.text) << f.text;
}

TEST(ClientActionTest, EveryKindHasAFixture) {
  // A set, because some kinds have several rows, such as the three for DefMenuInfo.
  std::set<ActionKind> seen;
  for (const Fixture& f : Fixtures()) seen.insert(f.action.kind);
  // Counts upward from 0, so the kinds must stay contiguous with kSuspend as the last; one placed
  // behind it would not be looked for.
  for (int k = 0; k <= static_cast<int>(ActionKind::kSuspend); ++k)
    EXPECT_TRUE(seen.count(static_cast<ActionKind>(k))) << "kind " << k;
}

TEST(ClientActionTest, ReadsBackWhatItWrites) {
  for (const Fixture& f : Fixtures()) {
    std::optional<TAction> read = ReadAction(f.text);
    // Stops here on a refused text, since the next lines dereference the optional.
    ASSERT_TRUE(read) << f.text;
    EXPECT_EQ(*read, f.action) << f.text;
    EXPECT_EQ(WriteAction(*read), f.text);
  }
}

// Keywords match whole and in upper case, required arguments must be present, the event code is 3
// or 4, and a number has one spelling: 3, not 03 or +3.
TEST(ClientActionTest, ReadsNoActionFromOtherTexts) {
  // Engine replies and run-loop markers share the pending-action field; none
  // of them is a reply of the client's, nor is a near miss.
  for (const char* text : {"",
                           "INDIALOG",
                           "CUD:Frame.Type=\"Racing\"",
                           "END,0",
                           "WATCHDOG",
                           "ACTION=",
                           "ACTION=ok",
                           "ACTION=OKAY",
                           "ACTION=OK,1",
                           "ACTION=MACRO",
                           "ACTION=DLGEVENT,Colour",
                           "ACTION=DLGEVENT,Colour,5",
                           "ACTION=DLGEVENT,Colour,03",
                           "ACTION=RECONFIG,",
                           "ACTION=RECONFIG,x",
                           "ACTION=3,",
                           "ACTION=+3",
                           "ACTION=03",
                           "ACTION=-0",
                           "ACTION=3,4,5",
                           "ACTION=99999999999",
                           "SUSPEND",
                           "SUSPENDED,x",
                           " ACTION=OK"})
    EXPECT_FALSE(ReadAction(text)) << text;
}

TEST(ClientActionTest, NegativeNumbersRoundTrip) {
  // An empty optional never equals a value, so a refused text fails here without being
  // dereferenced.
  for (const TAction& a : {TAction::Reconfigure(-1), TAction::MenuCommand(-2, -3)})
    EXPECT_EQ(ReadAction(WriteAction(a)), a) << WriteAction(a);
}

}  // namespace
}  // namespace bremox::control
