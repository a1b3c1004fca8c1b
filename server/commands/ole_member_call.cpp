/*
 * Passes a member read to the reader installed in a shared seam, and fails with the invalid-type
 * error while none is installed.
 */
#include "server/commands/ole_member_call.h"

#include "platform/variant.h"
#include "server/commands/testing.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/expression_common.h"

namespace kq::commands {

namespace {

// Built on first use, so a test may install a reader at any point of start-up.
kb::TestSeam<testing::OleMemberReader>& FakeReader() {
  static kb::TestSeam<testing::OleMemberReader> seam;
  return seam;
}

}  // namespace

bool CallOleVariantMember(tKqinstance& kq, const platform::Variant& object,
                          std::string_view memberPath, proclang::tProcContext& context,
                          platform::Variant& result, kb::tError& error) {
  // Copied out once, so the check and the call use the same reader.
  const testing::OleMemberReader fake = FakeReader().Get();
  if (fake) return fake(kq, object, memberPath, context, result, error);
  return proclang::FailWith(error, nullptr, 0, proclang::kMsgInvalidType,
                            proclang::kErrInvalidType);
}

namespace testing {

ScopedOleMemberReader::ScopedOleMemberReader(OleMemberReader reader)
    : scope_(FakeReader(), std::move(reader)) {}

}  // namespace testing

}  // namespace kq::commands
