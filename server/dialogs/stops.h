// The stops through which the engine tells the client about errors. Each one
// hands its text to the caller's thread and waits for the client's answer,
// which these stops do not examine. While a client callback object is
// registered, error stops are delivered by calling its "RunCallBack" method
// with kind 3 instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/commands/upcalls.h"
#include "server/inference/upcalls.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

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

// The action code of a client's reply "ACTION=" verb [, rest]: OK 0,
// AGAIN_DEFS 3, AGAIN_NODEFS 4, BACK 5, EXIT 11, STEP 17, RUN 18,
// FSELECT_OK 0 with the rest as `text`, or a number rounded halves to even.
// A reply without "ACTION=", or with another verb, reads as OK. The run
// protocol's full reply reader replaces this one.
int16_t ReadActionCode(std::string_view reply, std::string* text = nullptr);

// SendErrorStop ("Error,") and SendRuntimeErrorStop ("ERROR,") are declared
// in server/proclang/upcalls.h; SendMessageStop and SendFileSelectStop in
// server/commands/upcalls.h; SendDialogStop and SendReportStop in
// server/inference/upcalls.h.

}  // namespace kq::dialogs
