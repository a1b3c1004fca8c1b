// Reading an object's instance values and case rows from the ODBC data
// sources its database-table items name. The object loader runs the lookup
// for the tables whose mode is Live; DO's LOAD runs it at any time. The
// connection is read-only and forward-only: nothing is written to the source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TCaseColumn;
struct TDBTable;
struct TEnumeration;
struct TUSCObject;

// Reads the instances when `instances` is set, then the cases when `cases`
// is set; `atLoad` is set while the object is being loaded. False when a
// lookup's definition is incomplete (no name column, no such table item). A
// failure to connect, to execute or to read data switches the object's Live
// modes to Manual, writes the reason to the error log (never the password)
// and gives true: the object keeps what was read so far, and later loads do
// not try the source again.
bool LookupObjectsInDatabase(tKqinstance& kq, TUSCObject& obj, bool instances, bool cases,
                             bool atLoad);

// The two lookups; they raise std::runtime_error on a failure of the
// connection, the execution or a data read.
bool FillInstancesFromDatabase(tKqinstance& kq, TUSCObject& obj, bool atLoad);
bool FillCasesFromDatabase(tKqinstance& kq, TUSCObject& obj, bool atLoad);

// " WHERE ( <trimmed SQL text> )", or empty for an empty text.
std::string BuildWhereClause(const TDBTable& table);
// The table's SQL text when it is a complete statement; else SELECT of the
// columns, each in the table's quote characters, FROM the quoted table name
// and the WHERE clause.
std::string BuildLookupStatement(const TDBTable& table, const std::vector<std::string>& columns);

// "year-month-day[ time]" as a date in the locale's short date format; a text
// without "-" gives 1 January 2000. Raises std::invalid_argument for a part
// that is not a number or a date that does not exist.
std::string NormaliseDateText(std::string_view text);
// "FALSE" for 0, NO, FALSE and OFF (any case, blanks around); else "TRUE".
std::string NormaliseBooleanText(std::string_view text);

// The name a message gives a case column: the object's own name for its own
// value column, the property's name for a property column, else the tested
// item's name; the column's database name when none is found.
std::string CaseColumnLabel(tKqinstance& kq, TUSCObject& obj, const TCaseColumn& column);

// The id of a name in a value-id column's list, adding the name with the
// smallest positive id the list lacks.
int32_t FindOrAddColumnValue(TCaseColumn& column, std::string_view name);
// Adds an enumeration entry of that name unless one exists.
void AddEnumChoiceIfMissing(TEnumeration& enumeration, std::string_view name);
// The largest ValueID among the object's values; 0 without values.
int32_t HighestValueId(TUSCObject& obj);

}  // namespace kq::kb
