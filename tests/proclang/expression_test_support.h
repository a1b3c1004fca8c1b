// The application and helpers that the expression tests share: the value
// fixture plus command procedures of each result type and a two-node
// hierarchy with object-level Price and Qty.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/com/app_loader.h"
#include "server/commands/procedure_calls.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/hierarchy_def.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/display_values.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/numeric_terms.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/statement_test.h"
#include "tests/support/value_fixture.h"

namespace kq::proclang::testing {

enum : int32_t {
  kExTwice = 90,     // FUNCTION Twice (x:N):N  -> 2 x
  kExGreet = 91,     // FUNCTION Greet (s:S):S  -> "Hello " s
  kExIsBig = 92,     // FUNCTION IsBig (x:N):B  -> x > 10
  kExPlain = 93,     // FUNCTION Plain (x:N)    -> 2 x, with no declared type
  kExBike = 94,      // list; object-level Price 10, Qty 2; child Frame
  kExFrame = 95,     // list; object-level Price 5, Qty 3
  kExBuild = 96,     // hierarchy rooted at Bike
  kExFails = 97,     // FUNCTION Fails (x:N):N  -> the call fails (its run ends with an error)
  kExLiar = 98,      // FUNCTION Liar (x:N):N   -> leaves Greet's text all the same
  kExWhen = 99,      // date object
  kExKit = 100,      // multi-select list A, B, C; value-level Price 2, 3, 5 and Qty 1, 2, 10
  kExKitTree = 101,  // hierarchy rooted at Kit
  kExShifty = 102,   // FUNCTION Shifty (x:N):S -> leaves IsBig's logical value all the same
  kExCode = 103,     // list 12, x
};

inline void AddProcedure(kq::testing::ApplicationWriter& app, int32_t id, const std::string& name,
                         const std::string& source) {
  kb::tCommands proc;
  proc.name = name;
  proc.source = source;
  app.AddBlock(id, kb::kBlockProcedure, name, kq::testing::ProcedureBytes(proc), 4);
}

inline kb::TUSCObject PricedObject(const std::string& name, double price, double qty) {
  kb::TUSCObject obj = kq::testing::NewObject(name, kb::kValueList);
  kb::AddUSCValue(obj, "Standard", -1);
  const int32_t priceId =
      kb::AddObjectProperty(obj, "Price", "", 1, 0, 0, 0, kb::kPropFloat, kb::FloatType(2), 0, 0, 0)
          .id;
  const int32_t qtyId =
      kb::AddObjectProperty(obj, "Qty", "", 2, 0, 0, 0, kb::kPropFloat, kb::FloatType(0), 0, 0, 0)
          .id;
  kb::SetUSCFloat(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, priceId), price);
  kb::SetUSCFloat(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, qtyId), qty);
  return obj;
}

inline kq::testing::ApplicationWriter ExpressionApplication() {
  kq::testing::ApplicationWriter app = kq::testing::ValueApplication();
  AddProcedure(app, kExTwice, "Twice", "FUNCTION Twice (x:N):N\r\n@RETURN 2 * x\r\n");
  AddProcedure(app, kExGreet, "Greet", "FUNCTION Greet (s:S) : S\r\n@RETURN 'Hello ' + s\r\n");
  AddProcedure(app, kExIsBig, "IsBig", "FUNCTION IsBig (x:N):B\r\n@RETURN x > 10\r\n");
  AddProcedure(app, kExPlain, "Plain", "FUNCTION Plain (x:N)\r\n@RETURN 2 * x\r\n");
  AddProcedure(app, kExFails, "Fails", "FUNCTION Fails (x:N):N\r\n@ASSERT x < 0\r\n@RETURN x\r\n");
  // A call leaves its result in the caller's result record, so a procedure
  // may end with a result of another type than its header declares.
  AddProcedure(app, kExLiar, "Liar", "FUNCTION Liar (x:N):N\r\n@DO Greet('')\r\n");
  AddProcedure(app, kExShifty, "Shifty", "FUNCTION Shifty (x:N):S\r\n@DO IsBig(x)\r\n");
  kb::TUSCObject when = kq::testing::NewObject("When", kb::kValueDate);
  app.AddBlock(kExWhen, kb::kBlockObject, when.name, kq::testing::ObjectRecordBytes(when),
               kq::testing::ObjectSubKind(kb::kValueDate));
  kb::TUSCObject kit = kq::testing::NewObject("Kit", kb::kValueList);
  for (const char* name : {"A", "B", "C"}) kb::AddUSCValue(kit, name, -1);
  const int32_t kitPrice = kb::AddUSCValueProperty(kit, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                                   kb::FloatType(2), 0, 0, false, 1)
                               .id;
  const int32_t kitQty = kb::AddUSCValueProperty(kit, "Qty", "", 0, 0, 0, 0, kb::kPropFloat,
                                                 kb::FloatType(0), 0, 0, false, 1)
                             .id;
  const double kitPrices[] = {2, 3, 5}, kitQtys[] = {1, 2, 10};
  for (int32_t n = 1; n <= 3; ++n) {
    kb::TValueBlock record = kb::GetUSCValueRecord(kit, n);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(kit, kitPrice), kitPrices[n - 1]);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(kit, kitQty), kitQtys[n - 1]);
  }
  app.AddBlock(kExKit, kb::kBlockObject, kit.name, kq::testing::ObjectRecordBytes(kit),
               kq::testing::ObjectSubKind(kb::kValueList, true));
  kb::TUSCObject code = kq::testing::NewObject("Code", kb::kValueList);
  for (const char* name : {"12", "x"}) kb::AddUSCValue(code, name, -1);
  app.AddBlock(kExCode, kb::kBlockObject, code.name, kq::testing::ObjectRecordBytes(code),
               kq::testing::ObjectSubKind(kb::kValueList));
  kb::THierarchyDefinition kitTree;
  kitTree.name = "KitTree";
  kitTree.root = {0, kExKit, 0};
  app.AddBlock(kExKitTree, kb::kBlockHierarchy, kitTree.name, kq::testing::HierarchyBytes(kitTree));
  kb::TUSCObject bike = PricedObject("Bike", 10, 2);
  bike.children = {{0, kExFrame, 0}};
  app.AddBlock(kExBike, kb::kBlockObject, bike.name, kq::testing::ObjectRecordBytes(bike),
               kq::testing::ObjectSubKind(kb::kValueList));
  kb::TUSCObject frame = PricedObject("Frame", 5, 3);
  app.AddBlock(kExFrame, kb::kBlockObject, frame.name, kq::testing::ObjectRecordBytes(frame),
               kq::testing::ObjectSubKind(kb::kValueList));
  kb::THierarchyDefinition build;
  build.name = "Build";
  build.root = {0, kExBike, 0};
  app.AddBlock(kExBuild, kb::kBlockHierarchy, build.name, kq::testing::HierarchyBytes(build));
  return app;
}

class ExpressionTest : public kq::testing::StatementTest {
 protected:
  ExpressionTest() : app_(ExpressionApplication()) {}
  // For tests that add items of their own to the application.
  explicit ExpressionTest(const kq::testing::ApplicationWriter& app) : app_(app) {}
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    InitProcContext(context_, kb::TItemId{});
    context_.variables = variables_;
  }
  void TearDown() override { kb::FreeVariableList(kq(), variables_); }
  kq::tKqinstance& kq() override { return app_.kq(); }

  // Names as an expression resolves them: the fixture's variables too.
  kb::TItemRef Ref(const std::string& name) override {
    kb::TItemRef ref;
    EXPECT_TRUE(
        ResolveItemName(kq(), name.data(), static_cast<uint16_t>(name.size()), context_, ref))
        << name;
    return ref;
  }
  void SetNumber(const std::string& name, double v) {
    kb::SetNumericValue(kq(), Ref(name), true, false, v);
  }
  void Select(const std::string& name, const std::string& value) {
    kb::SetUSCValue(kq(), Ref(name), value, 0, true, nullptr);
  }
  void SetText(const std::string& name, const std::string& text) {
    kb::SetValueFromText(kq(), Ref(name), text, true);
  }
  kb::tLocalVariable* Declare(const std::string& name, uint8_t type) {
    kb::AddVariable(variables_, name, type);
    context_.variables = variables_;
    kb::tLocalVariable* v = nullptr;
    kb::FindVariable(variables_, name, v);
    return v;
  }

  bool Num(const std::string& text, double& value, bool allowText = false) {
    error_ = kb::tError();
    text_ = text;
    return EvaluateNumericExpression(kq(), text_.data(), static_cast<uint16_t>(text_.size()),
                                     context_, value, allowText, error_);
  }
  bool Str(const std::string& text, std::string& value) {
    error_ = kb::tError();
    text_ = text;
    return EvaluateStringExpression(kq(), text_.data(), static_cast<uint16_t>(text_.size()),
                                    context_, value, 65530, error_);
  }
  bool Bool(const std::string& text, bool& value) {
    error_ = kb::tError();
    text_ = text;
    return EvaluateBooleanExpression(kq(), text_.data(), static_cast<uint16_t>(text_.size()),
                                     context_, value, error_);
  }
  bool List(const std::string& text, std::string& joined) {
    error_ = kb::tError();
    text_ = text;
    kb::TValueList list;
    const bool ok = EvaluateListExpression(kq(), text_.data(), static_cast<uint16_t>(text_.size()),
                                           context_, list, error_);
    joined.clear();
    for (const kb::TValueListEntry& e : list.entries)
      joined += (joined.empty() ? "" : ",") + e.name;
    kb::FreeValueList(list);
    return ok;
  }
  bool Term(const std::string& text, double& value, bool allowText = false) {
    error_ = kb::tError();
    text_ = text;
    return EvaluateNumericTerm(kq(), text_.data(), static_cast<uint16_t>(text_.size()), context_,
                               value, allowText, error_);
  }
  bool Display(const std::string& term, std::string& text, bool possible = false) {
    error_ = kb::tError();
    text_ = term;
    text.clear();
    return EvaluateDisplayTerm(kq(), text_.data(), static_cast<uint16_t>(text_.size()), context_,
                               text, error_, possible);
  }
  kq::testing::LoadedApplication app_;
  kb::tVariableList variables_ = nullptr;
};

}  // namespace kq::proclang::testing
