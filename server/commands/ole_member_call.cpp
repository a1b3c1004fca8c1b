#include "server/commands/ole_member_call.h"

#include <mutex>

#include "platform/variant.h"
#include "server/commands/testing.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/expression_common.h"

namespace kq::commands {

namespace {

// A test's fake reader. The engine thread reads it while the test's thread
// installs it, hence the lock.
std::mutex& ReaderMutex() {
  static std::mutex m;
  return m;
}

testing::OleMemberReader& FakeReader() {
  static testing::OleMemberReader reader;
  return reader;
}

testing::OleMemberReader ExchangeFakeReader(testing::OleMemberReader reader) {
  std::lock_guard<std::mutex> lock(ReaderMutex());
  std::swap(FakeReader(), reader);
  return reader;
}

}  // namespace

bool CallOleVariantMember(tKqinstance& kq, const platform::Variant& object,
                          std::string_view memberPath, proclang::tProcContext& context,
                          platform::Variant& result, kb::tError& error) {
  testing::OleMemberReader fake;
  {
    std::lock_guard<std::mutex> lock(ReaderMutex());
    fake = FakeReader();
  }
  if (fake) return fake(kq, object, memberPath, context, result, error);
  return proclang::FailWith(error, nullptr, 0, proclang::kMsgInvalidType,
                            proclang::kErrInvalidType);
}

namespace testing {

ScopedOleMemberReader::ScopedOleMemberReader(OleMemberReader reader)
    : previous_(ExchangeFakeReader(std::move(reader))) {}

ScopedOleMemberReader::~ScopedOleMemberReader() {
  ExchangeFakeReader(std::move(previous_));
}

}  // namespace testing

}  // namespace kq::commands
