/*
 * Moves item values in and out as CUD text or XML. Reading fills a list through the matching
 * reader and then applies it to the items; writing builds or refreshes a list and hands it to the
 * matching writer. The exposed-item functions work on the server's own list, which keeps what was
 * read, while the others use a local list that ends with the call.
 */
#include "server/dialogs/cud_entry.h"

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/whole_files.h"
#include "server/dialogs/cud_apply.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

bool ApplyCudDataFile(tKqinstance& kq, std::string_view fileName, std::string& unknownNames,
                      std::string* failure) {
  unknownNames.clear();
  std::string path;
  if (!platform::ApplicationFilePath(TrimCud(fileName), path)) {
    if (failure) *failure = "Cannot open file : " + std::string(fileName);
    return false;
  }
  TCudList list;
  bool whole = false;
  const std::string lower = platform::LowerCase(path);
  // The test uses the lower-cased path, so DATA.XML counts as XML too. The XML reader is given the
  // trimmed name and told that it is a file; other files are loaded here and passed as text.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".xml") == 0) {
    whole = ReadCudXml(kq, list, {}, TrimCud(fileName), true, unknownNames, false, failure);
  } else {
    std::string bytes;
    if (std::string why; !platform::ReadWholeFile(path, bytes, kCudFileMax, &why)) {
      if (failure) *failure = "Cannot open file : " + std::string(fileName) + " (" + why + ")";
      return false;
    }
    // The file's lines, joined by CR LF.
    std::string text;
    size_t start = 0;
    // Both LF and CR LF end a line, and a last line without either still counts: "A\nB\r\n"
    // becomes A, CR LF, B, with no break at the end.
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string_view line(bytes.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!text.empty()) text += "\r\n";
      text += line;
      start = end + 1;
    }
    whole = ReadCudText(kq, list, {}, text, unknownNames, false, failure);
  }
  // The list is applied even when the reader returned false, so the entries it did take still
  // reach the items; the result tells the caller about the rest.
  ApplyCudList(kq, list, {}, false);
  return whole;
}

std::string WriteExposedCud(tKqinstance& kq, bool xml) {
  // The refresh must come before writing, since the writers see only the list and not the items.
  RefreshServerCudList(kq);
  std::string out;
  if (xml)
    WriteCudXml("", ServerCudList(kq), nullptr, out);
  else
    WriteCudText("", ServerCudList(kq), 0, nullptr, out);
  return out;
}

void ReadExposedCud(tKqinstance& kq, bool xml, std::string_view source, bool isFile,
                    std::string& unknownNames) {
  unknownNames.clear();
  const kb::TItemIdList& exposed = kb::AppFile(kq).header.exposedItems;
  TCudList& list = ServerCudList(kq);
  // What the readers say beyond the names they did not take is not looked
  // at: a value they could not read stays out of the items.
  if (xml)
    ReadCudXml(kq, list, exposed, source, isFile, unknownNames, true);
  else
    ReadCudText(kq, list, exposed, source, unknownNames, true);
  ApplyCudList(kq, list, exposed, true);
}

std::string EncodeCud(tKqinstance& kq, const kb::TItemIdList& items,
                      const std::vector<std::string>* arrays, bool xml) {
  TCudList list;
  BuildCudList(kq, list, items);
  std::string out;
  if (xml)
    WriteCudXml("", list, arrays, out);
  else
    WriteCudText("", list, 0, arrays, out);
  return out;
}

// The chooser runs after reading, when the unknown names are known, and before any item is set, so
// its refusal leaves the items unchanged. True means the list was applied, not that each value was
// accepted.
bool DecodeCud(tKqinstance& kq, bool xml, std::string_view source, bool isFile,
               std::string& unknownNames, const CudTargetChooser& chooseTarget) {
  unknownNames.clear();
  TCudList list;
  if (xml)
    ReadCudXml(kq, list, {}, source, isFile, unknownNames, false);
  else
    ReadCudText(kq, list, {}, source, unknownNames, false);
  std::string targetName;
  kb::TItemRef targetRef;
  if (!chooseTarget(unknownNames, targetName, targetRef)) return false;
  if (targetName.empty())
    ApplyCudList(kq, list, {}, false);
  else
    ApplyCudListToItem(kq, list, {}, targetName, targetRef, false);
  return true;
}

}  // namespace kq::dialogs
