// Identities of knowledge items, values and members, their lists, and the small
// text helpers that the procedure languages and server methods share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::kb {

// A: carried (may name a module), never compared. B: the item's id.
// C: 0, a value or property id inside an object, or a negative member code.
struct TItemId {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

void SetItemId(int32_t a, int32_t b, int32_t c, TItemId& id);
void ClearItemId(TItemId& id);
bool SameItemId(const TItemId& x, const TItemId& y);
// An identity with only A set counts as empty.
bool IsEmptyItemId(const TItemId& x);
bool IsFullItemId(const TItemId& x);
void CopyItemId(TItemId& dest, const TItemId& source);
std::string ItemIdToText(const TItemId& id);  // "a,b,c"

// A growable list of identities; positions are 1-based where the engine counts.
using TItemIdList = std::vector<TItemId>;

void InitItemIdList(TItemIdList& list);
// With `unique`, nothing is added when an element SameItemId to id exists.
void AddItemId(TItemIdList& list, const TItemId& id, bool unique);
// Removes the first element SameItemId to id; nothing when absent.
void RemoveItemId(TItemIdList& list, const TItemId& id);
void FreeItemIdList(TItemIdList& list);

// The application header's table of identity lists, keyed by an identity.
struct TItemIdListEntry {
  TItemId key;
  TItemIdList list;
};
using TItemIdListTable = std::vector<TItemIdListEntry>;

void InitItemIdListTable(TItemIdListTable& table);
void FreeItemIdListTable(TItemIdListTable& table);

// "a,b,c" with blanks around the numbers -> id; any failure leaves 0,0,0.
void ParseItemId(std::string_view text, TItemId& id);

// ScanToDelimiter flags.
enum : int {
  kScanMatchEqual = 1,     // match a character equal to a delimiter
  kScanMatchDiffer = 2,    // match a character that differs from a delimiter
  kScanWordBoundary = 4,   // accept a match only after a line break, space or ')'
  kScanSkipByAtCount = 8,  // no nesting; skip as many matches as '@' in the line
};

// Returns a pointer to the first matching delimiter outside parentheses,
// brackets and quotes, the terminating NUL when none matches, or nullptr when
// text is null or the scan passes `limit` characters (-1: no limit). `text`
// must be NUL-terminated.
const char* ScanToDelimiter(const char* text, int flags, std::string_view delimiters,
                            int limit = -1);

// True when s holds only characters with codes 0 to 32.
bool IsBlank(std::string_view s);
// Trims characters with codes 0 to 32 at both ends.
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimLeftBlanks(std::string_view s);
std::string_view TrimRightBlanks(std::string_view s);

const char* BoolToText(bool b);  // "TRUE" / "FALSE"

// Not empty after trimming, not starting with a digit, and only letters,
// digits and '_'.
bool IsValidName(std::string_view s);

// & > < " ' % and the degree sign become XML character entities.
std::string EncodeXmlEntities(std::string_view s);

// The standard integer conversion: optional sign, decimal digits, nothing else.
bool TryParseInt32(std::string_view text, int32_t& value);

}  // namespace kq::kb
