// The stops through which the engine tells the client about errors. Each one
// hands its text to the caller's thread and waits for the client's answer,
// which these stops do not examine. While a client callback object is
// registered, error stops are delivered by calling its "RunCallBack" method
// with kind 3 instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// SendErrorStop ("Error,") and SendRuntimeErrorStop ("ERROR,") are declared
// in server/proclang/upcalls.h.

}  // namespace kq::dialogs
