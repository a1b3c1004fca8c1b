/*
 * Builds small knowledge-base applications, each with its answers, its goals and the value ids
 * that must end up marked invalid, and supplies the steps around the computation. A test gives the
 * answers with ApplyFixtureAnswers, has the valid values computed, then compares InvalidValueIds
 * with the expected ids of each item. Answers and expectations both speak in value ids, so
 * reordering the values of an object changes what a fixture means. Item ids are local to one
 * fixture: 21 and 22 occur in two of them for different objects.
 */
#include "tests/support/valid_values_fixtures.h"

#include <algorithm>
#include <stdexcept>

#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"

namespace kq::testing {
namespace {

// The first two are values of kPropKnowledgeMode, the third one of kPropConstraintMode; that two
// of them are 2 is a coincidence.
constexpr int32_t kKnowledgeTree = 1;
constexpr int32_t kKnowledgeCases = 2;
constexpr int32_t kConstraintKnowledge = 2;

// Ids count from 1 in list order, so {"Red", "Blue"} makes Red 1 and Blue 2. The fixtures write
// these ids as bare numbers in their answers, branches and expectations.
kb::TUSCObject NamedList(const std::string& name, const std::vector<std::string>& values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  int32_t id = 1;
  for (const std::string& v : values) kb::AddUSCValue(obj, v, id++);
  return obj;
}

void MakeTreeKnowledge(kb::TUSCObject& obj) {
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, kKnowledgeTree);
  SetObjectEnum(obj, kb::kPropConstraintMode, kConstraintKnowledge);
}

void MakeCaseKnowledge(kb::TUSCObject& obj) {
  SetObjectBool(obj, kb::kPropHasCases, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, kKnowledgeCases);
  SetObjectEnum(obj, kb::kPropConstraintMode, kConstraintKnowledge);
}

// A Basic-like constraint procedure with its own source.
void AddProcedure(ApplicationWriter& app, int32_t id, const std::string& name,
                  const std::vector<int32_t>& items, const std::string& source) {
  kb::tCommands p;
  p.name = name;
  p.kind = kb::kProcedureBasic;
  p.constraintFlag = 1;
  for (int32_t item : items) p.constraintItems.push_back({0, item, 0});
  p.source = source;
  app.AddBlock(id, kb::kBlockProcedure, p.name, ProcedureBytes(p), 4);
}

// Marks value number n as an outcome that counts as invalid. The property must exist for this kind
// of object, otherwise std::logic_error is raised while the fixture is being built.
void SetInvalidOutcome(kb::TUSCObject& obj, int32_t n) {
  kb::TUSCProperty* p = kb::FindUSCValueProperty(obj, kb::kPropInvalidOutcome);
  if (!p) throw std::logic_error("object without InvalidOutcome");
  kb::SetUSCBool(kb::GetUSCValueRecord(obj, n), *p, true);
}

// A cell that names values must have isNull cleared; a default-constructed cell stays null and
// serves as the don't-care cell of a case row.
kb::TCaseValueCell Ids(std::vector<int32_t> ids) {
  kb::TCaseValueCell cell;
  cell.isNull = false;
  cell.ids = std::move(ids);
  return cell;
}

}  // namespace

ValidValuesFixture WheelSizeFixture(int step) {
  enum : int32_t { kBikeType = 21, kWheelSize = 22 };
  ValidValuesFixture f;
  f.name = "WheelSize step " + std::to_string(step);
  ApplicationWriter app;
  for (ExampleObject& e : ExampleObjects()) {
    if (e.id != kBikeType && e.id != kWheelSize) continue;
    // Only the copy written into this application gets the constraint mode, so that the tree also
    // restricts the bike type from a known wheel size.
    if (e.id == kWheelSize) SetObjectEnum(e.object, kb::kPropConstraintMode, kConstraintKnowledge);
    app.AddBlock(e.id, kb::kBlockObject, e.name, ObjectRecordBytes(e.object), e.subKind);
  }
  f.app = app.Build();
  f.goals = {kWheelSize};
  f.cacheItems = {kWheelSize, kBikeType};
  f.passes = 1;
  // The steps add up: step 2 gives both answers, Mountain first and then the wheel size.
  if (step >= 1) f.answers.push_back({kBikeType, {2}});   // Mountain
  if (step >= 2) f.answers.push_back({kWheelSize, {2}});  // 28 inch
  switch (step) {
    case 0:
      f.expected = {{kWheelSize, {}}, {kBikeType, {}}};
      break;
    case 1:
      // A mountain bike has 26 inch wheels; the type itself stays free.
      f.expected = {{kWheelSize, {2}}, {kBikeType, {}}};
      break;
    default:
      // Each seen from the other's answer.
      f.expected = {{kWheelSize, {2}}, {kBikeType, {2}}};
      break;
  }
  return f;
}

ValidValuesFixture CaseTableFixture(bool sizeKnown) {
  enum : int32_t { kCased = 61, kFrame = 62, kSize = 63, kNoV1 = 64 };
  ValidValuesFixture f;
  f.name = sizeKnown ? "case table, size known" : "case table, size unknown";
  ApplicationWriter app;
  kb::TUSCObject cased = NewObject("Cased", kb::kValueList, true);
  kb::AddUSCValue(cased, "V1", 1);
  kb::AddUSCValue(cased, "V2", 2);
  // Column 1 holds the object's own value, so the added conditions are columns 2 (Frame) and 3
  // (Size), the numbers the cell writes below use.
  kb::AddCaseColumn(cased, {0, kFrame, 0}, kb::kValueList, 0);
  kb::AddCaseColumn(cased, {0, kSize, 0}, kb::kValueNumeric, 0);
  // Row 1: frame 1 or 2 and size 10 give V1; row 2: anything gives V2.
  int32_t r = kb::AddCaseRow(cased);
  kb::WriteCaseCellValues(cased, 1, r, Ids({1}), false);
  kb::WriteCaseCellValues(cased, 2, r, Ids({1, 2}), false);
  kb::TCaseNumberCell ten;
  ten.isNull = false;
  ten.compareKind = kb::kCompareEqual;
  ten.first = 10;
  kb::WriteCaseCellNumber(cased, 3, r, ten, false);
  r = kb::AddCaseRow(cased);
  kb::WriteCaseCellValues(cased, 1, r, Ids({2}), false);
  // Null cells in both condition columns make this row match any frame and any size, so V2 can
  // always be reached.
  kb::WriteCaseCellValues(cased, 2, r, kb::TCaseValueCell{}, false);
  kb::WriteCaseCellNumber(cased, 3, r, kb::TCaseNumberCell{}, false);
  MakeCaseKnowledge(cased);
  AddObjectBlock(app, kCased, cased);
  AddObjectBlock(app, kFrame, ListObject("Frame", 3));
  AddObjectBlock(app, kSize, NewObject("Size", kb::kValueNumeric));
  // The first RETURN gives the result 1 and the one inside the IF replaces it with 0. The expected
  // mark on frame 1 depends on execution going on after the first RETURN.
  AddProcedure(app, kNoV1, "NoV1", {kFrame},
               "FUNCTION ():N\r\nRETURN 1\r\nIF Frame = \"V1\" THEN\r\nRETURN 0\r\nENDIF\r\n");
  f.app = app.Build();
  f.goals = {kCased};
  if (sizeKnown) {
    // The size is 20 where row 1 asks for 10, so V1 loses its only row and is expected invalid.
    // Frame 1 is ruled out by the procedure in both variants.
    f.answers.push_back({kSize, {}, true, 20});
    // Row 1 needs size 10; the don't-care row still holds.
    f.expected = {{kCased, {1}}, {kFrame, {1}}, {kSize, {}}};
  } else {
    // Row 1 lives on through frame 2 although frame 1 is ruled out.
    f.expected = {{kCased, {}}, {kFrame, {1}}, {kSize, {}}};
  }
  return f;
}

ValidValuesFixture ProcedureFixture() {
  enum : int32_t { kColour = 71, kMaterial = 72, kExtras = 73, kRule = 74 };
  ValidValuesFixture f;
  f.name = "procedure forbidding Red with Carbon";
  ApplicationWriter app;
  AddObjectBlock(app, kColour, NamedList("Colour", {"Red", "Blue"}));
  AddObjectBlock(app, kMaterial, NamedList("Material", {"Carbon", "Steel"}));
  kb::TUSCObject extras = NamedList("Extras", {"Bell", "Light", "Rack"});
  SetObjectBool(extras, kb::kPropMultiSelect, true);
  AddObjectBlock(app, kExtras, extras, true);
  // Extras stands in the item list although the source never tests it, which makes it part of the
  // constraint without any influence on the result.
  AddProcedure(app, kRule, "Rule", {kColour, kMaterial, kExtras},
               "FUNCTION ():N\r\nRETURN 1\r\nIF Colour = \"Red\" AND Material = \"Carbon\" "
               "THEN\r\nRETURN 0\r\nENDIF\r\n");
  f.app = app.Build();
  // With Bell and Rack selected and Red chosen, the rule returns 0 only for Carbon, so material 1
  // is marked. Colour gets no mark: Red still goes with Steel, and Blue with either material.
  f.answers = {{kExtras, {1, 3}}, {kColour, {1}}};
  f.goals = {kColour};
  f.expected = {{kColour, {}}, {kMaterial, {1}}, {kExtras, {}}};
  return f;
}

ValidValuesFixture PureConstraintFixture(bool boolean) {
  enum : int32_t { kColour = 81, kCompat = 82, kOk = 83 };
  ValidValuesFixture f;
  ApplicationWriter app;
  AddObjectBlock(app, kColour, NamedList("Colour", {"Red", "Blue"}));
  if (!boolean) {
    f.name = "pure constraint list object";
    kb::TUSCObject compat = NamedList("Compat", {"OK", "Bad"});
    SetInvalidOutcome(compat, 2);
    compat.tree.outcomeKind = 0;
    compat.tree.nodeItem = {0, kColour, 0};
    // Pairs of colour and outcome: Red (1) leads to Bad (2), the invalid outcome, and Blue (2)
    // leads to OK (1). Red is therefore the one value expected to be marked.
    for (const auto& [colour, outcome] : {std::pair{1, 2}, std::pair{2, 1}}) {
      kb::TTreeBranch& b = kb::AddTreeBranch(compat.tree, 3);
      kb::AddBranchValue(b, colour);
      b.child->outcomes.push_back({outcome, 0});
    }
    MakeTreeKnowledge(compat);
    AddObjectBlock(app, kCompat, compat);
    f.goals = {kColour};
    f.cacheItems = {kColour};
    f.expected = {{kColour, {1}}, {kCompat, {}}};
  } else {
    f.name = "pure constraint boolean object with rows";
    kb::TUSCObject ok = NewObject("Ok", kb::kValueBoolean, true);
    // For a boolean object value 1 is true and 2 is false, the numbering InvalidValueIds also
    // uses, so this makes false the invalid outcome.
    SetInvalidOutcome(ok, 2);
    kb::AddCaseColumn(ok, {0, kColour, 0}, kb::kValueList, 0);
    // The single row gives true for Blue (2). No row gives true for Red, so colour 1 is expected
    // invalid, and false (2) is marked on the object itself.
    const int32_t r = kb::AddCaseRow(ok);
    kb::TCaseFlagCell yes;
    yes.isNull = false;
    yes.value = 1;
    kb::WriteCaseCellFlag(ok, 1, r, yes, false);
    kb::WriteCaseCellValues(ok, 2, r, Ids({2}), false);
    MakeCaseKnowledge(ok);
    AddObjectBlock(app, kOk, ok);
    f.goals = {kColour};
    f.cacheItems = {kColour, kOk};
    f.expected = {{kColour, {1}}, {kOk, {2}}};
  }
  f.app = app.Build();
  return f;
}

ValidValuesFixture OneWayNetworkFixture(bool o2OneWay) {
  enum : int32_t { kSize = 11, kColour = 12, kWeight = 13, kO1 = 21, kO2 = 22 };
  ValidValuesFixture f;
  f.name = o2OneWay ? "O1/O2, O2 one-way" : "O1/O2";
  ApplicationWriter app;
  AddObjectBlock(app, kSize, ListObject("Size"));
  AddObjectBlock(app, kColour, ListObject("Colour"));
  AddObjectBlock(app, kWeight, ListObject("Weight"));
  AddObjectBlock(app, kO1, TreeObject("O1", {{0, kSize, 0}, {0, kColour, 0}}));
  kb::TUSCObject o2 = TreeObject("O2", {{0, kColour, 0}, {0, kWeight, 0}});
  SetObjectBool(o2, kb::kPropOneWayConstraint, o2OneWay);
  AddObjectBlock(app, kO2, o2);
  f.app = app.Build();
  f.answers = {{kO1, {1}}};
  f.goals = {kO1};
  // The flag changes only the expected cache: Weight drops out when O2 is one-way. The expected
  // marks below are the same for both variants.
  f.cacheItems = o2OneWay ? std::vector<int32_t>{kO1, kSize, kColour, kO2}
                          : std::vector<int32_t>{kO1, kSize, kColour, kO2, kWeight};
  // O1 = V1 needs Size V1 and Colour V1.
  f.expected = {{kO1, {}}, {kSize, {2}}, {kColour, {2}}, {kO2, {}}, {kWeight, {}}};
  return f;
}

ValidValuesFixture NotEqualBranchFixture(int step) {
  enum : int32_t { kColour = 91, kFinish = 92 };
  ValidValuesFixture f;
  f.name = "comparison <> branch step " + std::to_string(step);
  ApplicationWriter app;
  AddObjectBlock(app, kColour, NamedList("Colour", {"Red", "Blue", "Green"}));
  kb::TUSCObject finish = NamedList("Finish", {"Matt", "Gloss"});
  finish.tree.outcomeKind = 0;
  finish.tree.nodeItem = {0, kColour, 0};
  // The branch on "<> Red" comes first and leads to Gloss (2); the second, with the comparison
  // left at its default, takes Red to Matt (1).
  kb::TTreeBranch& notRed = kb::AddTreeBranch(finish.tree, 3);
  notRed.compareKind = kb::kCompareNotEqual;
  kb::AddBranchValue(notRed, 1);
  notRed.child->outcomes.push_back({2, 0});
  kb::TTreeBranch& red = kb::AddTreeBranch(finish.tree, 3);
  kb::AddBranchValue(red, 1);
  red.child->outcomes.push_back({1, 0});
  MakeTreeKnowledge(finish);
  AddObjectBlock(app, kFinish, finish);
  f.app = app.Build();
  f.goals = {kFinish};
  // Answering Matt leaves only Red possible, so Blue (2) and Green (3) are marked. In the other
  // step Blue is answered, which takes the "<>" branch to Gloss and marks Matt (1).
  if (step == 0) {
    f.answers = {{kFinish, {1}}};
    f.expected = {{kColour, {2, 3}}, {kFinish, {}}};
  } else {
    f.answers = {{kColour, {2}}};
    f.expected = {{kColour, {}}, {kFinish, {1}}};
  }
  return f;
}

ValidValuesFixture RunBudgetFixture() {
  enum : int32_t { kA = 101, kB = 102, kC = 103, kNever = 104 };
  ValidValuesFixture f;
  f.name = "procedure run budget";
  ApplicationWriter app;
  AddObjectBlock(app, kA, ListObject("A", 30));
  AddObjectBlock(app, kB, ListObject("B", 30));
  AddObjectBlock(app, kC, ListObject("C", 30));
  // The source returns 0 for every combination, so without a budget all 30 values of A would be
  // marked; the shorter expected list comes from the cut-off alone.
  AddProcedure(app, kNever, "Never", {kA, kB, kC}, "FUNCTION ():N\r\nRETURN 0\r\n");
  f.app = app.Build();
  f.goals = {kA};
  f.cacheItems = {kA, kB, kC};
  // Each value of A costs 30 x 30 runs: 11 values are decided within the
  // budget, the twelfth is cut short and everything after it is undecided.
  f.expected = {{kA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {kB, {}}, {kC, {}}};
  return f;
}

// Nothing registers itself: a new fixture, or a new step or variant of one, is part of the table
// only once it is pushed here.
std::vector<ValidValuesFixture> AllValidValuesFixtures() {
  std::vector<ValidValuesFixture> all;
  for (int step = 0; step < 3; ++step) all.push_back(WheelSizeFixture(step));
  all.push_back(CaseTableFixture(false));
  all.push_back(CaseTableFixture(true));
  all.push_back(ProcedureFixture());
  all.push_back(PureConstraintFixture(false));
  all.push_back(PureConstraintFixture(true));
  all.push_back(OneWayNetworkFixture(false));
  all.push_back(OneWayNetworkFixture(true));
  all.push_back(NotEqualBranchFixture(0));
  all.push_back(NotEqualBranchFixture(1));
  all.push_back(RunBudgetFixture());
  return all;
}

void ApplyConfigAnswer(tKqinstance& kq, const ConfiguratorModel& model,
                       const ConfigAnswer& answer) {
  // The answer holds an index into the model's attributes, not an item id, and it is not checked
  // here; it must be in range.
  const ConfigAttribute& a = model.attributes[static_cast<size_t>(answer.attribute)];
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, {0, a.itemId, 0}, ref))
    throw std::logic_error("attribute " + a.name + " not found");
  if (a.multiSelect) {
    kb::TValueList list;
    list.mode = kb::kValueListIds;
    kb::AddToValueList(list, answer.value, "", 0);
    kb::AssignUSCValues(kq, ref, list, true);
  } else {
    kb::SetUSCValue(kq, ref, "", answer.value, true, nullptr);
  }
}

// Applies the answers in the order given and raises std::logic_error at the first item not found,
// with the earlier answers already set. A number goes to SetNumericValue, a single id to
// SetUSCValue, and several ids are assigned together as one list: Extras {1, 3} takes the list
// path, Colour {1} the single one.
void ApplyFixtureAnswers(tKqinstance& kq, const std::vector<FixtureAnswer>& answers) {
  for (const FixtureAnswer& a : answers) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, {0, a.item, 0}, ref))
      throw std::logic_error("fixture item " + std::to_string(a.item) + " not found");
    if (a.numeric) {
      kb::SetNumericValue(kq, ref, true, false, a.number);
    } else if (a.ids.size() == 1) {
      kb::SetUSCValue(kq, ref, "", a.ids[0], true, nullptr);
    } else {
      kb::TValueList list;
      list.mode = kb::kValueListIds;
      for (int32_t id : a.ids) kb::AddToValueList(list, id, "", 0);
      kb::AssignUSCValues(kq, ref, list, true);
    }
  }
}

// An unknown item, an object without data and an item without a runtime value all give an empty
// list, the same result as an item with no invalid marks.
std::vector<int32_t> InvalidValueIds(tKqinstance& kq, int32_t item) {
  std::vector<int32_t> out;
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, {0, item, 0}, ref)) return out;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return out;
  const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq, ref);
  if (!rv) return out;
  switch (obj->valueKind) {
    case kb::kValueList:
      // The runtime value holds value numbers within the object; they are turned into ids here,
      // since the fixtures expect ids.
      for (int32_t n : rv->invalid) out.push_back(kb::GetUSCValueId(*obj.get(), n));
      break;
    case kb::kValueBoolean:
      if (rv->trueInvalid) out.push_back(1);
      if (rv->falseInvalid) out.push_back(2);
      break;
    default:
      if (rv->numberInvalid) out.push_back(0);
      break;
  }
  // Sorted so that a comparison does not depend on the order of marking; expected lists must be
  // written in ascending order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kq::testing
