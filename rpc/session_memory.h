// SessionMemory: the allocator that nghttp2 sessions of one loop thread use.
//
// nghttp2 allocates and frees several small blocks for every call (header
// buffers, stream and frame records). Blocks up to 4 KiB come from per-size
// free lists instead of malloc, so a steady flow of calls reuses the same
// few blocks; each list is bounded, and larger blocks go to malloc. Under
// AddressSanitizer every block goes to malloc, so the sanitizer sees each.
// Not thread-safe: one instance per loop thread (ForThisThread).
#ifndef HWINFO_RPC_SESSION_MEMORY_H_
#define HWINFO_RPC_SESSION_MEMORY_H_

#include <nghttp2/nghttp2.h>

namespace rpc {

// The allocator for sessions created on the calling thread.
nghttp2_mem* SessionMemoryForThisThread();

}  // namespace rpc

#endif  // HWINFO_RPC_SESSION_MEMORY_H_
