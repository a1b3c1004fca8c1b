// DLLOPEN, DLLCALL, DLLCLOSE and calls of declared functions over the
// handler fixture, against the C test library: the declaration syntax, the
// argument and result conversions, the write-back into items, the limits and
// what a failure or a reset leaves behind.
#include "server/commands/dll_commands.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_info.h"
#include "platform/ini_file.h"
#include "server/commands/backend_state.h"
#include "server/commands/dll_functions.h"
#include "server/engine/lifecycle.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using testing::CommandHandlerTest;
using testing::Expect;

const std::string kLib = KQ_NATIVE_TEST_LIB;

// Replaces every "LIB" by the test library's path.
std::string WithLib(std::string text) {
  for (size_t at = text.find("LIB"); at != std::string::npos; at = text.find("LIB", at + 1))
    text.replace(at, 3, kLib);
  return text;
}

size_t DeclarationCount(tKqinstance& kq) {
  size_t n = 0;
  for (const tDllFunction* f = Backends(kq).dllFunctions.get(); f; f = f->next.get()) ++n;
  return n;
}

bool LibraryIsLoaded() {
  void* handle = ::dlopen(kLib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

class FolderHost : public platform::HostInfo {
 public:
  explicit FolderHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_;
};

class DllCommandsTest : public CommandHandlerTest {
 protected:
  void SetUp() override {
    CommandHandlerTest::SetUp();
    Declare("n", kb::kVarNumber);
    Declare("r", kb::kVarNumber);
    Declare("d", kb::kVarNumber);
    Declare("e", kb::kVarNumber);
    Declare("s", kb::kVarText);
    Declare("t", kb::kVarText);
  }
  void TearDown() override {
    FreeDllFunctions(kq());
    CommandHandlerTest::TearDown();
  }

  // Declares `function` of the test library with the declaration's rest.
  void Open(const std::string& function, const std::string& types) {
    ASSERT_TRUE(Run(DllOpenCommand, "'" + kLib + "','" + function + "' " + types))
        << function << ": " << error_.message;
  }

  // Calls the declaration as a command line whose word is its name does.
  bool Call(const std::string& function, const std::string& arguments) {
    tDllFunction* f = FindDllFunction(kq(), function);
    EXPECT_NE(f, nullptr) << function;
    if (!f) return false;
    error_ = kb::tError();
    text_ = arguments + "@MESSAGE 'next line'";
    const bool ok = CallDeclaredFunction(
        kq(), text_.data(), static_cast<uint16_t>(arguments.size()), context_, *f, error_);
    // Whatever happened, nothing of the call is left in the declaration.
    for (const tDllParam& p : f->params) {
      EXPECT_EQ(p.value, nullptr) << function;
      EXPECT_EQ(p.valueSize, 0u) << function;
      EXPECT_EQ(p.boundItem.kind, 0) << function;
    }
    EXPECT_EQ(f->resultItem.kind, 0) << function;
    return ok;
  }

  double Var(const std::string& name) { return Number(name); }
};

// ---- DLLOPEN ----------------------------------------------------------------

TEST_F(DllCommandsTest, DeclarationSyntax) {
  const std::string longName(41, 'F');
  const std::string longLibrary(401, 'a');
  const Expect cases[] = {
      {"'LIB'", 198, "'LIB'"},                // one argument
      {"'LIB', 'EchoShort' I : L", 225, ""},  // the blank is the second separator
      {"'LIB','EchoShort' I : L", 0, ""},     //
      {"'LIB' 'EchoShort' I:L;S", 0, ""},     // blanks as separators
      {"'LIB','Tick'", 0, ""},                // no types, nothing after the name
      {"'LIB','AllOnes16':I", 0, ""},         // the name ends at the ":"
      {"'LIB','Mixed' I,,L : L", 240, ""},    // an empty entry
      {"'LIB','Mixed' i, l, *n, *i, *l, s : l ; p", 0, ""},
      {"'LIB','EchoShort' X : L", 240, "X"},  //
      {"'LIB','EchoShort' IIIIIIIIIIIIIIIIIIIII", 198, "IIIIIIIIIIIIIIIIIIIII"},
      {"'LIB','EchoShort' I : Q", 198, "Q"},        // an unknown result type
      {"'LIB','EchoShort' I : L ; Z", 198, "Z"},    // an unknown convention
      {"'LIB','EchoShort' I : L ; PC", 198, "PC"},  //
      {"'LIB','1Tick'", 225, ""},                   //
      {"'LIB','Ti-ck'", 225, ""},                   //
      {"'LIB','NotExported' I", 226, ""},           //
      {"'/no/such/library.so','Tick'", 226, ""},    //
      {"'kernel32.dll','Beep' L, L : L", 226, ""},  // no Windows libraries here
      {"'c:\\windows\\system32\\user32.dll','MessageBeep' I : L ; S", 226, ""},
  };
  for (const Expect& c : cases) {
    const std::string arguments = WithLib(c.arguments);
    const std::string place = WithLib(c.place);
    Check(DllOpenCommand, {arguments.c_str(), c.error, place.c_str()});
    // A failed declaration leaves nothing behind.
    EXPECT_EQ(DeclarationCount(kq()), c.error == 0 ? 1u : 0u) << arguments;
    FreeDllFunctions(kq());
  }
  // Names the record cannot hold are refused, never cut.
  Check(DllOpenCommand, {WithLib("'LIB','" + longName + "'").c_str(), 225, ""});
  Check(DllOpenCommand, {("'" + longLibrary + "','Tick'").c_str(), 226, ""});
  EXPECT_EQ(DeclarationCount(kq()), 0u);
}

TEST_F(DllCommandsTest, TypesResultAndConventionAreRecorded) {
  Open("Mixed", "i, l, *n, *i, *l, s : l ; p");
  const tDllFunction* mixed = FindDllFunction(kq(), "MIXED");
  ASSERT_NE(mixed, nullptr);
  std::vector<uint16_t> types;
  for (const tDllParam& p : mixed->params) types.push_back(p.type);
  EXPECT_EQ(types, (std::vector<uint16_t>{3, 5, 2, 4, 6, 1}));
  EXPECT_EQ(mixed->resultType, kDllLong);
  EXPECT_EQ(mixed->callFlags, kDllCallInOrder);

  // No ";" is "P"; "S" and "C" are recorded, and every convention calls in
  // declaration order.
  const std::pair<const char*, uint16_t> conventions[] = {
      {"L, L : L", 1}, {"L, L : L ; S", 0}, {"L, L : L ; c", 2}};
  for (const auto& [signature, flags] : conventions) {
    Open("Subtract", signature);
    EXPECT_EQ(FindDllFunction(kq(), "Subtract")->callFlags, flags) << signature;
    ASSERT_TRUE(Call("Subtract", "7, 2, r")) << error_.message;
    EXPECT_EQ(Var("r"), 5) << signature;
    FreeDllFunctions(kq());
  }
}

TEST_F(DllCommandsTest, ADuplicateInAnyCaseKeepsTheFirstDeclaration) {
  Open("Tick", "");
  for (const char* name : {"Tick", "TICK", "tick"}) {
    Check(DllOpenCommand, {WithLib(std::string("'LIB','") + name + "'").c_str(), 224, ""});
    EXPECT_EQ(DeclarationCount(kq()), 1u) << name;
  }
  EXPECT_EQ(FindDllFunction(kq(), "tIcK")->functionName, "Tick");
}

TEST_F(DllCommandsTest, AHostCanForbidDeclarations) {
  kq::testing::TempDir dir;
  FolderHost host(dir.path());
  platform::SetHostInfo(&host);
  dir.Write("KqKB.INI", "[Security]\r\nAllowDllOpen=0\r\n");
  Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 226, ""});
  EXPECT_EQ(DeclarationCount(kq()), 0u);
  dir.Write("KqKB.INI", "[Security]\r\nAllowDllOpen=1\r\n");
  Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 0, ""});
  platform::SetHostInfo(nullptr);
}

// The administrator's settings in the configuration folder ($KQ_CONFIG_DIR
// here) come before the program folder's; settings that are there but cannot
// be read may forbid declarations, so they do.
TEST_F(DllCommandsTest, TheConfigurationFolderCanForbidDeclarations) {
  kq::testing::TempDir program, config;
  FolderHost host(program.path());
  platform::SetHostInfo(&host);
  const char* was = std::getenv("KQ_CONFIG_DIR");
  const std::string saved = was ? was : "";
  ::setenv("KQ_CONFIG_DIR", config.path().c_str(), 1);
  program.Write("KqKB.INI", "[Security]\r\nAllowDllOpen=1\r\n");
  config.Write("KqKB.INI", "[Security]\r\nAllowDllOpen=0\r\n");
  Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 226, ""});
  EXPECT_EQ(DeclarationCount(kq()), 0u);

  config.Write("KqKB.INI", "[Security]\r\nAllowDllOpen=1\r\n");
  ::chmod(config.File("KqKB.INI").c_str(), 0);
  {
    kq::testing::ScopedOrdinaryUser user;
    ::testing::internal::CaptureStderr();
    Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 226, ""});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kqserver: the engine's settings file " + config.File("KqKB.INI") +
                  " cannot be read (Permission denied)\n");
  }
  EXPECT_EQ(DeclarationCount(kq()), 0u);

  std::remove(config.File("KqKB.INI").c_str());
  Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 0, ""});
  if (saved.empty())
    ::unsetenv("KQ_CONFIG_DIR");
  else
    ::setenv("KQ_CONFIG_DIR", saved.c_str(), 1);
  platform::SetHostInfo(nullptr);
}

// A settings file that is there but cannot be read whole may hold
// AllowDllOpen=0 past what was read: DLLOPEN is refused and the reason said,
// never taken as an empty file that forbids nothing.
TEST_F(DllCommandsTest, ASettingsFileThatCannotBeReadWholeForbidsDeclarations) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* reason;
    bool asOrdinaryUser = false;
  };
  const std::string forbidding = "[Security]\r\nAllowDllOpen=0\r\n";
  const std::vector<Case> cases = {
      {"over 4 MiB",
       [&](const std::string& path) {
         std::string text = forbidding + "[Padding]\r\n";
         while (text.size() <= platform::kIniFileMax)
           text += "Filler=" + std::string(80, 'x') + "\r\n";
         FILE* f = std::fopen(path.c_str(), "wb");
         ASSERT_TRUE(f);
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       },
       "larger than 4194304 bytes"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); },
       "is a folder"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       "not a regular file"},
      {"a device",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       "not a regular file"},
      {"unreadable",
       [&](const std::string& path) {
         FILE* f = std::fopen(path.c_str(), "wb");
         ASSERT_TRUE(f);
         std::fputs(forbidding.c_str(), f);
         std::fclose(f);
         ASSERT_EQ(::chmod(path.c_str(), 0), 0);
       },
       "Permission denied", true},
  };
  FolderHost host("/nonexistent-program-folder");
  platform::SetHostInfo(&host);
  const char* was = std::getenv("KQ_CONFIG_DIR");
  const std::string saved = was ? was : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kq::testing::TempDir config;
    ::setenv("KQ_CONFIG_DIR", config.path().c_str(), 1);
    const std::string path = config.File("KqKB.INI");
    c.make(path);
    {
      std::optional<kq::testing::ScopedOrdinaryUser> user;
      if (c.asOrdinaryUser) user.emplace();
      ::testing::internal::CaptureStderr();
      Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 226, ""});
    }
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "kqserver: the engine's settings file " + path + " cannot be read (" + c.reason + ")\n");
    EXPECT_EQ(DeclarationCount(kq()), 0u);
    // Once the file is readable again, what it says holds.
    std::filesystem::remove_all(path);
    config.Write("KqKB.INI", "[Security]\r\nAllowDllOpen=1\r\n");
    Check(DllOpenCommand, {WithLib("'LIB','Tick'").c_str(), 0, ""});
    FreeDllFunctions(kq());
  }
  if (saved.empty())
    ::unsetenv("KQ_CONFIG_DIR");
  else
    ::setenv("KQ_CONFIG_DIR", saved.c_str(), 1);
  platform::SetHostInfo(nullptr);
}

// ---- calls ------------------------------------------------------------------

TEST_F(DllCommandsTest, NumbersAreClampedAndTruncated) {
  Open("EchoShort", "I : L");
  Open("EchoLong", "L : L");
  const std::pair<const char*, double> shorts[] = {
      {"40000", 32767}, {"-1.9", -1}, {"1.9", 1}, {"-40000", -32768}, {"12", 12}};
  for (const auto& [argument, expected] : shorts) {
    ASSERT_TRUE(Call("EchoShort", std::string(argument) + ", r")) << error_.message;
    EXPECT_EQ(Var("r"), expected) << argument;
  }
  const std::pair<const char*, double> longs[] = {
      {"3000000000", 2147483647}, {"-3000000000", -2147483648.0}, {"-1.9", -1}, {"KQ_WINDOW", 0}};
  for (const auto& [argument, expected] : longs) {
    ASSERT_TRUE(Call("EchoLong", std::string(argument) + ", r")) << error_.message;
    EXPECT_EQ(Var("r"), expected) << argument;
  }
  // An item passed by value is never written back.
  SetNumber("n", 7.5);
  ASSERT_TRUE(Call("EchoLong", "n, r"));
  EXPECT_EQ(Var("r"), 7);
  EXPECT_EQ(Var("n"), 7.5);
  // Before any conversion: NaN is 0 and the infinities are the ends.
  EXPECT_EQ(ClampToShort(NAN), 0);
  EXPECT_EQ(ClampToShort(INFINITY), 32767);
  EXPECT_EQ(ClampToShort(-INFINITY), -32768);
  EXPECT_EQ(ClampToLong(NAN), 0);
  EXPECT_EQ(ClampToLong(INFINITY), 2147483647);
  EXPECT_EQ(ClampToLong(-INFINITY), -2147483647 - 1);
}

TEST_F(DllCommandsTest, ArgumentsByAddressAreWrittenBack) {
  Open("SetLong42", "*L");
  Open("NegateShort", "*I");
  Open("HalveDouble", "*N");
  Open("MakeNaN", "*N");
  Open("MakeInfinite", "*N");
  struct Case {
    const char* function;
    double before;
    double after;
  };
  const Case cases[] = {
      {"SetLong42", 5, 42},    {"NegateShort", 5, -5}, {"NegateShort", 40000, -32767},
      {"HalveDouble", 5, 2.5}, {"MakeNaN", 5, 0},      {"MakeInfinite", 5, -DBL_MAX},
  };
  for (const Case& c : cases) {
    SetNumber("n", c.before);
    ASSERT_TRUE(Call(c.function, "n")) << c.function << ": " << error_.message;
    EXPECT_EQ(Var("n"), c.after) << c.function;
  }
  // A knowledge object takes the number too.
  SetNumber("Size", 3);
  ASSERT_TRUE(Call("SetLong42", "Size"));
  EXPECT_EQ(Var("Size"), 42);
  // A literal has nowhere to go.
  EXPECT_TRUE(Call("HalveDouble", "5"));
}

TEST_F(DllCommandsTest, TextItemsAreWrittenBackAndLiteralsAreNot) {
  Open("Upcase", "S");
  Open("TextLength", "S : L");
  Open("FillText", "S");
  SetText("s", "abc");
  ASSERT_TRUE(Call("Upcase", "s")) << error_.message;
  EXPECT_EQ(Text("s"), "ABC");
  SetText("t", "xyz");
  ASSERT_TRUE(Call("Upcase", "'t'"));
  EXPECT_EQ(Text("t"), "xyz");
  ASSERT_TRUE(Call("Upcase", "t + 'q'"));
  EXPECT_EQ(Text("t"), "xyz");

  ASSERT_TRUE(Call("TextLength", "'abcd', r"));
  EXPECT_EQ(Var("r"), 4);
  ASSERT_TRUE(Call("TextLength", "s, r"));
  EXPECT_EQ(Var("r"), 3);

  // Every text buffer has room for 65,536 bytes, an item's or a literal's;
  // the text read back ends at the guard.
  ASSERT_TRUE(Call("FillText", "s"));
  EXPECT_EQ(Text("s"), std::string(65536, 'x'));
  ASSERT_TRUE(Call("FillText", "''"));
  // An item's text longer than the buffer is cut to fit.
  SetText("s", std::string(70000, 'a'));
  ASSERT_TRUE(Call("TextLength", "s, r"));
  EXPECT_EQ(Var("r"), 65535);
}

TEST_F(DllCommandsTest, ResultsOfEveryType) {
  Open("AllOnes16", ": I");
  Open("HighAndAllOnes16", ": I");
  Open("DoubleAddress", ": *N");
  Open("ShortAddress", ": *I");
  Open("LongAddress", ": *L");
  Open("NaNAddress", ": *N");
  const std::pair<const char*, double> numbers[] = {
      {"AllOnes16", -1},    {"HighAndAllOnes16", -1},   {"DoubleAddress", 3.25},
      {"ShortAddress", -7}, {"LongAddress", 123456789}, {"NaNAddress", 0},
  };
  for (const auto& [function, expected] : numbers) {
    SetNumber("r", 99);
    ASSERT_TRUE(Call(function, "r")) << function << ": " << error_.message;
    EXPECT_EQ(Var("r"), expected) << function;
  }
  // A null address is 0 for every by-address result type.
  for (const char* type : {": *N", ": *I", ": *L"}) {
    Open("NullAddress", type);
    SetNumber("r", 99);
    ASSERT_TRUE(Call("NullAddress", "r")) << type;
    EXPECT_EQ(Var("r"), 0) << type;
    FreeDllFunction(kq(), FindDllFunction(kq(), "NullAddress"));
  }

  Open("Greeting", ": S");
  Open("NullText", ": S");
  Open("LongText", ": S");
  ASSERT_TRUE(Call("Greeting", "s"));
  EXPECT_EQ(Text("s"), "hello");
  ASSERT_TRUE(Call("NullText", "s"));
  EXPECT_EQ(Text("s"), "");
  ASSERT_TRUE(Call("LongText", "s"));
  EXPECT_EQ(Text("s"), std::string(65536, 'y'));

  // A list object selects the value the text names.
  Open("Blue", ": S");
  Open("Purple", ": S");
  ASSERT_TRUE(Call("Blue", "Car")) << error_.message;
  EXPECT_EQ(Text("Car"), "Blue");
  EXPECT_FALSE(Call("Purple", "Car"));
  EXPECT_EQ(error_.errorNumber, 198);
  EXPECT_NE(error_.message.find("Purple"), std::string::npos) << error_.message;
  EXPECT_EQ(Place(), "Car");
}

TEST_F(DllCommandsTest, EveryKindInOneCallInDeclarationOrder) {
  Open("Mixed", "I, L, *N, *I, *L, S : L");
  SetNumber("n", 10);
  SetNumber("d", 1.5);
  SetNumber("e", 9);
  SetText("t", "ab");
  ASSERT_TRUE(Call("Mixed", "3, 4, d, e, n, t, r")) << error_.message;
  EXPECT_EQ(Var("r"), 3004);
  EXPECT_EQ(Var("d"), 3);
  EXPECT_EQ(Var("e"), 10);
  EXPECT_EQ(Var("n"), 17);
  EXPECT_EQ(Text("t"), "ab!");
}

TEST_F(DllCommandsTest, CallErrorsLeaveItemsAndBuffersAlone) {
  Open("Subtract", "L, L : L");
  Open("Tick", "");
  Open("Calls", ": L");
  Open("SetLong42", "*L");
  Open("Upcase", "S");
  Open("Greeting", ": S");
  SetNumber("r", 99);
  SetNumber("n", 1);
  SetText("s", "abc");
  const Expect cases[] = {
      {"1, 2", 227, "2"},               // the result item is missing
      {"1", 227, "1"},                  //
      {"1, 2, nosuch", 199, "nosuch"},  // the result item names nothing
      {"1, 2, s", 201, "s"},            // a number into text
      {"1, s, r", 201, "s"},            // a text item for a number
      {"1, 2 +, r", 359, ""},           // the evaluator's error
  };
  for (const Expect& c : cases) {
    const bool ok = Call("Subtract", c.arguments);
    EXPECT_FALSE(ok) << c.arguments;
    EXPECT_EQ(error_.errorNumber, c.error) << c.arguments << ": " << error_.message;
    if (*c.place) {
      EXPECT_EQ(Place(), c.place) << c.arguments;
    }
    EXPECT_EQ(Var("r"), 99) << c.arguments;
  }
  EXPECT_FALSE(Call("SetLong42", "s"));
  EXPECT_EQ(error_.errorNumber, 201);
  EXPECT_FALSE(Call("Upcase", "n"));
  EXPECT_EQ(error_.errorNumber, 201);
  EXPECT_FALSE(Call("Greeting", "n"));
  EXPECT_EQ(error_.errorNumber, 201);
  EXPECT_EQ(Var("n"), 1);
  EXPECT_EQ(Text("s"), "abc");

  // A function of no parameters and no result takes no argument text.
  EXPECT_FALSE(Call("Tick", "1"));
  EXPECT_EQ(error_.errorNumber, 227);
  EXPECT_EQ(Place(), "1");
  ASSERT_TRUE(Call("Calls", "r"));
  const double before = Var("r");
  EXPECT_TRUE(Call("Tick", "  "));
  ASSERT_TRUE(Call("Calls", "r"));
  EXPECT_EQ(Var("r"), before + 1);
}

// ---- DLLCALL, DLLCLOSE, reset -------------------------------------------------

TEST_F(DllCommandsTest, CallAndCloseByName) {
  Open("Subtract", "L, L : L");
  ASSERT_TRUE(Run(DllCallCommand, "'subTRACT', 9, 2, r")) << error_.message;
  EXPECT_EQ(Var("r"), 7);
  Check(DllCallCommand, {"'Nope', 1", 228, "'Nope'"});
  Check(DllCallCommand, {"'Subtract'", 227, ""});
  Check(DllCloseCommand, {"'SUBTRACT' ", 0, ""});
  EXPECT_EQ(DeclarationCount(kq()), 0u);
  Check(DllCloseCommand, {"'Subtract'", 228, "'Subtract'"});
  Check(DllCallCommand, {"'Subtract', 9, 2, r", 228, "'Subtract'"});
}

TEST_F(DllCommandsTest, AResetFreesEveryDeclarationAndItsLibrary) {
  ASSERT_FALSE(LibraryIsLoaded());
  Open("Tick", "");
  Open("EchoShort", "I : L");
  EXPECT_TRUE(LibraryIsLoaded());
  ResetEngineModules(kq());
  EXPECT_EQ(DeclarationCount(kq()), 0u);
  EXPECT_FALSE(LibraryIsLoaded());

  // Dropping one declaration drops its own load only.
  Open("Tick", "");
  Open("EchoShort", "I : L");
  Check(DllCloseCommand, {"'Tick'", 0, ""});
  EXPECT_TRUE(LibraryIsLoaded());
  Check(DllCloseCommand, {"'EchoShort'", 0, ""});
  EXPECT_FALSE(LibraryIsLoaded());
}

TEST_F(DllCommandsTest, TheBackEndRefusesNamesItCannotHold) {
  tDllFunction& f = NewDllFunction(kq());
  f.libraryName = kLib + std::string(1, '\0') + "x";
  f.functionName = "Tick";
  EXPECT_FALSE(LoadDllFunction(f));
  f.libraryName = kLib;
  f.functionName = std::string("Tick\0x", 6);
  EXPECT_FALSE(LoadDllFunction(f));
  f.functionName = "Tick";
  EXPECT_TRUE(LoadDllFunction(f));
  // Freeing a record that is not in the list changes nothing.
  tDllFunction stranger;
  FreeDllFunction(kq(), &stranger);
  EXPECT_EQ(DeclarationCount(kq()), 1u);
}

}  // namespace
}  // namespace kq::commands
