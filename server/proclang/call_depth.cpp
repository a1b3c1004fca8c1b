/*
 * Keeps a per-thread count of nested calls; only a ScopedCallDepth that raised it lowers it again
 * on destruction.
 */
#include "server/proclang/call_depth.h"

namespace kq::proclang {

namespace {
thread_local int gCallDepth = 0;
}

ScopedCallDepth::ScopedCallDepth() : entered_(gCallDepth < kMaxCallDepth) {
  if (entered_) ++gCallDepth;
}

bool CallDepthAllowsOneMore() {
  return gCallDepth < kMaxCallDepth;
}

ScopedCallDepth::~ScopedCallDepth() {
  if (entered_) --gCallDepth;
}

}  // namespace kq::proclang
