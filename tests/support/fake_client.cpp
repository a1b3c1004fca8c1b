#include "tests/support/fake_client.h"

#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"

namespace kq::testing {

void FakeClient::Script(std::vector<std::string> replies) {
  replies_.assign(replies.begin(), replies.end());
}

std::string FakeClient::RunToEnd(const std::string& first) {
  std::string text = kb::RunEngineStep(kq_, first);
  // While the pass is active every text is a stop, "ERROR," ones included.
  while (kb::Thread(kq_).passActive) {
    stops_.push_back(text);
    std::string reply = "ACTION=OK";
    if (!replies_.empty()) {
      reply = replies_.front();
      replies_.pop_front();
    }
    text = kb::RunEngineStep(kq_, reply);
  }
  return text;
}

PassOutcome RunOnEngine(kq::tKqinstance& kq, const std::function<void(kq::tKqinstance&)>& body,
                        std::vector<std::string> replies) {
  kq.thread.enginePass = [&body](kq::tKqinstance& k) {
    body(k);
    // The last reply would otherwise stay behind in the shared text.
    k.thread.ipc.text.clear();
    return true;
  };
  FakeClient client(kq);
  client.Script(std::move(replies));
  PassOutcome outcome;
  outcome.end = client.RunToEnd();
  kq.thread.enginePass = nullptr;
  outcome.stops = client.stops();
  return outcome;
}

}  // namespace kq::testing
