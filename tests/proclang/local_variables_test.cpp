/*
 * Checks typed variables kept in a list and arguments kept in a chain: how names are stored and
 * matched, how setters and getters treat a variable's type, how a linked variable writes through
 * to an argument, and when an object held in a variant is released. The fixture gives its four
 * tests an engine instance and a fresh list; another test builds its list inside a step of the
 * engine thread, and the last works on arguments alone. Variables are reached through pointers
 * that FindVariable fills in, so these are used only until FreeVariableList runs.
 */
#include "server/proclang/local_variables.h"

#include <gtest/gtest.h>

#include "server/com/engine_thread.h"
#include "server/com/xserver.h"
#include "server/engine/instance.h"
#include "tests/support/fake_automation.h"

namespace kq::proclang {
namespace {

using platform::Variant;

class VariablesTest : public ::testing::Test {
 protected:
  // Also runs after the test that has already freed the list and left it null, so this call meets
  // a null list too.
  void TearDown() override { FreeVariableList(kq_, list_); }
  kq::tKqinstance kq_;
  tVariableList list_ = NewVariableList();
};

TEST_F(VariablesTest, NamesAreTrimmedUniqueAndFoundExactly) {
  // The blanks and the tab are cut before the name is stored, which is why the plain "X" after it
  // is a duplicate.
  EXPECT_TRUE(AddVariable(list_, "  X\t", kVarNumber));
  EXPECT_FALSE(AddVariable(list_, "X", kVarText));   // a duplicate, whatever its type
  EXPECT_TRUE(AddVariable(list_, "x", kVarNumber));  // letter case counts
  tLocalVariable* v = nullptr;
  ASSERT_TRUE(FindVariable(list_, "X", v));
  EXPECT_EQ(v->name, "X");
  EXPECT_FALSE(FindVariable(list_, " X", v));  // not trimmed when looked up
  ASSERT_TRUE(FindVariable(list_, "x", v));
  EXPECT_EQ(v->name, "x");
  // Names are counted strings of 40: a longer one is cut, so two that agree
  // in their first 40 characters are the same variable.
  std::string longName(40, 'N');
  EXPECT_TRUE(AddVariable(list_, longName + "1", kVarNumber));
  EXPECT_FALSE(AddVariable(list_, longName + "2", kVarNumber));
  EXPECT_TRUE(FindVariable(list_, longName, v));
}

TEST_F(VariablesTest, NewVariablesStartEmptyAndSettersCheckTheType) {
  ASSERT_TRUE(AddVariable(list_, "N", kVarNumber));
  ASSERT_TRUE(AddVariable(list_, "T", kVarText));
  ASSERT_TRUE(AddVariable(list_, "B", kVarBoolean));
  ASSERT_TRUE(AddVariable(list_, "V", kVarVariant));
  tLocalVariable *n, *t, *b, *v;
  ASSERT_TRUE(FindVariable(list_, "N", n) && FindVariable(list_, "T", t) &&
              FindVariable(list_, "B", b) && FindVariable(list_, "V", v));
  // Each start value differs from the empty value expected below, so a getter that returned true
  // without writing its output would be noticed.
  double number = -1;
  std::string text = "x";
  bool flag = true;
  Variant value = Variant::FromInt32(3);
  EXPECT_TRUE(GetNumberVariable(*n, number));
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(GetStringVariable(*t, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(GetBooleanVariable(*b, flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(GetVariantVariable(*v, value));
  EXPECT_TRUE(value.IsEmpty());

  // A refused setter must leave the variable as it was: the text is still empty and the number
  // still 0 when read back.
  EXPECT_FALSE(SetNumberVariable(*t, 5));  // a text variable
  EXPECT_TRUE(GetStringVariable(*t, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(SetStringVariable(*n, "5"));
  EXPECT_FALSE(SetBooleanVariable(*n, true));
  EXPECT_FALSE(SetVariantVariable(kq_, *n, Variant::FromInt32(1)));
  // The assignment runs before the call, so the getter receives "stale"; finding it empty
  // afterwards shows that the output is cleared although the result is false.
  EXPECT_FALSE(GetStringVariable(*n, text = "stale"));
  EXPECT_EQ(text, "");  // a string getter of another type gives the empty text
  GetNumberVariable(*n, number);
  EXPECT_EQ(number, 0);

  OptionalText* field = nullptr;
  // Hands out the address of the variable's own text, so the assignment through it is seen by the
  // next getter without any setter call.
  ASSERT_TRUE(GetStringVariableField(*t, field));
  *field = "in place";
  GetStringVariable(*t, text);
  EXPECT_EQ(text, "in place");
  EXPECT_FALSE(GetStringVariableField(*n, field));
}

TEST_F(VariablesTest, LinkedVariablesWriteThroughToTheArgument) {
  tArgumentList args;
  InitArgList(args);
  std::string initial = "old";
  AddNumberArg(args, 1);
  AddStringArg(args, &initial);
  AddBooleanArg(args, false);
  tArgument* num = args.first;
  tArgument* txt = num->next;
  tArgument* boo = txt->next;

  AddVariable(list_, "N", kVarNumber);
  AddVariable(list_, "T", kVarText);
  AddVariable(list_, "B", kVarBoolean);
  tLocalVariable *n, *t, *b;
  FindVariable(list_, "N", n);
  FindVariable(list_, "T", t);
  FindVariable(list_, "B", b);
  // The link is the address of the argument's field, so the arguments must outlive writes to the
  // variables. The refused fourth call leaves the first link of N in place: the 5 set below still
  // arrives in num->number.
  EXPECT_TRUE(LinkVariable(*n, &num->number));
  EXPECT_TRUE(LinkVariable(*t, &txt->text));
  EXPECT_TRUE(LinkVariable(*b, &boo->boolean));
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

TEST_F(VariablesTest, ANewObjectReleasesTheOldOneOnce) {
  // The record is shared with the fake object, so its count can still be read when the object is
  // gone.
  auto old = std::make_shared<testing::FreeRecord>();
  AddVariable(list_, "Obj", kVarVariant);
  tLocalVariable* v;
  FindVariable(list_, "Obj", v);
  SetVariantVariable(kq_, *v, Variant::FromDispatch(new testing::FakeAutomationObject(old)));
  // The new value is the very variant being replaced; releasing the old object before looking at
  // the new one would destroy what is about to be stored.
  SetVariantVariable(kq_, *v, v->variant);  // itself again: kept, not freed
  EXPECT_EQ(old->frees, 0);
  SetVariantVariable(kq_, *v, Variant::FromString("plain"));
  EXPECT_EQ(old->frees, 1);
  Variant copy;
  GetVariantVariable(*v, copy);
  EXPECT_EQ(copy.text(), u"plain");
}

TEST(VariablesOnTheEngineThreadTest, ObjectsAreReleasedOnceOnTheCallersThread) {
  com::XServer server;
  kq::tKqinstance& kq = server.engine();
  auto record = std::make_shared<testing::FreeRecord>();
  Variant object = Variant::FromDispatch(new testing::FakeAutomationObject(record));
  std::string engineReplies;
  kq.thread.enginePass = [&](kq::tKqinstance& k) {
    tVariableList list = NewVariableList();
    AddVariable(list, "Excel", kVarVariant);
    AddVariable(list, "Count", kVarNumber);
    tLocalVariable* v;
    FindVariable(list, "Excel", v);
    SetVariantVariable(k, *v, object);
    // While the test kept its own reference, freeing the list could not free the object and the
    // count would stay 0.
    object.Clear();  // the variable holds the only reference now (caller waits)
    FreeVariableList(k, list);
    return list == nullptr;
  };
  EXPECT_EQ(com::RunEngineStep(kq, ""), "END,1");  // the OLE stop never reached the client
  EXPECT_EQ(record->frees, 1);
  // The list is freed inside the engine step, yet the object must be freed on the thread that
  // called RunEngineStep, with no request left pending afterwards.
  EXPECT_EQ(record->thread, std::this_thread::get_id());
  EXPECT_FALSE(kq.thread.ole.pending);
}

TEST(ArgumentListTest, ArgumentsKeepTheirOrderAndTypes) {
  tArgumentList args;
  InitArgList(args);
  std::string text = "abc";
  AddNumberArg(args, 2.5);
  AddStringArg(args, &text);
  AddBooleanArg(args, true);
  // A null pointer gives a text argument without a value, which is not the same as an empty text;
  // its type is still kArgText.
  AddStringArg(args, nullptr);
  text = "changed";  // the argument holds its own copy
  std::vector<int16_t> types;
  for (tArgument* a = args.first; a; a = a->next) {
    types.push_back(a->argType);
    EXPECT_FALSE(a->byReference);
  }
  EXPECT_EQ(types, (std::vector<int16_t>{kArgNumber, kArgText, kArgBoolean, kArgText}));
  EXPECT_EQ(args.first->number, 2.5);
  EXPECT_EQ(args.first->next->text, "abc");
  EXPECT_TRUE(args.first->next->next->boolean);
  EXPECT_FALSE(args.first->next->next->next->text.has_value());

  // Set by hand to show that FreeArgList drops the chain but leaves these two fields alone.
  args.mismatch = true;
  args.mismatchPosition = 2;
  FreeArgList(args);
  EXPECT_EQ(args.first, nullptr);
  EXPECT_TRUE(args.mismatch);  // kept for the caller to read
  EXPECT_EQ(args.mismatchPosition, 2);
}

}  // namespace
}  // namespace kq::proclang
