// A client that drives a server object's run without any dialog machinery: it
// answers every stop with the next scripted reply and records the stops.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::testing {

class FakeClient {
 public:
  explicit FakeClient(kq::tKqinstance& kq) : kq_(kq) {}

  // Replies used in order; "ACTION=OK" once they run out.
  void Script(std::vector<std::string> replies);
  // Runs with `first`, answering stops until the pass ends; returns the text
  // that ends it ("END..." or "ERROR...").
  std::string RunToEnd(const std::string& first = "ACTION=OK");
  const std::vector<std::string>& stops() const { return stops_; }

 private:
  kq::tKqinstance& kq_;
  std::deque<std::string> replies_;
  std::vector<std::string> stops_;
};

// What the client saw during one engine pass.
struct PassOutcome {
  std::string end;  // the text that ended the run; "END,1" when the pass went on to its end
  std::vector<std::string> stops;
};

// Runs `body` as one pass on the engine thread; the client answers the stops
// with the scripted replies, then OK.
PassOutcome RunOnEngine(kq::tKqinstance& kq, const std::function<void(kq::tKqinstance&)>& body,
                        std::vector<std::string> replies = {});

}  // namespace kq::testing
