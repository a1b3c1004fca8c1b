// The stops through which the engine tells the client about errors. Each one
// hands its text to the caller's thread and waits for the client's answer,
// which these stops do not examine. While a client callback object is
// registered, error stops are delivered by calling its "RunCallBack" method
// with kind 3 instead.
#pragma once

#include <cstdint>
#include <string>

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

// "Error," followed by the text.
void SendErrorStop(tKqinstance& kq, const std::string& text);
// "ERROR," followed by the text: the command and runtime errors of procedures.
void SendRuntimeErrorStop(tKqinstance& kq, const std::string& text);

}  // namespace kq::dialogs
