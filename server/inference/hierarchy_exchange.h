// The exchange forms of the hierarchy log: an XML document, a key-per-line
// form that starts with a "*Version=" line, and a tab-separated table. The
// writers take the whole log or the part of it under one hierarchy; the
// readers (XML and key-per-line form) replace the log. HIERARCHYTOSTR and its
// kin reach them through server/commands/upcalls.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/inference/hierarchy_log.h"

namespace kq::platform {
class XmlElement;
}

namespace kq::inference {

// Nesting of node elements and "Indent=" values beyond this are refused, so
// that neither the reader nor a later XML writer recurses without bound.
inline constexpr int32_t kHierarchyMaxNesting = 256;
// Texts and files above this size are refused before they are read.
inline constexpr size_t kHierarchyTextMaxBytes = 16u << 20;

// ---- writers ----------------------------------------------------------------

// The number of direct children of entry `index` (1-based): the following
// entries deeper than it, up to the first that is not, counting those exactly
// one level deeper.
int32_t CountChildEntries(const tHierarchyLog& log, int32_t index);
// 2 x level blanks.
std::string IndentText(int32_t level);

// Appends the XML of entry `index` and its subtree at indentation `depth`;
// entries outside hierarchy `hierarchyName` (every entry when it is empty)
// are not written but searched for matching descendants. `index` is left on
// the first entry after the subtree.
void WriteHierarchyXmlNode(tKqinstance& kq, const tHierarchyLog& log,
                           std::string_view hierarchyName, int32_t& index, int32_t depth,
                           bool inside, std::string& text);
// The whole document: the declaration, "<log>", the subtree of the first
// entry of the hierarchy (else of entry 1) and "</log>" with nothing after it.
// Names and values are encoded; the text is engine text (Windows-1252).
void WriteHierarchyXml(tKqinstance& kq, const tHierarchyLog& log, std::string_view hierarchyName,
                       std::string& text);
// The key-per-line form and the table of the entries of the hierarchy and
// those below them (every entry when the name is empty).
void WriteHierarchyLines(tKqinstance& kq, const tHierarchyLog& log, std::string_view hierarchyName,
                         std::string& text);
void WriteHierarchyTable(const tHierarchyLog& log, std::string_view hierarchyName,
                         std::string& text);

// The table's column list.
enum : int32_t {
  kColumnProperty = 0,
  kColumnLineNo = 1,
  kColumnIndent = 2,
  kColumnValue = 4,
  kColumnName = 5,
};
struct tTableColumn {
  std::string name;  // trimmed, at most 40
  int32_t kind = kColumnProperty;
};
using tTableColumns = std::vector<tTableColumn>;
void InitTableColumns(tTableColumns& columns);
void AddTableColumn(tTableColumns& columns, std::string_view name, int32_t kind);
// 1-based index of the first column whose name equals the trimmed text
// without regard to letter case; 0 when none.
int32_t FindTableColumn(const tTableColumns& columns, std::string_view text);

// ---- readers ----------------------------------------------------------------

// Empties the log and reads the LOG element of the document into it; false
// for a document that is too large or not well-formed (the log unchanged),
// nested too deeply or holding a value that cannot be converted (the entries
// read so far stay). `fileBytes`: the text is a file's bytes, read as UTF-8
// when valid and as Windows-1252 otherwise; else it is engine text.
// `extended`: the …EXT statements' reading of value properties.
bool ReadHierarchyXml(tKqinstance& kq, std::string_view text, bool fileBytes, bool extended);
// One node element into a new entry at the log's current depth, with its
// object-level properties and values; false for a value that cannot be
// converted.
bool ReadHierarchyXmlNode(tKqinstance& kq, const platform::XmlElement& element, bool extended);
// The node elements among `elements`, each with its nested nodes one level
// deeper; `nesting` counts the levels already entered.
bool ReadHierarchyXmlNodes(tKqinstance& kq, const std::vector<platform::XmlElement>& elements,
                           bool extended, int32_t nesting);
// Empties the log and reads the key-per-line form into it. Lines are known
// by their keys wherever they stand in a record. False when the first line
// lacks "*VERSION", or for an "Indent=" outside 1 to kHierarchyMaxNesting, an
// integer or date that cannot be converted; entries read so far stay.
bool ReadHierarchyLines(tKqinstance& kq, std::string_view text);

// The value-text readings of the readers: true for "1", "TRUE", "YES" and
// "ON" in any case; yyyy-mm-dd (false for an impossible date; any other
// shape gives today); a number with "." or the locale's separator, with the
// count of its decimals.
bool ParseLoggedBoolean(std::string_view text);
bool ParseIsoDate(std::string_view text, double& date);
bool ParseLoggedNumber(std::string_view text, double& number, uint8_t& decimals);

}  // namespace kq::inference
