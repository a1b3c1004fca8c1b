// Test seams of the command library: a test replaces a routine that has no
// real implementation yet (the OLE member layer) for the life of a scoped
// object, which then restores what was there before. Scopes nest. Only tests
// and the file that holds the seam (ole_member_call.cpp) include this header.
#pragma once

#include <functional>
#include <string_view>

#include "server/kb/runtime/test_seam.h"

namespace kq {
struct tKqinstance;
}

namespace kq::platform {
class Variant;
}

namespace kq::kb {
struct tError;
}  // namespace kq::kb

namespace kq::proclang {
struct tProcContext;
}  // namespace kq::proclang

namespace kq::commands::testing {

// Stands in for CallOleVariantMember.
using OleMemberReader = std::function<bool(
    tKqinstance& kq, const platform::Variant& object, std::string_view memberPath,
    proclang::tProcContext& context, platform::Variant& result, kb::tError& error)>;

class ScopedOleMemberReader {
 public:
  explicit ScopedOleMemberReader(OleMemberReader reader);

 private:
  kb::ScopedTestSeam<OleMemberReader> scope_;
};

}  // namespace kq::commands::testing
