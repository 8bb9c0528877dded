// HeapInUse: the bytes this process has allocated and not freed, from the
// sanitizer's allocator when one is linked in (it replaces malloc), else
// from glibc's malloc over all its arenas, mapped blocks included. Tests of
// an in-process server compare it before and after a hostile client.
// Thread-safe.
#ifndef HWINFO_TESTS_HARDENING_HEAP_H_
#define HWINFO_TESTS_HARDENING_HEAP_H_

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HWINFO_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HWINFO_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef HWINFO_SANITIZER_ALLOCATOR
// Every sanitizer runtime exports it; gcc ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace hardening {

inline size_t HeapInUse() {
#ifdef HWINFO_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace hardening

#endif  // HWINFO_TESTS_HARDENING_HEAP_H_
