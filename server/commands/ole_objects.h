// The numbered automation objects of a running application (OLE2OPEN and its
// sibling statements): the list of objects, the argument list each call
// builds, the call along a member path and the delivery of its result. Only
// the caller's (COM) thread touches an object: on the engine thread every
// creation, call and release is handed to it as an "OLE" request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch.h"
#include "platform/variant.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/error_numbers.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

// What one call can carry. A call beyond them is refused, never overrun.
inline constexpr int kOleArgsMax = 100;
inline constexpr int kOleWordsMax = 200;
inline constexpr size_t kOleProgIdMax = 255;
inline constexpr size_t kOlePathMax = 1024;
inline constexpr size_t kOleNameMax = 201;
inline constexpr int kOleIndexMax = 51;

// Argument type bytes: 0x80 marks a by-reference argument, the rest is the
// automation type.
enum : uint8_t {
  kOleArgEmpty = 0,
  kOleArgNumber = 5,
  kOleArgObject = 12,
  kOleArgNumberRef = 0x80 + 5,
  kOleArgTextRef = 0x80 + 8,
};

// Call kinds.
enum : uint8_t { kOleCallMethod = 1, kOleCallGet = 2, kOleCallPut = 4 };

inline constexpr char kMsgUnknownMember[] = "Unknown method / property";
inline constexpr char kMsgSubNotDispatch[] = "Sub property not dispatch interface";
inline constexpr char kMsgInvalidIndex[] = "Invalid index value";

struct tOleArgument {
  uint8_t type = kOleArgEmpty;
  double number = 0;        // types 5 and 133; a 133 is passed by its address
  std::string text;         // type 136; holds the object's text after the call
  int32_t otherHandle = 0;  // type 12: the object is taken when the call is made
  kb::TItemRef boundItem;   // cleared when the argument came from no item
  uint32_t boundFlags = 0;  // 0x80, 0x40000000 or 0x20000000: how it is written back
};

struct tOLE2conv {
  int32_t handle = 0;
  platform::Variant object;
  uint8_t callKind = kOleCallMethod;
  uint8_t argCount = 0;
  uint8_t namedArgCount = 0;
  uint16_t wordCount = 0;
  std::array<tOleArgument, kOleArgsMax> args;
  std::unique_ptr<tOLE2conv> next;
};

// The list lives in the back-end slice; these are its lifecycle rows.
// Init empties the list (closing what an earlier run left); reset and free
// close every object.
void InitOleObjects(tKqinstance& kq);
void CloseAllOleObjects(tKqinstance& kq);

// The new handle: the lowest from 1 that no open object has; the record goes
// to the front. The object is moved in: the engine thread registers objects
// the caller's thread created and must not touch their reference count.
int32_t RegisterOleObject(tKqinstance& kq, platform::Variant object);
tOLE2conv* FindOleObject(tKqinstance& kq, int32_t handle);
// Unlinks and frees the record; its object is released on the caller's
// thread (handed over from the engine thread). Nothing for a handle not open.
void CloseOleObject(tKqinstance& kq, int32_t handle);

// Argument builders. Each does nothing when the handle is not open (and
// AddOleObjectArg when the other handle is not), and gives false only when
// the call's argument storage is full.
bool AddOleStringArg(tKqinstance& kq, int32_t handle, const kb::TItemRef& boundItem,
                     std::string_view text, uint32_t boundFlags);
bool AddOleNumberRefArg(tKqinstance& kq, int32_t handle, const kb::TItemRef& boundItem,
                        double number, uint32_t boundFlags);
bool AddOleNumberArg(tKqinstance& kq, int32_t handle, double number);
bool AddOleEmptyArg(tKqinstance& kq, int32_t handle);
bool AddOleObjectArg(tKqinstance& kq, int32_t handle, int32_t otherHandle);
void ClearOleArgs(tKqinstance& kq, int32_t handle);

// Calls the member path on the numbered object with its collected arguments
// and delivers the result into the result item by its flags (with
// `objectResult`, an object result as a new numbered object). Runs on the
// caller's thread. False after filling the error record, or, with nothing
// reported, when the handle is not open or an object result has no item.
bool InvokeOleMember(tKqinstance& kq, int32_t handle, std::string_view memberPath, bool putFlag,
                     uint32_t resultFlags, const kb::TItemRef& resultItem, bool objectResult,
                     kb::tError& error);
// The same from the engine thread: handed to the caller's thread (request
// kind 2). 335 "Error suspending secondary thread" when the hand-off fails.
bool HandOffOleMember(tKqinstance& kq, int32_t handle, std::string_view memberPath, bool putFlag,
                      uint32_t resultFlags, const kb::TItemRef& resultItem, bool objectResult,
                      kb::tError& error);
// InvokeOleMember or HandOffOleMember, by the calling thread.
bool CallOleMemberOfObject(tKqinstance& kq, int32_t handle, std::string_view memberPath,
                           bool putFlag, uint32_t resultFlags, const kb::TItemRef& resultItem,
                           bool objectResult, kb::tError& error);

// Creates the object of the class on the calling thread, through the class
// registry. 335 with the system's text when the class is not known or its
// creation fails.
bool CreateOleObjectHere(std::string_view progId, platform::Variant& object, kb::tError& error);

// ---- the dispatch call both member layers make ------------------------------

// The interface a value holds (directly or by reference); nullptr when none.
platform::IDispatch* OleObjectOf(const platform::Variant& value);
// The member's dispatch id; false when the object has no member of that name
// (or the name is longer than a member name can be).
bool FindOleMember(platform::IDispatch* object, std::string_view name, platform::DISPID& id);
// Calls the member with the arguments in written order. A put sends the last
// argument as the value (by reference when it is an object). Raises
// platform::OleException with the object's own text, else the system's.
platform::Variant CallOleDispatch(platform::IDispatch* object, platform::DISPID id,
                                  uint8_t callKind, std::vector<platform::Variant>& args,
                                  bool wantResult);

}  // namespace kq::commands
