// The bytes the process holds on the heap now, exactly: what the sanitizer's
// allocator counts under a sanitizer (which replaces malloc), else the count
// kept by heap_in_use.cc, which wraps glibc's malloc in the programs that
// link it. Long-run tests compare it before and after many runs.
//
// glibc's own count (mallinfo2) will not do: it takes the blocks each
// thread keeps cached after freeing them for blocks in use, and those caches
// fill and empty as threads free, a few hundred bytes a run either way.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_HEAP_FROM_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KQ_HEAP_FROM_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KQ_HEAP_FROM_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KQ_HEAP_FROM_TSAN 1
#endif

size_t HeapInUse();
