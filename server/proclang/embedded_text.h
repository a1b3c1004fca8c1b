// Expansion of texts shown to the client (report texts, dialog descriptions,
// captions): each "{...}" part is replaced by the display text of the
// expression inside it, "{{" stands for a literal brace, and the text between
// "{@FOR ...}" and "{@NEXT}" repeats while a loop variable counts. Nothing
// is reported: a part that cannot be evaluated adds nothing, and a command
// part that fails stays in the text as written.
#pragma once

#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

inline constexpr size_t kShortStringMax = 100;

// Repeats of embedded loops in one expansion at most; a loop whose step never
// reaches its limit ends there.
inline constexpr int kEmbeddedLoopRepeatMax = 100000;

// A nil source gives an empty text.
std::string ExpandEmbeddedText(tKqinstance& kq, const char* source);

// Expands a text of at most 100 characters and keeps the first 100
// characters of the result.
void ExpandEmbeddedShortString(tKqinstance& kq, const std::string& source, std::string& result);

}  // namespace kq::proclang
