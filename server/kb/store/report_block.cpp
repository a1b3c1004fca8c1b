/*
 * Reads a report's definition from a record source, choosing the text encoding by the version
 * number at its head. Loading by id goes through the directory and then reads at the store's
 * current position. The block is reset before reading, so after a failure it holds the fields read
 * so far and defaults for the rest.
 */
#include "server/kb/store/report_block.h"

#include <cstring>

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/block_fields.h"

namespace kq::kb {

void InitReportBlock(TReportBlock& block) {
  block = TReportBlock();
}

bool ReadReportBlock(TRecordSource& src, TReportBlock& block) {
  InitReportBlock(block);
  TReportBlock& b = block;
  if (!ReadU16(src, b.version) || !ReadU8(src, b.byte1) || !ReadU8(src, b.byte2)) return false;
  if (b.version <= 256) {
    if (!ReadCountedText(src, b.name, 40) || !ReadCountedText(src, b.text100, 100)) return false;
  } else {
    if (!ReadShortText(src, b.name, 40) || !ReadShortText(src, b.text100, 100)) return false;
  }
  std::string text;
  if (!ReadSizedBytes(src, text)) return false;
  // Taken before the cut below, so it can exceed the text's size: 10 bytes with a NUL at index 4
  // give a length of 10 and a text of 4 characters.
  b.reportLength = static_cast<uint32_t>(text.size());
  text.resize(strnlen(text.data(), text.size()));
  b.reportText = std::move(text);
  return ReadU32(src, b.value1) && ReadRaw(src, b.options.data(), b.options.size()) &&
         ReadU32(src, b.value2);
}

bool LoadReportBlock(tKqinstance& kq, int32_t id, TReportBlock& block) {
  if (!FindDirectoryEntry(kq, id, true)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return ReadReportBlock(src, block);
}

void FreeReportBlock(TReportBlock& block) {
  block.reportText.clear();
  block.reportText.shrink_to_fit();
  InitReportBlock(block);
}

}  // namespace kq::kb
