// CUD XML: the configuration-data list as a document of ITEM elements (with
// PROP elements for object properties) under a CUD root. The writer builds
// the text; the reader parses through platform/xml.h, whose one decoding of
// references is the only one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/dialogs/cud_list.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// With an empty indent the whole document, lines ending CR LF except the
// closing "</CUD>"; otherwise only the PROP lines of a property list. The
// cells list as for WriteCudText.
void WriteCudXml(std::string_view indent, const TCudList& list,
                 const std::vector<std::string>* cells, std::string& out);

// Reads the ITEM elements of the document (with `isFile`, of the file that
// `text` names in engine text) into the list; names as ReadCudText takes them, unknown ones
// appended to `errorText` (not emptied first). False for an empty text,
// malformed XML, an unreadable file or a value that cannot be converted
// (the reason in `failure` when given); entries read before stay.
bool ReadCudXml(tKqinstance& kq, TCudList& list, const kb::TItemIdList& ids, std::string_view text,
                bool isFile, std::string& errorText, bool restrict, std::string* failure = nullptr);

// An attribute value's escapes: those of EncodeXmlEntities, and CR, LF and
// TAB as character references so that they survive attribute reading.
std::string EscapeCudXmlValue(std::string_view text);

}  // namespace kq::dialogs
