// Evaluating command-language expressions as the command runner does on
// every line: a numeric expression over item values and a string expression
// of literals and formatted item values, from their parsed forms and, as the
// reference beside them, by walking the text. Each benchmark runs one million
// evaluations; the report gives the time of one.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

namespace {

using namespace kq;

// The application and the item values that both expressions read. The member order matters: app is
// constructed before the constructor body uses it, and the context must be initialized before the
// first Set or Ref, since names are resolved in it.
struct Setup {
  testing::LoadedApplication app{testing::ValueApplication()};
  proclang::tProcContext context;

  Setup() {
    proclang::InitProcContext(context, kb::TItemId{});
    Set("Size", 12.5);
    Set("Grid[2,1]", 4);
    kb::TItemRef car = Ref("Car");
    kb::SetUSCValue(app.kq(), car, "Blue", 0, true, nullptr);
  }
  kb::TItemRef Ref(const std::string& name) {
    kb::TItemRef ref;
    proclang::ResolveItemName(app.kq(), name.data(), static_cast<uint16_t>(name.size()), context,
                              ref);
    return ref;
  }
  void Set(const std::string& name, double v) {
    kb::SetNumericValue(app.kq(), Ref(name), true, false, v);
  }
};

// Built on the first call and then kept for all benchmarks in the process. Callers fetch it ahead
// of their timing loops, so loading the application is never part of a measured evaluation.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void TimeNumeric(benchmark::State& state, bool byText) {
  Setup& s = Shared();
  // With Size at 12.5 and Grid[2,1] at 4, the bracket gives 29 and the division 7.25, before the
  // squared ROUND is subtracted.
  const std::string text = "(Size * 2 + Grid[2,1]) / 4 - ROUND(Size) ^ 2";
  kb::tError error;
  // The scope is held by a pointer so that it can be created conditionally and still last through
  // the loop; a local inside the if would be destroyed before the first evaluation.
  std::unique_ptr<proclang::ReferenceEvaluatorScope> reference;
  if (byText) reference = std::make_unique<proclang::ReferenceEvaluatorScope>();
  for (auto _ : state) {
    double value = 0;
    if (!proclang::EvaluateNumericExpression(s.app.kq(), text.data(),
                                             static_cast<uint16_t>(text.size()), s.context, value,
                                             false, error))
      state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(value);
  }
}

void BM_NumericExpression(benchmark::State& state) {
  TimeNumeric(state, false);
}
// A fixed count replaces the library's own search for one, so the parsed form and the text form
// are timed over the same number of evaluations.
BENCHMARK(BM_NumericExpression)->Iterations(1000000)->Unit(benchmark::kNanosecond);

void BM_NumericExpressionByText(benchmark::State& state) {
  TimeNumeric(state, true);
}
BENCHMARK(BM_NumericExpressionByText)->Iterations(1000000)->Unit(benchmark::kNanosecond);

void TimeString(benchmark::State& state, bool byText) {
  Setup& s = Shared();
  const std::string text = "'Size: ' + Size:8:2 + ' for the ' & Car + ' car' + #33";
  kb::tError error;
  // Declared outside the loop so that its storage can be reused from one evaluation to the next.
  std::string result;
  std::unique_ptr<proclang::ReferenceEvaluatorScope> reference;
  if (byText) reference = std::make_unique<proclang::ReferenceEvaluatorScope>();
  for (auto _ : state) {
    if (!proclang::EvaluateStringExpression(s.app.kq(), text.data(),
                                            static_cast<uint16_t>(text.size()), s.context, result,
                                            65530, error))
      state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(result.data());
  }
}

void BM_StringExpression(benchmark::State& state) {
  TimeString(state, false);
}
BENCHMARK(BM_StringExpression)->Iterations(1000000)->Unit(benchmark::kNanosecond);

void BM_StringExpressionByText(benchmark::State& state) {
  // The same expression and items as above; only the evaluator scope differs.
  TimeString(state, true);
}
BENCHMARK(BM_StringExpressionByText)->Iterations(1000000)->Unit(benchmark::kNanosecond);

}  // namespace
