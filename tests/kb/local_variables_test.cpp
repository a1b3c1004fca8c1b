/*
 * Checks typed local variables kept in a list: how names are stored and matched, how getters and
 * setters guard the type, and when the objects and texts behind them are released. A test adds a
 * variable, looks it up to get a pointer to its entry, and hands that entry to the getters, the
 * setters or LinkVariable. Objects held in variants are followed through a shared FreeRecord, with
 * a bare instance and inside an engine step. Entries found must not be used after
 * FreeVariableList, which also sets the list handle to null.
 */
#include "server/kb/values/local_variables.h"

#include <gtest/gtest.h>

#include "server/com/xserver.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/proclang/argument_lists.h"
#include "tests/support/fake_automation.h"

namespace kq::kb {
namespace {

using platform::Variant;

class VariablesTest : public ::testing::Test {
 protected:
  // This also runs after a test that has freed the list itself, when list_ is already null, so
  // FreeVariableList has to accept a null handle.
  void TearDown() override { kb::FreeVariableList(kq_, list_); }
  kq::tKqinstance kq_;
  kb::tVariableList list_ = kb::NewVariableList();
};

TEST_F(VariablesTest, NamesAreTrimmedUniqueAndFoundExactly) {
  EXPECT_TRUE(kb::AddVariable(list_, "  X\t", kb::kVarNumber));
  EXPECT_FALSE(kb::AddVariable(list_, "X", kb::kVarText));   // a duplicate, whatever its type
  EXPECT_TRUE(kb::AddVariable(list_, "x", kb::kVarNumber));  // letter case counts
  kb::tLocalVariable* v = nullptr;
  ASSERT_TRUE(kb::FindVariable(list_, "X", v));
  EXPECT_EQ(v->name, "X");
  EXPECT_FALSE(kb::FindVariable(list_, " X", v));  // not trimmed when looked up
  ASSERT_TRUE(kb::FindVariable(list_, "x", v));
  EXPECT_EQ(v->name, "x");
  // Names are counted strings of 40: a longer one is cut, so two that agree
  // in their first 40 characters are the same variable.
  std::string longName(40, 'N');
  EXPECT_TRUE(kb::AddVariable(list_, longName + "1", kb::kVarNumber));
  EXPECT_FALSE(kb::AddVariable(list_, longName + "2", kb::kVarNumber));
  // The lookup passes exactly the 40 characters that were kept, so it does not show whether
  // FindVariable would cut a longer name.
  EXPECT_TRUE(kb::FindVariable(list_, longName, v));
}

TEST_F(VariablesTest, NewVariablesStartEmptyAndSettersCheckTheType) {
  ASSERT_TRUE(kb::AddVariable(list_, "N", kb::kVarNumber));
  ASSERT_TRUE(kb::AddVariable(list_, "T", kb::kVarText));
  ASSERT_TRUE(kb::AddVariable(list_, "B", kb::kVarBoolean));
  ASSERT_TRUE(kb::AddVariable(list_, "V", kb::kVarVariant));
  kb::tLocalVariable *n, *t, *b, *v;
  ASSERT_TRUE(kb::FindVariable(list_, "N", n) && kb::FindVariable(list_, "T", t) &&
              kb::FindVariable(list_, "B", b) && kb::FindVariable(list_, "V", v));
  // Each result starts with something other than the empty value, so a getter that returned true
  // without writing would be caught.
  double number = -1;
  std::string text = "x";
  bool flag = true;
  Variant value = Variant::FromInt32(3);
  EXPECT_TRUE(kb::GetNumberVariable(*n, number));
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(kb::GetStringVariable(*t, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(kb::GetBooleanVariable(*b, flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(kb::GetVariantVariable(*v, value));
  EXPECT_TRUE(value.IsEmpty());

  EXPECT_FALSE(kb::SetNumberVariable(*t, 5));  // a text variable
  EXPECT_TRUE(kb::GetStringVariable(*t, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(kb::SetStringVariable(*n, "5"));
  EXPECT_FALSE(kb::SetBooleanVariable(*n, true));
  EXPECT_FALSE(kb::SetVariantVariable(kq_, *n, Variant::FromInt32(1)));
  // The assignment yields text itself, so the getter receives the string holding "stale" and has
  // to clear it although it returns false.
  EXPECT_FALSE(kb::GetStringVariable(*n, text = "stale"));
  EXPECT_EQ(text, "");  // a string getter of another type gives the empty text
  kb::GetNumberVariable(*n, number);
  EXPECT_EQ(number, 0);

  // The field points at the variable's own text, so a write through it passes by the setter and
  // still shows in the next read.
  kb::OptionalText* field = nullptr;
  ASSERT_TRUE(kb::GetStringVariableField(*t, field));
  *field = "in place";
  kb::GetStringVariable(*t, text);
  EXPECT_EQ(text, "in place");
  EXPECT_FALSE(kb::GetStringVariableField(*n, field));
}

TEST_F(VariablesTest, ANewObjectReleasesTheOldOneOnce) {
  auto old = std::make_shared<testing::FreeRecord>();
  kb::AddVariable(list_, "Obj", kb::kVarVariant);
  kb::tLocalVariable* v;
  kb::FindVariable(list_, "Obj", v);
  kb::SetVariantVariable(kq_, *v, Variant::FromDispatch(new testing::FakeAutomationObject(old)));
  // Source and target are the same Variant, the only holder of the object, so releasing the old
  // value before keeping the new one would already count a free here.
  kb::SetVariantVariable(kq_, *v, v->variant);  // itself again: kept, not freed
  EXPECT_EQ(old->frees, 0);
  kb::SetVariantVariable(kq_, *v, Variant::FromString("plain"));
  EXPECT_EQ(old->frees, 1);
  Variant copy;
  kb::GetVariantVariable(*v, copy);
  EXPECT_EQ(copy.text(), u"plain");
}

TEST(VariablesOnTheEngineThreadTest, ObjectsAreReleasedOnceOnTheCallersThread) {
  com::XServer server;
  kq::tKqinstance& kq = server.engine();
  auto record = std::make_shared<testing::FreeRecord>();
  Variant object = Variant::FromDispatch(new testing::FakeAutomationObject(record));
  std::string engineReplies;
  // RunEngineStep runs this pass in place of the normal one. It returns whether FreeVariableList
  // reset the handle, and the expected reply to true is "END,1".
  kq.thread.enginePass = [&](kq::tKqinstance& k) {
    kb::tVariableList list = kb::NewVariableList();
    kb::AddVariable(list, "Excel", kb::kVarVariant);
    kb::AddVariable(list, "Count", kb::kVarNumber);
    kb::tLocalVariable* v;
    kb::FindVariable(list, "Excel", v);
    kb::SetVariantVariable(k, *v, object);
    object.Clear();  // the variable holds the only reference now (caller waits)
    kb::FreeVariableList(k, list);
    return list == nullptr;
  };
  EXPECT_EQ(kb::RunEngineStep(kq, ""), "END,1");  // the OLE stop never reached the client
  EXPECT_EQ(record->frees, 1);
  // The list is freed inside the engine pass, yet the object must record this test's thread: the
  // release is handed over to the caller.
  EXPECT_EQ(record->thread, std::this_thread::get_id());
  EXPECT_FALSE(kq.thread.ole.pending);
}

TEST_F(VariablesTest, LinkedVariablesWriteThroughToTheArgument) {
  proclang::tArgumentList args;
  proclang::InitArgList(args);
  std::string initial = "old";
  proclang::AddNumberArg(args, 1);
  proclang::AddStringArg(args, &initial);
  proclang::AddBooleanArg(args, false);
  proclang::tArgument* num = args.first;
  proclang::tArgument* txt = num->next;
  proclang::tArgument* boo = txt->next;

  AddVariable(list_, "N", kVarNumber);
  AddVariable(list_, "T", kVarText);
  AddVariable(list_, "B", kVarBoolean);
  tLocalVariable *n, *t, *b;
  FindVariable(list_, "N", n);
  FindVariable(list_, "T", t);
  FindVariable(list_, "B", b);
  EXPECT_TRUE(LinkVariable(*n, &num->number));
  EXPECT_TRUE(LinkVariable(*t, &txt->text));
  EXPECT_TRUE(LinkVariable(*b, &boo->boolean));
  // The refused link must leave the earlier one in place: the 5 set below still arrives in
  // num->number.
  EXPECT_FALSE(LinkVariable(*n, &boo->boolean));  // storage of another type is refused

  SetNumberVariable(*n, 5);
  SetStringVariable(*t, "new");
  SetBooleanVariable(*b, true);
  EXPECT_EQ(num->number, 5);
  EXPECT_EQ(txt->text, "new");
  EXPECT_TRUE(boo->boolean);
  // Each holds its own copy of the text.
  *t->text = "changed";
  EXPECT_EQ(txt->text, "new");

  FreeVariableList(kq_, list_);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(txt->text, "new");  // linked storage survives the list
}

}  // namespace
}  // namespace kq::kb
