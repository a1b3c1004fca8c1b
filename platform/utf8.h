// UTF-16 <-> UTF-8: text crosses the dispatch interface as UTF-16, and a
// host that shows it on a terminal, writes it to a file or reads a name its
// person typed converts here, without the loss of a Windows-1252 detour.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

// A lone surrogate or a malformed UTF-8 sequence (overlong forms and encoded
// surrogates included) becomes U+FFFD; `valid`, when given, tells whether
// the UTF-8 text was well formed.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text, bool* valid = nullptr);

}  // namespace kq::platform
