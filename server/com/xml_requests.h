// Pieces shared by the XML entry points (RunXML, ValidateConfig and the
// why-invalid calls): reading an attribute the way those requests are read,
// their extra decoding pass, splitting an embedded stop text, and the list
// of name=value entries they collect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml.h"

namespace kq::com {

// The value of the first attribute whose trimmed name matches `name` without
// regard to letter case, decoded once more by DecodeXmlEntities and trimmed
// of characters up to the space; empty when the attribute is missing. The
// second decoding is part of what callers of these entry points rely on: an
// "&amp;lt;" in the request reaches the engine as "<".
std::string GetXmlAttribute(const platform::XmlElement& element, std::string_view name);

// One pass from the left: "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and
// "&#37;" become their character; everything else, a lone "&" included, is
// copied.
std::string DecodeXmlEntities(std::string_view text);

// A stop text such as "DIALOG: Colour" split at its first colon into the
// trimmed verb and rest; without a colon the verb is the whole trimmed text.
void SplitStopText(std::string_view text, std::string& verb, std::string& rest);

// A RunXML input for a whole array of `cells` cells. RunXML's output of such
// an array is its list of double-quoted cells with the outer two quotes
// dropped (a","b); given back, that value is the list again ("a","b"), so
// that cells such as "" and "," keep their places. A value that already is
// a list of `cells` quoted cells, or has no double quote, stays as it is.
std::string RunXmlArrayInput(std::string_view value, size_t cells);

// Entries "name=value" in request order. The name of an entry is its text
// before the first "="; a lookup finds the first entry whose name matches
// without regard to letter case.
class NameValueList {
 public:
  void Add(std::string_view name, std::string_view value);
  const std::vector<std::string>& Entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  static std::string_view NameOf(std::string_view entry);
  static std::string_view ValueOf(std::string_view entry);
  // The value of the first entry named `name`; false when there is none.
  bool Find(std::string_view name, std::string& value) const;

 private:
  std::vector<std::string> entries_;
};

}  // namespace kq::com
