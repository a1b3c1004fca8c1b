#include "tests/support/fake_client.h"

#include "server/kb/runtime/engine_thread.h"
#include "server/engine/instance.h"

namespace kq::testing {

void FakeClient::Script(std::vector<std::string> replies) {
  replies_.assign(replies.begin(), replies.end());
}

std::string FakeClient::RunToEnd(const std::string& first) {
  std::string text = kb::RunEngineStep(kq_, first);
  while (!text.starts_with("END") && !text.starts_with("ERROR")) {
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

}  // namespace kq::testing
