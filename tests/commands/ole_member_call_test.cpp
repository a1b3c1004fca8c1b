// OLE member reads: "Invalid type" until the member layer exists, a test's
// fake reader while its scope lasts.
#include "server/commands/ole_member_call.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/variant.h"
#include "server/commands/testing.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"

namespace kq::commands {
namespace {

using kq::testing::LoadedApplication;

// Reads a member of a text variant named "object" through CallOleVariantMember and turns the
// outcome into one string, so a test can compare answers and errors alike. Answering makes fake
// readers whose replies name the reader, the object and the path they were given.
class OleMemberCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), 0);
    proclang::InitProcContext(context_, {}, proclang::kPlainCallEvent, nullptr);
  }
  // The member's text, or "error <number>".
  std::string Read(std::string_view path) {
    platform::Variant result;
    kb::tError error;
    if (!CallOleVariantMember(app_.kq(), platform::Variant::FromString("object"), path, context_,
                              result, error))
      return "error " + std::to_string(error.errorNumber);
    return platform::VariantToString(result);
  }
  static testing::OleMemberReader Answering(std::string prefix) {
    // The prefix is captured by value because the reader is called after Answering has returned.
    return [prefix](kq::tKqinstance&, const platform::Variant& object, std::string_view path,
                    proclang::tProcContext&, platform::Variant& result, kb::tError&) {
      result = platform::Variant::FromString(prefix + platform::VariantToString(object) + "." +
                                             std::string(path));
      return true;
    };
  }

  LoadedApplication app_;
  proclang::tProcContext context_;
};

// Walks in and out of two nested scopes: the error, outer, inner, outer again, then the error.
// Each scope's end must bring back the reader that was there before it, not simply clear it.
TEST_F(OleMemberCallTest, ScopedReadersNestAndRestore) {
  const std::string invalid = "error " + std::to_string(proclang::kErrInvalidType);
  EXPECT_EQ(Read("Name"), invalid);
  {
    testing::ScopedOleMemberReader outer(Answering("outer:"));
    EXPECT_EQ(Read("Name"), "outer:object.Name");
    {
      testing::ScopedOleMemberReader inner(Answering("inner:"));
      // The path reaches the reader unparsed, with its parentheses and arguments.
      EXPECT_EQ(Read("Add(1, 2)"), "inner:object.Add(1, 2)");
    }
    EXPECT_EQ(Read("Name"), "outer:object.Name");
  }
  EXPECT_EQ(Read("Name"), invalid);
}

}  // namespace
}  // namespace kq::commands
