// How deeply procedure calls nest on this thread. Both procedure languages
// count against one limit, so that recursion through procedures, events,
// INHERITED and DO, in either language, ends with an error instead of
// overflowing the stack.
#pragma once

namespace kq::proclang {

inline constexpr int kMaxCallDepth = 64;

// The message of a call beyond the limit.
inline constexpr const char* kCallsTooDeepMessage = "Procedure calls nested too deeply";

// Counts one call for its lifetime when the limit allows it; `entered()` is
// false (and nothing is counted) when the limit is reached.
class ScopedCallDepth {
 public:
  ScopedCallDepth();
  ~ScopedCallDepth();
  ScopedCallDepth(const ScopedCallDepth&) = delete;
  ScopedCallDepth& operator=(const ScopedCallDepth&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// True when one more call would be allowed on this thread.
bool CallDepthAllowsOneMore();

}  // namespace kq::proclang
