/*
 * Cuts argument text at separators and resolves argument names to item references. The two public
 * cutters share one template and differ only in the width of their counts: it scans for the
 * separator's first letter, compares the rest in place and, on a match, moves the caller's view,
 * so repeated calls walk through the text. A caller can first ask which of comma and space
 * separates the arguments. A name that does not resolve is recorded in the caller's error record.
 */
#include "server/proclang/arguments.h"

#include <climits>
#include <string>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/name_resolution.h"

namespace kq::proclang {

namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename Count>
bool NextArgumentOf(const char*& text, Count& length, std::string_view separator,
                    const char*& argument, Count& argumentLength) {
  argument = nullptr;
  argumentLength = 0;
  std::string sep(separator.substr(0, kSeparatorMax));
  if (sep.empty() || !text) return false;
  for (char& c : sep) c = Upper(c);
  // A word character at either end of the separator turns on the boundary checks: "TO" needs them,
  // "," does not.
  const bool word = IsWordChar(sep.front()) || IsWordChar(sep.back());
  const char delimiters[2] = {sep.front(), Lower(sep.front())};

  const char* const start = text;
  const size_t total = length;
  const char* p = start;
  size_t remaining = total;
  while (remaining > 0) {
    const int limit =
        remaining > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(remaining);
    const char* c =
        kb::ScanToDelimiter(p, kb::kScanMatchEqual, std::string_view(delimiters, 2), limit);
    if (!c || *c == '\0') return false;
    const size_t offset = static_cast<size_t>(c - start);
    // Tested first, because the comparison below reads `c[i]` up to the separator's full length
    // and must stay inside the view.
    bool ok = offset + sep.size() <= total;
    if (ok && word && c != start) ok = c[-1] == ')' || c[-1] == ' ';
    for (size_t i = 1; ok && i < sep.size(); ++i) ok = Upper(c[i]) == sep[i];
    if (ok && word && offset + sep.size() < total) {
      // The end of the view counts as the end of the text: nothing beyond
      // the view is read.
      const char after = c[sep.size()];
      ok = after == ' ' || after == '\0' || after == '(';
    }
    if (ok) {
      // With "5 TO 10" and "TO" the match is at offset 2: the argument is "5 " and the view
      // becomes " 10", of length 7 - 2 - 2 = 3.
      argument = start;
      argumentLength = static_cast<Count>(offset);
      text = c + sep.size();
      length = static_cast<Count>(total - offset - sep.size());
      return true;
    }
    // A rejected candidate only moves the scan on by one character. In "TOTAL TO 5" the first "TO"
    // fails because "T" follows it, and the cut comes at offset 6. The argument still begins at
    // `start`, so it is "TOTAL ".
    p = c + 1;
    remaining = total - offset - 1;
  }
  return false;
}

}  // namespace

bool NextArgument(const char*& text, uint16_t& length, std::string_view separator,
                  const char*& argument, uint16_t& argumentLength) {
  return NextArgumentOf(text, length, separator, argument, argumentLength);
}

bool NextArgument32(const char*& text, uint32_t& length, std::string_view separator,
                    const char*& argument, uint32_t& argumentLength) {
  return NextArgumentOf(text, length, separator, argument, argumentLength);
}

char FirstArgumentSeparator(const char* text, uint16_t length) {
  if (!text || length == 0) return ' ';
  const char* comma = kb::ScanToDelimiter(text, kb::kScanMatchEqual, ",", length);
  const char* space = kb::ScanToDelimiter(text, kb::kScanMatchEqual, " ", length);
  const bool hasComma = comma && *comma == ',';
  const bool hasSpace = space && *space == ' ';
  // Both pointers lie in the same text, so the lower one comes first: "a, b" gives a comma, "a
  // b,c" a space.
  if (hasComma && (!hasSpace || comma < space)) return ',';
  return ' ';
}

bool IsEngineWindowName(const char* text, uint16_t length, uint64_t& value) {
  if (!text) return false;
  std::string_view name = kb::TrimBlanks(std::string_view(text, length));
  // Unlike separators, the name is compared with regard to case. `value` is written only on a
  // match.
  if (name.size() > 255 || name != "KQ_WINDOW") return false;
  value = 0;
  return true;
}

bool ResolveVariable(tKqinstance& kq, const char* name, uint16_t length, tProcContext& context,
                     kb::TItemRef& ref, uint32_t& typeFlags, kb::tError& error, bool* indexGiven) {
  // Cleared first, so an unresolved name leaves no flags from an earlier call.
  typeFlags = 0;
  if (!ResolveItemName(kq, name, length, context, ref, indexGiven)) {
    SetError(error, name, length, std::string(kb::Message(kMsgUnknownVariable)),
             kErrUnknownVariable);
    return false;
  }
  typeFlags = kb::GetItemTypeFlags(kq, ref);
  return true;
}

}  // namespace kq::proclang
