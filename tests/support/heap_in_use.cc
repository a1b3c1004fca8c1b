// HeapInUse (heap_in_use.h). Without a sanitizer, the program's malloc
// family is glibc's, wrapped to keep a count of the bytes of every block in
// use (glibc lets a program replace malloc by defining these names, and
// every library's calls, glibc's own included, then reach them). Only the
// programs that measure their heap link this file.
#include "tests/support/heap_in_use.h"

#if defined(KQ_HEAP_FROM_ASAN) || defined(KQ_HEAP_FROM_TSAN)
#include <sanitizer/allocator_interface.h>

size_t HeapInUse() {
  return __sanitizer_get_current_allocated_bytes();
}

#else
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

// Relaxed: a count that every thread adds to, read when the threads that
// matter have finished their work.
std::atomic<size_t> inUse{0};

void* Counted(void* block) {
  if (block) inUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}

void Uncount(void* block) {
  if (block) inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

bool PowerOfTwo(size_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

size_t HeapInUse() {
  return inUse.load(std::memory_order_relaxed);
}

extern "C" {

void* malloc(size_t size) noexcept {
  return Counted(__libc_malloc(size));
}

void free(void* block) noexcept {
  Uncount(block);
  __libc_free(block);
}

void* calloc(size_t count, size_t size) noexcept {
  return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) noexcept {
  const size_t old = block ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  // A failed realloc leaves the block as it was; realloc(block, 0) frees it.
  if (!moved && (size != 0 || !block)) return nullptr;
  inUse.fetch_sub(old, std::memory_order_relaxed);
  return Counted(moved);
}

void* reallocarray(void* block, size_t count, size_t size) noexcept {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(size_t alignment, size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* block = __libc_memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = Counted(block);
  return 0;
}

void* valloc(size_t size) noexcept {
  return Counted(__libc_valloc(size));
}

void* pvalloc(size_t size) noexcept {
  return Counted(__libc_pvalloc(size));
}

}  // extern "C"

#endif
