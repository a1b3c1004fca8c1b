/*
 * Evaluates one text five ways (numeric, numeric with text operands, Boolean, string, list) and
 * compares the evaluators' answers with those of the reference evaluator. Run performs a single
 * evaluation and flattens everything it can observe into one line, so comparing two evaluations is
 * a plain string comparison. Evaluations share the language state of the instance, so Run resets
 * the random seed and the last string term before each. CompareExpressionEvaluators takes the
 * reference line first, then repeats the evaluation on two copies of the text, and for the numeric
 * and Boolean kinds also with a memo.
 */
#include "tests/support/expression_differential.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "server/kb/model/value_list.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/language_state.h"

namespace kq::testing {

namespace {

// kNumeric and kNumericText go to the same evaluator and differ only in the flag that Run passes
// for text operands.
enum class Kind { kNumeric, kNumericText, kBoolean, kString, kList };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNumeric:
      return "numeric";
    case Kind::kNumericText:
      return "numeric (text operands)";
    case Kind::kBoolean:
      return "boolean";
    case Kind::kString:
      return "string";
    default:
      return "list";
  }
}

// A place inside the text as an offset; one outside it (a called
// procedure's text) as it is.
std::string Place(const char* p, const char* text, size_t length) {
  // The end position counts as inside: in a text of 5 characters a pointer just past the last one
  // gives "5". A pointer outside is printed as an address, so two runs agree on it only if both
  // point to the very same place.
  if (!p) return "none";
  if (p >= text && p <= text + length) return std::to_string(p - text);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "outside %p", static_cast<const void*>(p));
  return buffer;
}

// The memo reaches only the numeric and Boolean evaluators; for strings and lists it is ignored.
std::string Run(Kind kind, bool reference, tKqinstance& kq, proclang::tProcContext& context,
                const char* text, size_t size, proclang::tExpressionMemo* memo = nullptr) {
  // RND draws from the engine's generator: both ways draw the same numbers.
  proclang::Language(kq).random.seed(7);
  // A marker, so that a term left by an earlier run cannot pass for one that this run set.
  proclang::Language(kq).stringResult = "(before)";
  // Held by pointer because it is made only for reference runs yet must last beyond the if, until
  // the evaluation is done.
  std::unique_ptr<proclang::ReferenceEvaluatorScope> scope;
  if (reference) scope = std::make_unique<proclang::ReferenceEvaluatorScope>();
  const uint16_t length = static_cast<uint16_t>(size);
  kb::tError error;
  std::string value;
  bool ok = false;
  try {
    switch (kind) {
      case Kind::kNumeric:
      case Kind::kNumericText: {
        // An unlikely start value: an evaluator that fails without touching the result then reads
        // differently from one that stores 0.
        double number = -12345.25;
        ok = proclang::EvaluateNumericExpression(kq, text, length, context, number,
                                                 kind == Kind::kNumericText, error, memo);
        char buffer[64];
        // 17 significant digits tell any two different finite doubles apart, so even a difference
        // in the last bit shows.
        std::snprintf(buffer, sizeof buffer, "%.17g", number);
        value = buffer;
        break;
      }
      case Kind::kBoolean: {
        bool flag = false;
        ok = proclang::EvaluateBooleanExpression(kq, text, length, context, flag, error, memo);
        value = flag ? "true" : "false";
        break;
      }
      case Kind::kString:
        value = "(unset)";
        ok = proclang::EvaluateStringExpression(kq, text, length, context, value, 65530, error);
        break;
      case Kind::kList: {
        kb::TValueList list;
        ok = proclang::EvaluateListExpression(kq, text, length, context, list, error);
        // Only the mode and the names of the entries, in their order, take part in the comparison.
        value = "mode " + std::to_string(list.mode) + ":";
        for (const kb::TValueListEntry& e : list.entries) value += " [" + e.name + "]";
        kb::FreeValueList(list);
        break;
      }
    }
  } catch (const std::exception& e) {
    // When an evaluator throws, ok is still false, so the line reads "failed threw: ..." and still
    // carries the error record and the last term.
    value = std::string("threw: ") + e.what();
  }
  return std::string(ok ? "ok " : "failed ") + value + " | error " +
         (error.isSet ? "set " : "clear ") + std::to_string(error.errorNumber) + "/" +
         std::to_string(error.errorCode) + " '" + error.message + "' at " +
         Place(error.errorStart, text, size) + ".." + Place(error.errorEnd, text, size) +
         " | term '" + proclang::Language(kq).stringResult + "'";
}

}  // namespace

std::string CompareExpressionEvaluators(tKqinstance& kq, proclang::tProcContext& context,
                                        std::string_view text) {
  // Run passes the length as 16 bits, and a longer text would be cut. Such a text is not evaluated
  // and gives the same empty answer as agreement.
  if (text.size() > 65535) return {};
  // Two copies at different addresses: the second evaluation from the parsed
  // form must place its errors in its own text.
  const std::unique_ptr<char[]> first(new char[text.size() + 1]);
  const std::unique_ptr<char[]> second(new char[text.size() + 1]);
  std::memcpy(first.get(), text.data(), text.size());
  std::memcpy(second.get(), text.data(), text.size());
  first[text.size()] = second[text.size()] = '\0';
  for (Kind kind :
       {Kind::kNumeric, Kind::kNumericText, Kind::kBoolean, Kind::kString, Kind::kList}) {
    // One reference run on the first copy serves both copies, since places within the text are
    // compared as offsets, not addresses.
    const std::string expected = Run(kind, true, kq, context, first.get(), text.size());
    for (const char* copy : {first.get(), second.get()}) {
      const std::string got = Run(kind, false, kq, context, copy, text.size());
      if (got != expected)
        return std::string(KindName(kind)) + " '" + std::string(text) +
               "'\n  by text: " + expected + "\n  parsed:  " + got;
    }
    if (kind == Kind::kString || kind == Kind::kList) continue;
    // As a parsed command evaluates it: with a memo, filled by the first
    // evaluation and answering the next, the text elsewhere.
    proclang::tExpressionMemo memo;
    // The memo is new for each kind. The third run returns to the first address after the memo has
    // been used with the second.
    for (const char* copy : {first.get(), second.get(), first.get()}) {
      const std::string got = Run(kind, false, kq, context, copy, text.size(), &memo);
      if (got != expected)
        return std::string(KindName(kind)) + " '" + std::string(text) +
               "'\n  by text: " + expected + "\n  with memo: " + got;
    }
  }
  return {};
}

}  // namespace kq::testing
