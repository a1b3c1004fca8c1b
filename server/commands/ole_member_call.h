// Reading a member path on the OLE object that a Variant holds. The OLE
// member layer installs the reader; until it does, or in tests with a fake,
// a read without a reader fails with "Invalid type".
#pragma once

#include <functional>
#include <string_view>

#include "platform/variant.h"
#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

using OleMemberReader = std::function<bool(
    tKqinstance& kq, const platform::Variant& object, std::string_view memberPath,
    proclang::tProcContext& context, platform::Variant& result, kb::tError& error)>;

// Installs the reader for every engine record; an empty one removes it.
void SetOleMemberReader(OleMemberReader reader);

// True with the member's value; false with the error record filled.
bool CallOleVariantMember(tKqinstance& kq, const platform::Variant& object,
                          std::string_view memberPath, proclang::tProcContext& context,
                          platform::Variant& result, kb::tError& error);

}  // namespace kq::commands
