/*
 * A per-thread allocator handed to nghttp2 through an nghttp2_mem table. Every block starts with a
 * Header naming its size class. A block whose size with header fits in 4096 bytes is rounded up to
 * a power of two from 32, and when freed it goes onto that class's free list, to be handed out
 * again before malloc is asked. Larger blocks, and every block under AddressSanitizer, carry class
 * kClasses and go straight to malloc and free. Each thread has its own pool and table, and a pool
 * frees its listed blocks when its thread ends.
 */
#include "rpc/session_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rpc {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// With kPool false, Allocate skips ClassOf and marks every block kClasses, so no block is ever
// listed or reused.
constexpr bool kPool = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPool = false;
#else
constexpr bool kPool = true;
#endif
#else
constexpr bool kPool = true;
#endif

// Size classes 32, 64, ... 4096 bytes (the block size includes the header).
constexpr int kClasses = 8;
constexpr size_t kSmallest = 32;
// Bounds each list, so a burst of frees returns the surplus to malloc instead of holding it.
constexpr size_t kMaxFreePerClass = 1024;

// Every block starts with its class (or kClasses for a malloc'd one), kept
// in a header that preserves malloc's alignment.
struct alignas(std::max_align_t) Header {
  int size_class;
};
struct FreeBlock {
  FreeBlock* next;
};

class Pool {
 public:
  ~Pool() {
    for (auto& list : free_) {
      while (list.head) {
        FreeBlock* block = list.head;
        list.head = block->next;
        std::free(block);
      }
    }
  }

  void* Allocate(size_t size) {
    // A size that wraps with the header added is refused, as malloc would.
    if (size > SIZE_MAX - sizeof(Header)) return nullptr;
    size_t whole = size + sizeof(Header);
    // Example: a whole of 100 passes capacity 32 and 64 and stops at 128, class 2; a whole above
    // 4096 yields kClasses.
    int size_class = kPool ? ClassOf(whole) : kClasses;
    Header* header;
    if (size_class < kClasses && free_[size_class].head) {
      List& list = free_[size_class];
      header = reinterpret_cast<Header*>(list.head);
      list.head = list.head->next;
      --list.count;
    } else {
      // A pooled block gets its class's full size, so any later request of that class can reuse
      // it; a malloc'd one gets exactly whole.
      header = static_cast<Header*>(std::malloc(size_class < kClasses ? kSmallest << size_class : whole));
      if (!header) return nullptr;
    }
    header->size_class = size_class;
    return header + 1;
  }

  void Free(void* pointer) {
    if (!pointer) return;
    Header* header = static_cast<Header*>(pointer) - 1;
    int size_class = header->size_class;
    if (size_class < kClasses && free_[size_class].count < kMaxFreePerClass) {
      List& list = free_[size_class];
      auto* block = reinterpret_cast<FreeBlock*>(header);
      block->next = list.head;
      list.head = block;
      ++list.count;
      return;
    }
    std::free(header);
  }

  void* Reallocate(void* pointer, size_t size) {
    if (!pointer) return Allocate(size);
    if (size > SIZE_MAX - sizeof(Header)) return nullptr;  // the block stays as it is
    Header* header = static_cast<Header*>(pointer) - 1;
    // Reported as 0 for a malloc'd block, which takes the realloc branch below before this value
    // is read.
    size_t old_capacity = header->size_class < kClasses ? (kSmallest << header->size_class) - sizeof(Header) : 0;
    if (header->size_class == kClasses) {
      // A malloc'd block stays one.
      void* moved = std::realloc(header, size + sizeof(Header));
      return moved ? static_cast<Header*>(moved) + 1 : nullptr;
    }
    // A size within the class capacity keeps the block; on growth, copying old_capacity moves
    // every byte the caller could have written.
    if (size <= old_capacity) return pointer;
    void* fresh = Allocate(size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, pointer, old_capacity);
    Free(pointer);
    return fresh;
  }

 private:
  static int ClassOf(size_t whole) {
    int size_class = 0;
    for (size_t capacity = kSmallest; capacity < whole; capacity <<= 1) {
      if (++size_class == kClasses) return kClasses;
    }
    return size_class;
  }

  struct List {
    FreeBlock* head = nullptr;
    size_t count = 0;
  };
  List free_[kClasses];
};

thread_local Pool pool;

void* Malloc(size_t size, void*) {
  return pool.Allocate(size);
}
void Free(void* pointer, void*) {
  pool.Free(pointer);
}
void* Calloc(size_t count, size_t size, void*) {
  // Refuses a count times size that would wrap, as calloc does.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = pool.Allocate(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}
void* Realloc(void* pointer, size_t size, void*) {
  return pool.Reallocate(pointer, size);
}

// Field order follows nghttp2_mem: user data, then malloc, free, calloc and realloc.
thread_local nghttp2_mem memory = {nullptr, Malloc, Free, Calloc, Realloc};

}  // namespace

nghttp2_mem* SessionMemoryForThisThread() {
  return &memory;
}

}  // namespace rpc
