// The replies of the XML entry points RunXML and ValidateConfig, and the
// pieces of their work that need no server object: the output escaping that
// keeps entities, the run requests' text and the validity of a selection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/com/xml_requests.h"

namespace kq::com {

// The message of both entry points when the run reaches no end within the
// stop limit.
std::string StopLimitMessage(int32_t limit);

// For each entry of the list in order, the value that its name finds (the
// first entry of that name without regard to letter case), in one pass.
std::vector<std::string_view> FirstValues(const NameValueList& list);

// Apostrophe, double quote, "<", ">" and "%" become references; an "&" that
// starts "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or "&#37;" is kept with
// its reference, any other "&" becomes "&amp;".
std::string EscapeXmlKeepingEntities(std::string_view text);

// What a RunXML request names: read from the root element KqKB (any case).
struct RunXmlRequest {
  std::string application;
  bool lazyRelease = false;
  NameValueList inputs;
  std::vector<std::string> outputs;
};
// Reads a parsed request; elements and attributes compare without regard to
// letter case.
void ReadRunXmlRequest(const platform::XmlDocument& document, RunXmlRequest& request);

// The application a request names, read as ReadRunXmlRequest reads it but
// from the request as its caller gave it (UTF-8), so that a name engine text
// cannot hold is seen before it becomes another name. Empty when the text
// names none or is no XML.
std::string RunXmlApplicationUtf8(std::string_view utf8Request);

// The replies, lines joined by CR LF without a final line break. The input
// lines show each entry's name with the value its name finds first.
// `outputs` are names with their already escaped value texts.
std::string RunXmlReply(const RunXmlRequest& request,
                        const std::vector<std::pair<std::string, std::string>>& outputs);
std::string RunXmlErrorReply(const RunXmlRequest& request, const std::string& message);

// One configured item of ValidateConfig, as listed in its replies.
struct ConfigEntry {
  std::string name;
  std::string value;
  std::string status;  // "Valid", "Invalid" or "Unknown Value"
};
// The report and the error reply; every line ends with CR LF.
std::string ValidConfigReport(const std::vector<ConfigEntry>& entries);
std::string ValidConfigErrorReply(const std::vector<ConfigEntry>& entries,
                                  const std::string& message);

// The status of a logical item from its valid-value list and its selection,
// both quoted names joined by ",": "Unknown Value" when nothing is selected,
// "Valid" when every selected name is one of the valid names (whole names
// compared), else "Invalid".
std::string SelectionStatus(std::string_view validValues, std::string_view selection);

// The quoted names of such a list, each unquoted.
std::vector<std::string> SplitQuotedNames(std::string_view list);

}  // namespace kq::com
