// The routines of the folders above that the procedure language calls: a
// procedure runs, a DO call, an OLE member read, a declared function looked
// up, a stop shown, the checking report filled, the server object's
// configuration data and hierarchy log read, a value's validity asked. Each
// is declared here once, in its owner's namespace, and defined by its owner
// as a plain function; the owner's own header includes this one. Only plain
// values cross: what proclang hands back unread (a declared function) is
// forward-declared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::platform {
class Variant;
}

namespace kq::kb {
struct tError;
struct TUSCObject;
struct tRuntimeValue;
}  // namespace kq::kb

namespace kq::proclang {
struct tProcContext;
struct tArgumentList;
}  // namespace kq::proclang

// ---- commands ---------------------------------------------------------------

namespace kq::commands {

// Owned by the external call back end; proclang only passes it on.
struct tDllFunction;

// Finds the procedure record of the item and runs it in mode 0; 2 when the
// item has no procedure. The procedure's result is left in the record that
// the context's `result` designates.
int16_t RunProcedureByNode(tKqinstance& kq, const kb::TItemId& procedureId,
                           proclang::tArgumentList* arguments, proclang::tProcContext& context);

// The DO statement over its argument text ("[number ,] Name[(arguments)]" or
// "Variable.member"): runs a procedure with arguments (what it returns is
// left in the context's result record), an event's code, an object method, a
// dialog, report or hierarchy, derives an attribute or calls a member of an
// automation object. Each argument of a procedure is passed as a Boolean when
// it evaluates as one, else as a number, else as a text; by-reference
// parameters are written back into the names given. Status 0 when done; 1
// with the error record filled; any other value is the status of what ran
// (a client's action, a missing procedure), handed back unchanged.
int16_t DoItem(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
               kb::tError& error);

// What CallOleVariantMember does with the path's last member.
enum : uint8_t {
  kOleModeRead = 0,  // its value
  kOleModePut = 1,   // puts the value into it
  kOleModeCall = 2,  // calls it as a method and keeps no result
};

// Evaluates a member path (names with argument lists in parentheses or
// square brackets) on the automation object `object` holds, on the caller's
// thread (handed over from the engine thread). On entry `value` holds the
// value to put (mode 1); on success it holds the path's value (mode 0) or is
// empty. False with the error record filled.
bool CallOleVariantMember(tKqinstance& kq, proclang::tProcContext& context,
                          const platform::Variant& object, std::string_view memberPath,
                          uint8_t mode, platform::Variant& value, kb::tError& error);

// Creates the automation object of the ProgID through the class registry, on
// the caller's thread (handed over from the engine thread). 335 with the
// system's text when the class is not known.
bool CreateOleObject(tKqinstance& kq, std::string_view progId, platform::Variant& object,
                     kb::tError& error);

// The first declared external function whose name equals `name`, ASCII
// letters compared without regard to case; nullptr when none.
tDllFunction* FindDllFunction(tKqinstance& kq, std::string_view name);

}  // namespace kq::commands

// ---- dialogs ----------------------------------------------------------------

namespace kq::dialogs {

// "Error," followed by the text.
void SendErrorStop(tKqinstance& kq, const std::string& text);
// "ERROR," followed by the text: the command and runtime errors of procedures.
void SendRuntimeErrorStop(tKqinstance& kq, const std::string& text);
// "DEBUG," followed by the text and, when the caption is not blank, the
// character 7 (BEL) and the caption. While a client callback object is
// registered the text goes to its RunCallBack (kind 2) instead. The answer is
// not examined.
void SendDebugStop(tKqinstance& kq, const std::string& text, std::string_view caption = {});

// The server object's configuration-data list as the EXPOSED functions read
// it. Entries, an entry's selected values and an entry's properties count
// from 1; a position out of range reads as nothing (0, empty text, false).
//
// Rebuilds the list from the application's exposed items.
void RefreshServerCudList(tKqinstance& kq);
int32_t ServerCudCount(tKqinstance& kq);
// Position of the entry of that name (compared exactly); 0 when absent.
int32_t FindServerCudEntry(tKqinstance& kq, std::string_view name);
std::string ServerCudEntryName(tKqinstance& kq, int32_t entry);
// The entry's value as the configuration-data text writes it alone: texts
// and value names unquoted, a list of values as "[a,b]".
std::string ServerCudEntryText(tKqinstance& kq, int32_t entry);
// True when the entry holds the selected values of a multi-select item
// rather than one value.
bool IsServerCudValueList(tKqinstance& kq, int32_t entry);
int32_t ServerCudValueCount(tKqinstance& kq, int32_t entry);
std::string ServerCudValueName(tKqinstance& kq, int32_t entry, int32_t value);
int32_t ServerCudPropCount(tKqinstance& kq, int32_t entry);
std::string ServerCudPropName(tKqinstance& kq, int32_t entry, int32_t prop);
int32_t ServerCudPropInstance(tKqinstance& kq, int32_t entry, int32_t prop);
// The property's value written alone, as for an entry.
std::string ServerCudPropText(tKqinstance& kq, int32_t entry, int32_t prop);

}  // namespace kq::dialogs

// ---- inference --------------------------------------------------------------

namespace kq::inference {

// Whether the value with that id is invalid for the object: marked in the
// runtime value (a boolean's flag of value id 1 or 2, a list's value number in
// its invalid array) or through the value's own InvalidOutcome property. False
// without a runtime value, for numeric and date objects and for an id the
// object does not have. Asked by value id, never by value number.
bool IsValueInvalid(kb::TUSCObject& obj, const kb::tRuntimeValue* runtime, int32_t valueId);

// The hierarchy log as the HIERARCHY functions read it. Entries and an
// entry's logged records count from 1; a position out of range reads as
// nothing (0, empty text, the empty identity).
int32_t HierarchyLogCount(tKqinstance& kq);
std::string HierarchyLogNodeName(tKqinstance& kq, int32_t entry);
std::string HierarchyLogHierarchyName(tKqinstance& kq, int32_t entry);
int32_t HierarchyLogDepth(tKqinstance& kq, int32_t entry);
kb::TItemId HierarchyLogNodeItem(tKqinstance& kq, int32_t entry);
// The base class name as it was logged.
std::string HierarchyLogBaseClassName(tKqinstance& kq, int32_t entry);
int32_t HierarchyLogRecordCount(tKqinstance& kq, int32_t entry);
// Empty for a record that carries a value's own text.
std::string HierarchyLogRecordName(tKqinstance& kq, int32_t entry, int32_t record);
// 0: a property of the node's object; n: of its n-th value.
int32_t HierarchyLogRecordValueNumber(tKqinstance& kq, int32_t entry, int32_t record);
// The logged value in canonical form: "." as decimal separator, dates as
// yyyy-mm-dd.
std::string HierarchyLogRecordText(tKqinstance& kq, int32_t entry, int32_t record);

}  // namespace kq::inference

// ---- com --------------------------------------------------------------------

namespace kq::com {

// While the record's runtime checking report is built, compile and run
// errors of its procedures are collected as lines instead of being shown.
bool IsCheckingReportActive(const tKqinstance& kq);
void AddCheckingReportLine(tKqinstance& kq, const std::string& line);

}  // namespace kq::com
