// The bytes the process holds on the heap now: what the sanitizer's
// allocator counts under AddressSanitizer (which replaces malloc), else
// glibc's count. Long-run tests compare it before and after many runs.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_HEAP_FROM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KQ_HEAP_FROM_ASAN 1
#endif
#ifdef KQ_HEAP_FROM_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

inline size_t HeapInUse() {
#ifdef KQ_HEAP_FROM_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}
