#include "server/commands/ole_member_call.h"

#include <mutex>

#include "server/proclang/expression_common.h"

namespace kq::commands {

namespace {

std::mutex& ReaderMutex() {
  static std::mutex m;
  return m;
}

OleMemberReader& Reader() {
  static OleMemberReader reader;
  return reader;
}

}  // namespace

void SetOleMemberReader(OleMemberReader reader) {
  std::lock_guard<std::mutex> lock(ReaderMutex());
  Reader() = std::move(reader);
}

bool CallOleVariantMember(tKqinstance& kq, const platform::Variant& object,
                          std::string_view memberPath, proclang::tProcContext& context,
                          platform::Variant& result, kb::tError& error) {
  OleMemberReader reader;
  {
    std::lock_guard<std::mutex> lock(ReaderMutex());
    reader = Reader();
  }
  if (!reader)
    return proclang::FailWith(error, nullptr, 0, proclang::kMsgInvalidType,
                              proclang::kErrInvalidType);
  return reader(kq, object, memberPath, context, result, error);
}

}  // namespace kq::commands
