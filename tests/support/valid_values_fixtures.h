// Small applications for the valid-value computation, written by our writers,
// each with the answers to give before computing, the goal items to compute
// and the invalid values that must then be marked. The same table serves the
// literal reference computation and the engine's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "tests/support/app_writer.h"
#include "tests/support/config_generator.h"

namespace kq::testing {

// One answer: value ids for a list object (several for a multi-select), or a
// number for a numeric object.
struct FixtureAnswer {
  int32_t item = 0;
  std::vector<int32_t> ids;
  bool numeric = false;
  double number = 0;
};

// The invalid marks an item must carry afterwards: value ids of a list or
// boolean object (as the runtime value holds them), {0} for a numeric object
// whose value is marked invalid.
struct FixtureInvalids {
  int32_t item = 0;
  std::vector<int32_t> ids;
};

struct ValidValuesFixture {
  std::string name;
  AppFileWriter app;
  std::vector<FixtureAnswer> answers;
  std::vector<int32_t> goals;  // computed together, as an item list
  std::vector<FixtureInvalids> expected;
  // The items of the first group's cache, in order (B of each); empty: not
  // checked.
  std::vector<int32_t> cacheItems;
  // Passes of the first group; 0: not checked.
  size_t passes = 0;
};

// The bicycle's wheel size from its type by a decision tree: `step` 0 nothing
// known, 1 the type Mountain known, 2 Mountain and 28 inch both known.
ValidValuesFixture WheelSizeFixture(int step);
// A case table with a multi-value row and a don't-care row: the frame value
// 1 ruled out by a procedure must not kill the rows naming it beside others,
// and a null number cell matches a known number (`sizeKnown`).
ValidValuesFixture CaseTableFixture(bool sizeKnown);
// A Basic-like constraint procedure forbidding Red with Carbon, beside a
// known multi-select it also names, which keeps its selection.
ValidValuesFixture ProcedureFixture();
// A two-valued list object with one invalid outcome, whose tree rules out
// Red, stays out of the cache; a boolean one with case rows stays in.
ValidValuesFixture PureConstraintFixture(bool boolean);
// Objects O1 (tree on Size, then Colour) and O2 (tree on Colour, then
// Weight); O1 answered V1. With O2 one-way, Weight is outside the group and
// O2's node on it follows both branches without raising.
ValidValuesFixture OneWayNetworkFixture(bool o2OneWay);
// A value-list branch with the comparison "<>": Finish is Gloss unless the
// colour is Red. `step` 0: Finish answered Matt; 1: Colour answered Blue.
ValidValuesFixture NotEqualBranchFixture(int step);
// A procedure that never succeeds over three attributes of 30 values: the
// run budget ends the search, and what it did not decide stays valid.
ValidValuesFixture RunBudgetFixture();

// Every fixture above, in the order of the table.
std::vector<ValidValuesFixture> AllValidValuesFixtures();

void ApplyFixtureAnswers(tKqinstance& kq, const std::vector<FixtureAnswer>& answers);
// One answer of a generated configurator: its value selected (added alone to
// a multi-select). Raises std::logic_error when the attribute is missing.
void ApplyConfigAnswer(tKqinstance& kq, const ConfiguratorModel& model, const ConfigAnswer& answer);
// The invalid marks of an item's runtime value, as value ids ({0}: a number).
std::vector<int32_t> InvalidValueIds(tKqinstance& kq, int32_t item);

}  // namespace kq::testing
