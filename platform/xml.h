// A small reader of XML documents for the engine's exchange formats
// (configuration data, hierarchies). Text handed in as a string is engine
// text (Windows-1252) whatever its declaration says; a file follows its byte
// order mark or its declared UTF-8 or UTF-16, else Windows-1252 (or, where
// the caller asks for it, UTF-8 when the bytes are valid UTF-8). Everything
// is parsed as UTF-8 and given back as engine text. Character and entity
// references are expanded once, by the parser; line breaks inside element
// text are kept as written, and no document type is read or fetched.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kq::platform {

// Documents above this size are refused before they are parsed.
inline constexpr size_t kXmlMaxBytes = 64u << 20;

class XmlElement {
 public:
  XmlElement() = default;
  explicit operator bool() const { return node_ != nullptr; }

  std::string Name() const;
  // The text of the element's own text and CDATA children, joined.
  std::string Text() const;
  // The value of the first attribute whose name, trimmed, equals `name`
  // (without regard to letter case when `ignoreCase`). False when absent.
  bool Attribute(std::string_view name, std::string& value, bool ignoreCase = false) const;
  // The same value as parsed, UTF-8, for a file name that must reach the
  // file system whole or be refused, never changed.
  bool AttributeUtf8(std::string_view name, std::string& value, bool ignoreCase = false) const;
  // Every attribute as name and value, in document order.
  std::vector<std::pair<std::string, std::string>> Attributes() const;
  // The child elements in document order, or those whose name equals `name`.
  std::vector<XmlElement> Children() const;
  std::vector<XmlElement> Children(std::string_view name, bool ignoreCase = false) const;

 private:
  friend class XmlDocument;
  explicit XmlElement(void* node) : node_(node) {}
  void* node_ = nullptr;  // a pugi::xml_node_struct, owned by the document
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // False with a message in `error` when the text is too large or not
  // well-formed XML; the document is then empty.
  bool ParseText(std::string_view engineText, std::string& error, size_t maxBytes = kXmlMaxBytes);
  // Text that is UTF-8 whatever its declaration says: a caller's text
  // before it became engine text.
  bool ParseUtf8Text(std::string_view utf8, std::string& error, size_t maxBytes = kXmlMaxBytes);
  // `path` is native (engine text names a file through ApplicationFilePath).
  bool ParseFile(const std::string& path, std::string& error, size_t maxBytes = kXmlMaxBytes);
  // The bytes of a file already read, decoded as XmlBytesToUtf8 does.
  bool ParseFileBytes(std::string_view bytes, std::string& error, size_t maxBytes = kXmlMaxBytes,
                      bool utf8ByDefault = false);
  // The top-level elements (normally the one root).
  std::vector<XmlElement> TopElements() const;

 private:
  bool ParseUtf8(std::string utf8, std::string& error);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bytes of a file's contents as UTF-8: by the byte order mark, by the
// byte pattern of an unmarked UTF-16 declaration, by a declared UTF-8
// encoding, else as Windows-1252. With `utf8ByDefault`, bytes that declare
// no encoding other than UTF-8 are taken as UTF-8 when they are valid UTF-8
// (what the XML default means) and as Windows-1252 otherwise, for files
// written by older programs that put 8-bit text under that declaration.
// Exposed for the tests.
std::string XmlBytesToUtf8(std::string_view bytes, bool utf8ByDefault = false);

}  // namespace kq::platform
