/*
 * Writes and reads the lines of a why-invalid explanation and wraps them as the final answer.
 * WhyLine makes a line that SplitWhyLines, WhyLineLabel and WhyLineNames take apart again, and the
 * names part then suits NameInList. WhyXmlLine and WhyTextLine format the same three texts for the
 * two answer forms, and WhyAnswer picks between the finished results. The functions share no
 * state.
 */
#include "server/com/why_invalid_texts.h"

#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"

namespace kq::com {

std::string RemoveDoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

std::string WhyLine(std::string_view label, std::string_view names) {
  // Label Size with names "S","M" becomes Size","S,M and a line end. With the names' quotes gone,
  // the first quote in the line is the separator's, as long as the label holds none.
  return std::string(label) + kWhySeparator + RemoveDoubleQuotes(names) + kWhyLineEnd;
}

std::vector<std::string> SplitWhyLines(std::string_view text) {
  std::vector<std::string> lines;
  const std::string_view end(kWhyLineEnd);
  while (!text.empty()) {
    const size_t at = text.find(end);
    // Without a further line end `at` is npos and substr takes the whole rest, so an unterminated
    // last line is kept.
    const std::string_view line = text.substr(0, at);
    if (!line.empty()) lines.emplace_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + end.size());
  }
  return lines;
}

std::string_view WhyLineLabel(std::string_view line) {
  return line.substr(0, line.find('"'));
}

std::string_view WhyLineNames(std::string_view line) {
  const size_t at = line.find(kWhySeparator);
  if (at == std::string_view::npos) return {};
  return line.substr(at + std::string_view(kWhySeparator).size());
}

bool NameInList(std::string_view name, std::string_view list) {
  for (;;) {
    const size_t comma = list.find(',');
    // An empty name matches an empty field, so it is found in an empty list and after a trailing
    // comma.
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

std::string QuoteWithApostrophes(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

WhyForm WhyFormOf(std::string_view mode) {
  const std::string word = platform::UpperCase(kb::TrimBlanks(mode));
  if (word == "XML" || word == "'XML'") return WhyForm::kXml;
  if (word == "TXT" || word == "'TXT'") return WhyForm::kText;
  return WhyForm::kUnknown;
}

std::string WhyXmlLine(std::string_view label, std::string_view selected,
                       std::string_view suggested) {
  return "SelObj : \"" + kb::EncodeXmlEntities(label) + "\" SelVal : \"" +
         kb::EncodeXmlEntities(selected) + "\" SuggVal :\"" + kb::EncodeXmlEntities(suggested) +
         "\"" + kWhyLineEnd;
}

std::string WhyTextLine(std::string_view label, std::string_view selected,
                        std::string_view suggested) {
  return " SelObj : " + QuoteWithApostrophes(label) +
         " SelVal : " + QuoteWithApostrophes(selected) +
         " SuggVal : " + QuoteWithApostrophes(suggested) + kWhyLineEnd;
}

std::string WhyXmlDocument(std::string_view lines) {
  // The lines go in as they are: WhyXmlLine has already escaped their texts, and escaping here
  // would do it twice.
  return "<?xml version=\"1.0\"?>\r\n\r\n<WhyInvalid>\r\n" + std::string(lines) + "</WhyInvalid>";
}

std::string WhyAnswer(std::string_view mode, std::string_view xmlLines, std::string_view textLines,
                      std::string_view unknownMode) {
  switch (WhyFormOf(mode)) {
    case WhyForm::kXml:
      return WhyXmlDocument(xmlLines);
    case WhyForm::kText:
      return std::string(textLines);
    case WhyForm::kUnknown:
      break;
  }
  return std::string(unknownMode);
}

std::vector<std::string_view> WhyValueFields(std::string_view list) {
  // The fields are views into the caller's text and must not outlive it. Red,Dark red,Blue gives
  // Red and Dark red.
  std::vector<std::string_view> fields;
  for (size_t comma = list.find(','); comma != std::string_view::npos; comma = list.find(',')) {
    fields.push_back(list.substr(0, comma));
    list.remove_prefix(comma + 1);
  }
  return fields;
}

}  // namespace kq::com
