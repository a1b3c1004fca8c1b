// The run protocol's stops and the client's replies. Every stop hands its text
// to the caller's thread and waits for the client's answer, an "ACTION=" reply
// that ParseClientAction reads into an action code. While a client callback
// object is registered, the dialog, debug and error stops are delivered by
// calling its "RunCallBack" method instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/commands/upcalls.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// The action code of a client's reply. Unsigned 16 bits: a numeric reply may
// give any of them, so the codes below are the named ones, not the only ones.
using TClientAction = uint16_t;
enum : TClientAction {
  kActionOk = 0,
  kActionAgainDefs = 3,
  kActionAgainNoDefs = 4,
  kActionBack = 5,
  kActionExit = 11,
  kActionMacro = 12,
  kActionDlgEvent = 13,
  kActionExitProc = 14,
  kActionValidate = 15,
  kActionReconfig = 16,
  kActionStep = 17,
  kActionRun = 18,
  kActionCanExitProc = 20,
};

// What SendReportStop returns when the report was to be written to a file and
// could not be: the status of a failure that has been reported.
inline constexpr TClientAction kReportFileFailed = 1;

// Kinds of the client callback.
enum : int32_t {
  kCallbackDialog = 1,
  kCallbackDebug = 2,
  kCallbackError = 3,
};

// A quoted field of a stop: the text between double quotes, each double quote
// in it doubled.
std::string QuoteText(std::string_view text);
// QuoteString, the same as the stop writers call it with their engine record,
// is declared in server/inference/upcalls.h.

// Reads a client's reply. The out arguments that are given are preset to an
// empty identity, the whole reply and 0; the verbs that carry more set them:
// MACRO the named item and "OK" or "", DLGEVENT the control's name and the
// event number, RECONFIG the node number, FSELECT_OK and DEFMENUINFO the rest
// of the reply, a numeric reply "n,m,text" the number m and the text. A reply
// without "ACTION=" is EXIT for clients of version 4 and above, else OK (so
// is the empty reply of a stop that reached nobody); an unknown verb is OK.
// Numbers are decimal (sign, digits, fraction, exponent), rounded halves to
// even; one that is not finite or does not fit 32 bits is not a number.
TClientAction ParseClientAction(tKqinstance& kq, std::string_view reply,
                                kb::TItemId* item = nullptr, std::string* text = nullptr,
                                int32_t* number = nullptr);

// The verb of a reply, upper-cased and trimmed; empty without "ACTION=".
std::string ReplyVerb(std::string_view reply);

// Hands a stop to the client and returns its reply; the empty reply when
// nothing was delivered (no pass running, or a stop already waiting).
std::string HandStop(tKqinstance& kq, const std::string& stop);

// While a client callback object is installed, calls its "RunCallBack" with
// the kind and the text (by reference: the sender's own copy) instead of
// sending a stop, and returns true; false when none is installed. A callback
// object without the method, or whose method fails, raises.
bool DeliverToCallback(tKqinstance& kq, int32_t kind, const std::string& text, bool byReference);

// Where the senders are declared, by the layer that calls them:
// server/proclang/upcalls.h SendErrorStop ("Error,"), SendRuntimeErrorStop
// ("ERROR,") and SendDebugStop; server/commands/upcalls.h SendMessageStop,
// SendFileSelectStop, SendPauseStop and SendHelpStop;
// server/inference/upcalls.h SendDialogStop, SendReportStop,
// SendDispConfigStop, SendDispExposedStop, SendSingleStepStop and
// SendWatchdog. SendWatchdogStop and ResetWatchdogTimer are in watchdog.h.

}  // namespace kq::dialogs
