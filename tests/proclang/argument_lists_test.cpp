#include "server/proclang/argument_lists.h"

#include <gtest/gtest.h>

#include "server/engine/instance.h"

namespace kq::proclang {
namespace {

using platform::Variant;

class VariablesTest : public ::testing::Test {
 protected:
  void TearDown() override { kb::FreeVariableList(kq_, list_); }
  kq::tKqinstance kq_;
  kb::tVariableList list_ = kb::NewVariableList();
};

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

  kb::AddVariable(list_, "N", kb::kVarNumber);
  kb::AddVariable(list_, "T", kb::kVarText);
  kb::AddVariable(list_, "B", kb::kVarBoolean);
  kb::tLocalVariable *n, *t, *b;
  kb::FindVariable(list_, "N", n);
  kb::FindVariable(list_, "T", t);
  kb::FindVariable(list_, "B", b);
  EXPECT_TRUE(kb::LinkVariable(*n, &num->number));
  EXPECT_TRUE(kb::LinkVariable(*t, &txt->text));
  EXPECT_TRUE(kb::LinkVariable(*b, &boo->boolean));
  EXPECT_FALSE(kb::LinkVariable(*n, &boo->boolean));  // storage of another type is refused

  kb::SetNumberVariable(*n, 5);
  kb::SetStringVariable(*t, "new");
  kb::SetBooleanVariable(*b, true);
  EXPECT_EQ(num->number, 5);
  EXPECT_EQ(txt->text, "new");
  EXPECT_TRUE(boo->boolean);
  // Each holds its own copy of the text.
  *t->text = "changed";
  EXPECT_EQ(txt->text, "new");

  kb::FreeVariableList(kq_, list_);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(txt->text, "new");  // linked storage survives the list
}

TEST(ArgumentListTest, ArgumentsKeepTheirOrderAndTypes) {
  tArgumentList args;
  InitArgList(args);
  std::string text = "abc";
  AddNumberArg(args, 2.5);
  AddStringArg(args, &text);
  AddBooleanArg(args, true);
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

  args.mismatch = true;
  args.mismatchPosition = 2;
  FreeArgList(args);
  EXPECT_EQ(args.first, nullptr);
  EXPECT_TRUE(args.mismatch);  // kept for the caller to read
  EXPECT_EQ(args.mismatchPosition, 2);
}

}  // namespace
}  // namespace kq::proclang
