// Fuzz target: a state log text from outside, decoded; what decodes must
// encode to a text that decodes to the same calls (the decoder reads any case
// of hex digits, the encoder writes upper case). Bad texts are errors, not
// faults.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/com/state_log.h"

using namespace kq::com;

std::vector<std::string> FuzzSeeds() {
  StateLog log;
  TStateLogCall& load = AddStateLogCall(log, kLogLoadApplication);
  AddStateLogString(load, "THINCLI");
  AddStateLogString(load, "/apps/bike.kqa");
  AddStateLogBool(load, true);
  AddStateLogInt(AddStateLogCall(log, kLogClientVersion), -1);
  AddStateLogString(AddStateLogCall(log, kLogRun), "ACTION=OK");
  return {
      EncodeStateLog(log), "020100009ACTION=OK", "0E0120000000a",
      "0001300",           "0702000050000",      "FF0240G",
  };
}

namespace {

bool SameCalls(const StateLog& a, const StateLog& b) {
  if (a.calls.size() != b.calls.size()) return false;
  for (size_t i = 0; i < a.calls.size(); ++i) {
    const TStateLogCall& x = a.calls[i];
    const TStateLogCall& y = b.calls[i];
    if (x.kind != y.kind || x.params.size() != y.params.size()) return false;
    for (size_t j = 0; j < x.params.size(); ++j) {
      const TStateLogParam& p = x.params[j];
      const TStateLogParam& q = y.params[j];
      if (p.type != q.type || p.text != q.text || p.flag != q.flag || p.number != q.number)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  StateLog log;
  try {
    DecodeStateLog(text, log);
  } catch (const StateLogError&) {
    if (!log.calls.empty()) std::abort();  // a failed decode leaves nothing
    return 0;
  }
  for (const TStateLogCall& call : log.calls) {
    const char* signature = StateLogSignature(call.kind);
    if (signature) MatchesSignature(call, signature);
  }
  // Texts are kept up to a zero character, so the log, not the input, is
  // what must come back.
  StateLog again;
  try {
    DecodeStateLog(EncodeStateLog(log), again);
  } catch (const StateLogError&) {
    std::abort();
  }
  if (!SameCalls(log, again)) std::abort();
  return 0;
}
