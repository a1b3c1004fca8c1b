// Recording a server method's call in its object's state log. Every method
// that changes the application's state calls RecordStateLogCall once, with
// its arguments as received, before it acts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "server/com/state_log.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// One argument of a recorded call: a text, a boolean or a 32-bit integer.
class StateLogArg {
 public:
  StateLogArg(const std::string& text) : type_(kLogText), text_(text) {}
  StateLogArg(const char* text) : type_(kLogText), text_(text) {}
  StateLogArg(std::string_view text) : type_(kLogText), text_(text) {}
  StateLogArg(bool flag) : type_(kLogBool), flag_(flag) {}
  StateLogArg(int32_t number) : type_(kLogInt), number_(number) {}

  void AddTo(TStateLogCall& call) const;
  // The length the log keeps (texts end at their first zero character).
  size_t TextLength() const;

 private:
  StateLogParamType type_;
  std::string_view text_;
  bool flag_ = false;
  int32_t number_ = 0;
};

// Adds the call to the state log of the record's server object when state
// logging is on and answers whether it did; otherwise it only notes that the
// log no longer tells the object's whole state (StateLog::incomplete). A
// text the log cannot hold (over 65,535 characters) is refused with
// StateLogError before anything is recorded, so the method fails without
// acting and the log stays readable.
bool RecordStateLogCall(tKqinstance& kq, StateLogKind kind,
                        std::initializer_list<StateLogArg> args = {});
// Takes back the call that RecordStateLogCall answered true for, when the
// member was refused before it acted: a failed call in the log would fail
// again, or act otherwise, at every restore.
void WithdrawStateLogCall(tKqinstance& kq);

}  // namespace kq::com
