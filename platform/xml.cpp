/*
 * Turns XML bytes or text into a pugixml tree and hands out its names, text and attributes in
 * Cp1252, with UTF-8 on request for attribute values. Each parse entry point clears the old tree,
 * checks a size limit or reads the file, converts the input to UTF-8 and ends in ParseUtf8. An
 * XmlElement only points into the document's tree, so it must not be used after that document is
 * parsed again or destroyed.
 */
#include "platform/xml.h"

#include <pugixml.hpp>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"

namespace kq::platform {

namespace {

// Escapes and attribute whitespace conversion as XML prescribes; no
// end-of-line normalisation, so line breaks in element text survive; no
// document type declaration is interpreted.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute;

// The pointer must come from internal_object() of a node whose document still holds it; pugixml
// cannot check this.
pugi::xml_node Node(void* p) {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p));
}

std::string ToEngine(const char* utf8) {
  return Utf8ToCp1252(utf8 ? utf8 : "");
}

// The casts matter where char is signed: the Cp1252 letter 0xE9 would compare as negative and be
// trimmed as a blank.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Only the document's name is trimmed; the wanted name is compared as given.
bool NameMatches(std::string_view actual, std::string_view wanted, bool ignoreCase) {
  actual = TrimBlanks(actual);
  return ignoreCase ? EqualsNoCase(actual, wanted) : actual == wanted;
}

// Pairs bytes into code units: 3C 00 in little-endian order gives 0x003C, "<". An odd last byte is
// dropped.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    wide += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return Utf16ToUtf8(wide);
}

// The encoding named by an XML declaration at the start of the bytes, lower
// case; empty when there is none.
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return {};
  const size_t end = bytes.find("?>");
  // A declaration without its closing "?>" leaves this empty, so it counts as naming no encoding.
  const std::string_view decl = bytes.substr(0, end == std::string_view::npos ? 0 : end);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t i = decl.find_first_of("\"'", at);
  if (i == std::string_view::npos) return {};
  // The closing quote must be of the same kind as the opening one: encoding='UTF-8' gives "utf-8".
  const size_t close = decl.find(decl[i], i + 1);
  if (close == std::string_view::npos) return {};
  return LowerCase(decl.substr(i + 1, close - i - 1));
}

}  // namespace

// The first sign that fits decides: a byte order mark, then a zero byte beside the first "<",
// which shows UTF-16 without a mark, and only then the declaration, which can be searched as plain
// bytes by that point.
std::string XmlBytesToUtf8(std::string_view bytes, bool utf8ByDefault) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16BytesToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16BytesToUtf8(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0')
    return Utf16BytesToUtf8(bytes, false);
  if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<')
    return Utf16BytesToUtf8(bytes, true);
  const std::string declared = DeclaredEncoding(bytes);
  if (declared == "utf-8" || declared == "utf8") {
    // A declared UTF-8 is taken at its word here; with utf8ByDefault it is checked below like
    // undeclared text.
    if (!utf8ByDefault) return std::string(bytes);
  } else if (!utf8ByDefault || !declared.empty()) {
    return Cp1252ToUtf8(bytes);
  }
  // Bytes that are not valid UTF-8 are read as Cp1252: a lone E9 before "<" becomes C3 A9. The
  // UTF-16 result is dropped, as only the validity counts.
  bool valid = false;
  Utf8ToUtf16(bytes, &valid);
  return valid ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

// ---- elements ---------------------------------------------------------------

std::string XmlElement::Name() const {
  return node_ ? ToEngine(Node(node_).name()) : std::string();
}

std::string XmlElement::Text() const {
  std::string out;
  if (!node_) return out;
  // Only direct text and CDATA children count: <a>x<b>y</b>z</a> gives "xz". The parse options
  // make pugixml drop text that is only whitespace between two tags.
  for (pugi::xml_node child : Node(node_).children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  return Utf8ToCp1252(out);
}

bool XmlElement::Attribute(std::string_view name, std::string& value, bool ignoreCase) const {
  std::string utf8;
  if (!AttributeUtf8(name, utf8, ignoreCase)) return false;
  value = ToEngine(utf8.c_str());
  return true;
}

// Names are compared in Cp1252 while the value stays UTF-8, so characters outside Cp1252 survive.
// The first match in document order wins, and value is left untouched when none is found.
bool XmlElement::AttributeUtf8(std::string_view name, std::string& value, bool ignoreCase) const {
  if (!node_) return false;
  for (pugi::xml_attribute a : Node(node_).attributes()) {
    if (!NameMatches(Utf8ToCp1252(a.name()), name, ignoreCase)) continue;
    value = a.value();
    return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> XmlElement::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!node_) return out;
  for (pugi::xml_attribute a : Node(node_).attributes())
    out.emplace_back(ToEngine(a.name()), ToEngine(a.value()));
  return out;
}

std::vector<XmlElement> XmlElement::Children() const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (pugi::xml_node child : Node(node_).children())
    if (child.type() == pugi::node_element) out.push_back(XmlElement(child.internal_object()));
  return out;
}

std::vector<XmlElement> XmlElement::Children(std::string_view name, bool ignoreCase) const {
  std::vector<XmlElement> out;
  for (const XmlElement& child : Children())
    if (NameMatches(child.Name(), name, ignoreCase)) out.push_back(child);
  return out;
}

// ---- documents --------------------------------------------------------------

struct XmlDocument::Impl {
  pugi::xml_document doc;
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
// Defined here because deleting Impl needs its complete type.
XmlDocument::~XmlDocument() = default;

bool XmlDocument::ParseUtf8(std::string utf8, std::string& error) {
  impl_->doc.reset();
  // load_buffer copies the bytes, so the tree does not depend on utf8 after the return.
  const pugi::xml_parse_result result =
      impl_->doc.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
  if (result) return true;
  // The offset counts bytes of the converted UTF-8, not of the caller's input: it shifts by one
  // for each Cp1252 "é" before it, which takes two bytes in UTF-8.
  error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
  // pugixml can keep the part it parsed before the error; clearing it leaves TopElements empty
  // after a failure.
  impl_->doc.reset();
  return false;
}

bool XmlDocument::ParseText(std::string_view engineText, std::string& error, size_t maxBytes) {
  impl_->doc.reset();
  // The limit applies to the Cp1252 bytes; the UTF-8 made from them may be longer.
  if (engineText.size() > maxBytes) {
    error = "XML document too large";
    return false;
  }
  return ParseUtf8(Cp1252ToUtf8(engineText), error);
}

bool XmlDocument::ParseUtf8Text(std::string_view utf8, std::string& error, size_t maxBytes) {
  impl_->doc.reset();
  if (utf8.size() > maxBytes) {
    error = "XML document too large";
    return false;
  }
  return ParseUtf8(std::string(utf8), error);
}

bool XmlDocument::ParseFile(const std::string& path, std::string& error, size_t maxBytes) {
  impl_->doc.reset();
  std::string bytes;
  std::string why;
  // A file over the limit is refused here, so its error carries ReadWholeFile's "larger than"
  // text.
  if (!ReadWholeFile(path, bytes, maxBytes, &why)) {
    error = "Cannot read file " + NativePathForMessage(path) + " (" + why + ")";
    return false;
  }
  return ParseFileBytes(bytes, error, maxBytes);
}

bool XmlDocument::ParseFileBytes(std::string_view bytes, std::string& error, size_t maxBytes,
                                 bool utf8ByDefault) {
  impl_->doc.reset();
  if (bytes.size() > maxBytes) {
    error = "XML document too large";
    return false;
  }
  return ParseUtf8(XmlBytesToUtf8(bytes, utf8ByDefault), error);
}

// pugixml accepts several elements side by side at the top level, so there may be more than one.
std::vector<XmlElement> XmlDocument::TopElements() const {
  std::vector<XmlElement> out;
  for (pugi::xml_node child : impl_->doc.children())
    if (child.type() == pugi::node_element) out.push_back(XmlElement(child.internal_object()));
  return out;
}

}  // namespace kq::platform
