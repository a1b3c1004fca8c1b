/*
 * Checks the list that carries arguments to a procedure: adding appends a typed node to a linked
 * chain, and freeing drops the chain but leaves the mismatch report.
 */
#include "server/proclang/argument_lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace kq::proclang {
namespace {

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
  // A null text pointer still adds a text argument, only without a value, so the arguments after
  // it would keep their positions.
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
