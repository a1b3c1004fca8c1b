// Expansion of texts shown to the client (report texts, dialog descriptions,
// captions): each "{...}" part is replaced by the display text of the
// expression inside it, "{{" stands for a literal brace, and the text between
// "{@FOR ...}" and "{@NEXT}" repeats while a loop variable counts. Nothing
// is reported: a part that cannot be evaluated adds nothing, and a command
// part that fails stays in the text as written.
#pragma once

#include <string>
#include <string_view>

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

// A report text is HTML when it begins with "<HTML>" (any case) after
// leading line breaks.
bool IsHtmlReportText(std::string_view text);

// A report's text expanded for the client or a file. In an HTML report the
// values of the expressions are plain text: "&", "<", ">" and quotes in them
// become character references, so a value such as "<None>" is shown and not
// taken for a tag; the report's own markup stays as written.
std::string ExpandReportText(tKqinstance& kq, const std::string& source);

// Expands a text of at most 100 characters and keeps the first 100
// characters of the result.
void ExpandEmbeddedShortString(tKqinstance& kq, const std::string& source, std::string& result);

}  // namespace kq::proclang
