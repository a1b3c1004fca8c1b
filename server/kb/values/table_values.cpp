// The family of database tables (kind 9): the table's SQL text and its
// connection text.
#include "server/kb/items/item_table.h"
#include "server/kb/store/db_table.h"
#include "server/kb/values/value_families.h"

namespace kq::kb::detail {
namespace {

// Goes from the reference's item to its entry and from the entry's id to the table record. It
// gives nullptr when either step finds nothing, and both callers test for that.
TDBTable* TableOf(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  return e ? GetDBTableById(kq, e->id) : nullptr;
}

}  // namespace

bool ReadTableText(tKqinstance& kq, const TItemRef& ref, std::string& text) {
  TDBTable* table = TableOf(kq, ref);
  if (!table) return false;
  if (ref.member == kTableMemberDsn) {
    // The connection text ends at its first NUL: "abc\0xyz" reads as "abc". Without a NUL, `find`
    // gives npos and `substr` keeps the whole string.
    const std::string& c = GetDBTableDSN(*table);
    text = c.substr(0, c.find('\0'));
    return true;
  }
  if (ref.member == kTableMemberSql) {
    text = GetDBTableSQL(*table);
    return true;
  }
  // Another member leaves `text` as the caller passed it.
  return false;
}

void WriteTableText(tKqinstance& kq, const TItemRef& ref, std::string_view text) {
  TDBTable* table = TableOf(kq, ref);
  if (!table) return;
  if (ref.member == kTableMemberDsn)
    SetDBTableDSN(*table, std::string(text));
  else if (ref.member == kTableMemberSql)
    SetDBTableSQL(*table, std::string(text));
}

}  // namespace kq::kb::detail
