// The evaluators run expressions from parsed forms kept by text; the text
// walkers stay as the reference. Every expression the test suites' command
// procedures hold, and the fuzz inputs kept as regressions, must give the same
// result, error and error place both ways.
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <set>
#include <sstream>

#include "server/kb/values/local_variables.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "tests/proclang/expression_test_support.h"
#include "tests/support/expression_differential.h"

namespace kq::proclang::testing {
namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
  std::ifstream cache(std::string(KQ_TEST_BINARY_DIR) + "/CMakeCache.txt");
  std::string line;
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  while (std::getline(cache, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The string literals of a C++ source, adjacent ones joined, escapes read.
std::vector<std::string> StringLiterals(const std::string& source) {
  std::vector<std::string> literals;
  std::string current;
  bool joining = false;
  size_t i = 0;
  const size_t n = source.size();
  auto flush = [&] {
    if (joining) literals.push_back(current);
    current.clear();
    joining = false;
  };
  while (i < n) {
    const char c = source[i];
    if (c == '/' && i + 1 < n && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      i = source.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == '\'') {
      // A character literal (or a digit separator, which skips one digit).
      i += 1;
      while (i < n && source[i] != '\'' && source[i] != '\n') i += source[i] == '\\' ? 2 : 1;
      ++i;
      flush();
    } else if (c == 'R' && i + 2 < n && source[i + 1] == '"') {
      const size_t open = source.find('(', i);
      if (open == std::string::npos) break;
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const size_t end = source.find(close, open);
      if (end == std::string::npos) break;
      current += source.substr(open + 1, end - open - 1);
      joining = true;
      i = end + close.size();
    } else if (c == '"') {
      ++i;
      while (i < n && source[i] != '"') {
        if (source[i] == '\\' && i + 1 < n) {
          const char e = source[i + 1];
          i += 2;
          switch (e) {
            case 'n':
              current += '\n';
              break;
            case 'r':
              current += '\r';
              break;
            case 't':
              current += '\t';
              break;
            case 'x': {
              int value = 0;
              while (i < n && std::isxdigit(static_cast<unsigned char>(source[i])))
                value = value * 16 + std::stoi(std::string(1, source[i++]), nullptr, 16);
              current += static_cast<char>(value);
              break;
            }
            default:
              if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int k = 0; k < 2 && i < n && source[i] >= '0' && source[i] <= '7'; ++k)
                  value = value * 8 + (source[i++] - '0');
                current += static_cast<char>(value);
              } else {
                current += e;
              }
          }
        } else {
          current += source[i++];
        }
      }
      ++i;
      joining = true;
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) flush();
      ++i;
    }
  }
  flush();
  return literals;
}

// A literal as an expression, and the argument texts of the commands a
// literal procedure holds: all after the keyword, and both sides of the
// first "=" and of the first ",".
void AddExpressions(const std::string& literal, std::set<std::string>& out) {
  if (literal.size() > 2000) return;
  out.insert(literal);
  size_t at = 0;
  while ((at = literal.find('@', at)) != std::string::npos) {
    ++at;
    size_t end = literal.find_first_of("\r\n", at);
    if (end == std::string::npos) end = literal.size();
    const std::string command = literal.substr(at, end - at);
    const size_t blank = command.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    const std::string argument = command.substr(blank + 1);
    out.insert(argument);
    for (const char split : {'=', ','}) {
      const size_t k = argument.find(split);
      if (k == std::string::npos) continue;
      out.insert(argument.substr(0, k));
      out.insert(argument.substr(k + 1));
    }
  }
}

class ExpressionTreeTest : public ExpressionTest {
 protected:
  void SetUp() override {
    ExpressionTest::SetUp();
    // Values and variables of every kind the expressions name.
    SetNumber("Size", 12.5);
    Select("Car", "Blue");
    Declare("i", kb::kVarNumber)->number = 7;
    Declare("x", kb::kVarNumber)->number = 2.5;
    kb::SetStringVariable(*Declare("t", kb::kVarText), "12");
    kb::SetBooleanVariable(*Declare("b", kb::kVarBoolean), true);
    Declare("o", kb::kVarVariant);
    Declare("N", kb::kVarNumber)->number = -3;
  }

  void ExpectSameBothWays(const std::string& text) {
    const std::string difference = kq::testing::CompareExpressionEvaluators(kq(), context_, text);
    EXPECT_TRUE(difference.empty()) << difference;
  }
};

TEST_F(ExpressionTreeTest, EdgeCasesGiveTheSameBothWays) {
  const char* const cases[] = {
      // numbers and levels
      "1 - 2 - 3",
      "2 ^ 3 ^ 2",
      "8 / 2 / 2",
      "-5 + 2",
      "(4)",
      "((4))",
      "((1 + 2) * 3)",
      "3 - -2",
      "2 * -3",
      "2 * -3 + 1",
      "2 * (-3) + 1",
      "1 / 0",
      "1 / 0 * 2",
      "10 ^ 400",
      "10 ^ 400 + 1",
      "1e308 * 10",
      "1e400",
      ".5 + 1.",
      "0x1F + 1",
      "0xFFFFFFFF",
      "'1/2/2020' + 1",
      "",
      "   ",
      "+",
      "-",
      "1 +",
      "* 2",
      "(",
      ")",
      "(1",
      "1)",
      "()",
      "( )",
      "1 2",
      "1 + + 2",
      // names: variables, items, SELF, unknown, too long, computed
      "i",
      " i ",
      "i + i * x",
      "x / 3 > 0",
      "N ^ 2",
      "t + 1",
      "b",
      "o",
      "o.Name",
      "Size * i",
      "Size",
      "SELF",
      "self + 1",
      "Car",
      "Unknown + 1",
      "i[1]",
      "i.x",
      "!i",
      "!('Si' + 'ze')",
      "abcdefghijabcdefghijabcdefghijabcdefghijX",
      "Grid[2,1] + Grid[i - 6, 1]",
      "Grid[1,]",
      // functions
      "ROUND(Size) ^ 2",
      "SQRT(-1)",
      "LN(0)",
      "EXP(89)",
      "EXP(88)",
      "RND(10) + RND(10)",
      "ENCODEDATE(1, 2, 5)",
      "ENCODEDATE(31, 2, 2024)",
      "RGB(255, 0, 256)",
      "LENGTH('abc') + i",
      "Twice(i) + 1",
      "Twice(Twice(2))",
      "Plain(2)",
      "Fails(1) + 1",
      "Liar(1)",
      "IsBig(i)",
      "IsBig(20) = TRUE",
      "Shifty(3)",
      "ROLLUP(Build, Price, Qty)",
      "ROLLUP(Bike, Price)",
      // comparisons and connectives
      "0.1 + 0.2 = 0.3",
      "i = 7",
      "i <> 7",
      "i <= x",
      "i >= x",
      "i < x",
      "i > x",
      "i =",
      "= i",
      "'a' = 'a'",
      "'a' < 'b'",
      "Car = 'Blue'",
      "b = TRUE",
      "b < TRUE",
      "TRUE",
      "(i = 7) AND (x = 2.5)",
      "i = 1 AND x = 2",
      "NOT (b)",
      "NOTb",
      "(b) OR (b) AND (b)",
      "(b) ORDER (b)",
      "(b) OR",
      "'A' IN Kit",
      "Extras IN Kit",
      "1 = Unknown",
      "Unknown = 1",
      "Twice(i) > IsBig(i)",
      "(1/0) = 1",
      "1 = (1/0)",
      "x / 3 > 0 = 1",
      "i=i",
      "i==i",
      // straight-line code of numbers and number variables, and each way it
      // hands back to the walk
      "i * 2 + 1",
      "-i + 2 * -x - 1",
      "i - -x ^ 2",
      "i / (i - 7)",
      "i / (i - 7) + 1 > 0",
      "1 > i / (7 - i)",
      "i * 1e308 * 10",
      "x ^ 1000 < 1",
      "i * t + 1",
      "i * Size - x",
      "i * b",
      "i * Unknown",
      "(i + x) * (i - x) / (N + 10) >= i ^ 2 - x ^ 2 - 1",
      // strings and lists
      "'a' + 'b' & 'c'",
      "2 + 3",
      "(2 + 3)",
      "'Size: ' + Size:8:2 + ' for the ' & Car + #33",
      "'a' + Unknown + 'c'",
      "& 'a'",
      "'a' &",
      "['a', 'b', 'a']",
      "[]",
      "Kit + ['x']",
      "Kit - ['A'] * Kit",
      "Greet('you') + '!'",
      "{i}",
      "i:5:1 + ' '",
  };
  for (const char* text : cases) ExpectSameBothWays(text);
}

TEST_F(ExpressionTreeTest, DeepNestingFailsTheSameBothWays) {
  for (int depth : {60, 66, 67, 68, 70, 100, 150, 210, 250}) {
    const std::string open(static_cast<size_t>(depth), '(');
    const std::string close(static_cast<size_t>(depth), ')');
    ExpectSameBothWays(open + "1 + i" + close);
    ExpectSameBothWays(open + "i = 1" + close);
    std::string chain = "1";
    for (int k = 0; k < depth; ++k) chain = "(" + chain + " + 1) * 2";
    ExpectSameBothWays(chain);
  }
}

// Every string literal of the test sources and every kept fuzz input, with
// the commands' argument texts taken apart.
TEST_F(ExpressionTreeTest, TestSuiteAndFuzzExpressionsGiveTheSameBothWays) {
  const fs::path source = SourceDir();
  ASSERT_FALSE(source.empty());
  std::set<std::string> expressions;
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source / "tests")) {
    if (!entry.is_regular_file()) continue;
    const fs::path& path = entry.path();
    const std::string ext = path.extension().string();
    if (path.parent_path().parent_path().filename() == "regressions") {
      expressions.insert(ReadFile(path));
      ++files;
    } else if (ext == ".cpp" || ext == ".h" || ext == ".cc") {
      for (const std::string& literal : StringLiterals(ReadFile(path)))
        AddExpressions(literal, expressions);
      ++files;
    }
  }
  ASSERT_GT(files, 100u);
  ASSERT_GT(expressions.size(), 5000u);
  size_t differences = 0;
  for (const std::string& text : expressions) {
    const std::string difference = kq::testing::CompareExpressionEvaluators(kq(), context_, text);
    if (!difference.empty() && ++differences <= 20) ADD_FAILURE() << difference;
  }
  EXPECT_EQ(differences, 0u) << "of " << expressions.size() << " expressions";
}

// A parsed name remembers the variable it found; a new list (a new run, even
// in memory the last one used), a variable declared in front of it, or one of
// another type must each be looked up again.
TEST_F(ExpressionTreeTest, RememberedVariablesFollowTheList) {
  const std::string text = "k * 2";
  auto evaluate = [&](kb::tVariableList list, double& value) {
    context_.variables = list;
    kb::tError error;
    return EvaluateNumericExpression(kq(), text.data(), static_cast<uint16_t>(text.size()),
                                     context_, value, false, error);
  };
  double value = 0;
  for (int round = 1; round <= 3; ++round) {
    kb::tVariableList list = kb::NewVariableList();
    kb::AddVariable(list, "k", kb::kVarNumber);
    kb::tLocalVariable* k = nullptr;
    ASSERT_TRUE(kb::FindVariable(list, "k", k));
    k->number = round;
    ASSERT_TRUE(evaluate(list, value));
    EXPECT_EQ(value, 2 * round);
    kb::AddVariable(list, "other", kb::kVarNumber);
    k->number = 10 * round;
    ASSERT_TRUE(evaluate(list, value));
    EXPECT_EQ(value, 20 * round);
    kb::FreeVariableList(kq(), list);
  }
  kb::tVariableList texts = kb::NewVariableList();
  kb::AddVariable(texts, "k", kb::kVarText);
  EXPECT_FALSE(evaluate(texts, value));
  kb::FreeVariableList(kq(), texts);
  EXPECT_FALSE(evaluate(nullptr, value));
  context_.variables = variables_;
}

// A memo answers while the cache holds its tree; once the cache lets go of
// its trees (more texts than it keeps) the tree is found anew, never read
// after it is gone. A memo of one evaluator handed to another is not taken.
TEST_F(ExpressionTreeTest, MemosFollowTheCache) {
  const std::string text = "i * 2 + x";
  tExpressionMemo memo;
  auto evaluate = [&](double& value) {
    kb::tError error;
    return EvaluateNumericExpression(kq(), text.data(), static_cast<uint16_t>(text.size()),
                                     context_, value, false, error, &memo);
  };
  double value = 0;
  ASSERT_TRUE(evaluate(value));
  EXPECT_EQ(value, 16.5);
  const ExpressionTree* kept = memo.tree;
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(evaluate(value));
  EXPECT_EQ(memo.tree, kept);
  for (int k = 0; k < 5000; ++k) {
    const std::string other = std::to_string(k) + " + i";
    kb::tError error;
    double ignored = 0;
    EvaluateNumericExpression(kq(), other.data(), static_cast<uint16_t>(other.size()), context_,
                              ignored, false, error);
  }
  value = 0;
  ASSERT_TRUE(evaluate(value));
  EXPECT_EQ(value, 16.5);
  bool flag = false;
  kb::tError error;
  const std::string condition = "i = 7";
  ASSERT_TRUE(EvaluateBooleanExpression(kq(), condition.data(),
                                        static_cast<uint16_t>(condition.size()), context_, flag,
                                        error, &memo));
  EXPECT_TRUE(flag);
}

// A memo keeps the parsed form's flat code and a command runs it without
// entering the evaluator. It must answer only where the evaluator's parsed
// form answers the same way: near the nesting limit, with names resolved as
// deep as they may go, with a name that is no number variable, a division by
// zero or an overflow it hands back, and the result, error and place stay the
// walk's.
TEST_F(ExpressionTreeTest, MemoFlatCodeHandsBackWhatItCannotAnswer) {
  const char* const texts[] = {
      "i * 2 + 1",   "(i + 1) * (x - 2) / 3", "((((i))))", "x / 3 > 0",   "(i + 1) * 2 <> 16",
      "i / (x - x)", "10 ^ (i * 100)",        "N ^ 0.5",   "t + 1",       "b > 0",
      "i > t",       "Unknown + 1",           "i < Size",  "-i + 1 >= N", "1 - 2 - 3 = -4",
  };
  struct Setting {
    int nesting;
    int nameNesting;
  };
  const Setting settings[] = {{0, 0},   {150, 0}, {194, 0}, {195, 0}, {196, 0}, {197, 0},
                              {198, 0}, {199, 0}, {200, 0}, {201, 0}, {0, 31},  {0, 32}};
  for (const Setting& setting : settings) {
    for (const char* text : texts) {
      kq::proclang::detail::tExpressionNesting = setting.nesting;
      kq::proclang::detail::tNameNesting = setting.nameNesting;
      const std::string difference = kq::testing::CompareExpressionEvaluators(kq(), context_, text);
      kq::proclang::detail::tExpressionNesting = 0;
      kq::proclang::detail::tNameNesting = 0;
      EXPECT_TRUE(difference.empty()) << "nesting " << setting.nesting << ", names "
                                      << setting.nameNesting << ": " << difference;
    }
  }
}

// The flat code outlives the lists it has read: a new run's list, a variable
// declared in front of the one it read, or the name turned into a text
// variable is looked up again, and the memo then answers as the walk does.
TEST_F(ExpressionTreeTest, MemoFlatCodeFollowsTheRunsVariables) {
  const std::string text = "k * 2 + 1";
  const std::string condition = "k * 2 > 9";
  tExpressionMemo numberMemo, conditionMemo;
  struct Answer {
    bool ok;
    double number;
    bool flag;
    int32_t error;
    bool operator==(const Answer&) const = default;
  };
  auto withMemo = [&]() {
    Answer a{};
    kb::tError error;
    a.ok = EvaluateNumericExpression(kq(), text.data(), static_cast<uint16_t>(text.size()),
                                     context_, a.number, false, error, &numberMemo);
    kb::tError conditionError;
    a.ok =
        EvaluateBooleanExpression(kq(), condition.data(), static_cast<uint16_t>(condition.size()),
                                  context_, a.flag, conditionError, &conditionMemo) &&
        a.ok;
    a.error = error.errorNumber * 1000 + conditionError.errorNumber;
    return a;
  };
  auto byText = [&]() {
    Answer a{};
    kb::tError error;
    a.ok = EvaluateNumericExpressionByText(kq(), text.data(), static_cast<uint16_t>(text.size()),
                                           context_, a.number, false, error);
    kb::tError conditionError;
    a.ok = EvaluateBooleanExpressionByText(kq(), condition.data(),
                                           static_cast<uint16_t>(condition.size()), context_,
                                           a.flag, conditionError) &&
           a.ok;
    a.error = error.errorNumber * 1000 + conditionError.errorNumber;
    return a;
  };
  struct Round {
    const char* front;  // declared in front of k, or null
    uint8_t type;
    double number;
  };
  const Round rounds[] = {{nullptr, kb::kVarNumber, 4},     {nullptr, kb::kVarNumber, 5},
                          {"other", kb::kVarNumber, 6},     {nullptr, kb::kVarText, 0},
                          {"k2", kb::kVarNumber, 3},        {nullptr, kb::kVarBoolean, 0},
                          {nullptr, kb::kVarNumber, -1e308}};
  for (const Round& round : rounds) {
    kb::tVariableList list = kb::NewVariableList();
    kb::AddVariable(list, "k", round.type);
    if (round.front) kb::AddVariable(list, round.front, kb::kVarNumber);
    kb::tLocalVariable* k = nullptr;
    ASSERT_TRUE(kb::FindVariable(list, "k", k));
    if (round.type == kb::kVarNumber) k->number = round.number;
    if (round.type == kb::kVarText) kb::SetStringVariable(*k, "7");
    context_.variables = list;
    for (int pass = 0; pass < 3; ++pass) {
      const Answer expected = byText(), got = withMemo();
      EXPECT_EQ(got, expected) << "k type " << int(round.type) << " " << round.number << ", pass "
                               << pass << ": " << got.ok << " " << got.number << " " << got.flag
                               << " " << got.error << " against " << expected.ok << " "
                               << expected.number << " " << expected.flag << " " << expected.error;
    }
    if (round.type == kb::kVarNumber) {
      k->number += 10;  // written between two runs of the flat code
      EXPECT_EQ(withMemo(), byText());
    }
    context_.variables = variables_;
    kb::FreeVariableList(kq(), list);
  }
  EXPECT_NE(numberMemo.flat, nullptr);
  EXPECT_NE(conditionMemo.flat, nullptr);
}

double RoundTo9ByText(double value) {
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
  double back = value;
  std::from_chars(buffer, end, back);
  return back;
}

TEST(RoundTo9Test, MatchesWritingAndReadingNineDecimals) {
  std::mt19937_64 random(45);
  std::vector<double> values = {
      0.0,          -0.0,         0.1 + 0.2,         1.0 / 3, -2.0 / 3,  1e-10,      -1e-10,
      5e-10,        0.0009765625, -0.0009765625,     7.9e6,   8e6 + 0.1, 1e15 + 0.5, 123456.5,
      4.9999999995, 1e-300,       7999999.9999999995};
  for (int k = 0; k < 200000; ++k) {
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-12, 9)(random));
    const double v = std::uniform_real_distribution<double>(-1, 1)(random) * magnitude;
    values.push_back(v);
    values.push_back(std::nearbyint(v * 1e9) / 1e9);  // near the nine-decimal grid
    values.push_back((std::nearbyint(v * 2e9) + 1) / 2e9);
  }
  for (double v : values) {
    const double expected = RoundTo9ByText(v), got = RoundTo9(v);
    ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << v;
  }
}

// A comparison rounds both sides to nine decimals; numbers far enough apart
// are compared as they are. Every comparison must come out as it does on the
// sides written with nine decimals and read back: pairs on both sides of the
// distance where rounding stops mattering, around halves of the ninth
// decimal, signed zeros, whole numbers, huge, tiny and non-finite ones.
TEST(RoundTo9Test, ComparisonsOfFarApartNumbersNeedNoRounding) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> bases = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5e-9,
                                     -0.5e-9,
                                     1.0000000005,
                                     -1.0000000005,
                                     2.5e-9,
                                     123456.0000000015,
                                     7999999.9999999995,
                                     8e6 + 0.1,
                                     1e15 + 0.5,
                                     9007199254740991.0,
                                     9007199254740992.0,
                                     1e300,
                                     -1e300,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::lowest(),
                                     1e-300,
                                     std::numeric_limits<double>::denorm_min(),
                                     1.0 / 3,
                                     -2.0 / 3,
                                     inf,
                                     -inf,
                                     std::nan("")};
  std::vector<std::pair<double, double>> pairs;
  for (double a : bases) {
    for (double b : bases) pairs.emplace_back(a, b);
    for (int k = -12; k <= 12; ++k) {
      const double b = a + k * 0.5e-9;
      pairs.emplace_back(a, b);
      pairs.emplace_back(a, std::nextafter(b, inf));
      pairs.emplace_back(a, std::nextafter(b, -inf));
    }
  }
  std::mt19937_64 random(81);
  for (int k = 0; k < 200000; ++k) {
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-12, 9)(random));
    double a = std::uniform_real_distribution<double>(-1, 1)(random) * magnitude;
    if (k % 3 == 1) a = std::nearbyint(a * 2e9) / 2e9;  // on a half of the ninth decimal
    const double distance = std::uniform_real_distribution<double>(-6e-9, 6e-9)(random);
    pairs.emplace_back(a, a + distance);
    pairs.emplace_back(a + distance, a);
  }
  const auto check = [](double a, double b, auto compare, const char* name) {
    const bool expected = compare(RoundTo9ByText(a), RoundTo9ByText(b));
    ASSERT_EQ(CompareRoundedTo9(a, b, compare), expected)
        << std::setprecision(17) << a << " " << name << " " << b;
  };
  for (const auto& [a, b] : pairs) {
    check(a, b, std::less<double>(), "<");
    check(a, b, std::less_equal<double>(), "<=");
    check(a, b, std::equal_to<double>(), "=");
    check(a, b, std::greater_equal<double>(), ">=");
    check(a, b, std::greater<double>(), ">");
    check(a, b, std::not_equal_to<double>(), "<>");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kq::proclang::testing
