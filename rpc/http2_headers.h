// Header fields as nghttp2 takes them (nghttp2_nv), made from string views,
// and header bytes as nghttp2 hands them back. The fields only point at the
// strings: they must outlive the call that submits them. Header-only;
// thread-safe.
#ifndef HWINFO_RPC_HTTP2_HEADERS_H_
#define HWINFO_RPC_HTTP2_HEADERS_H_

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rpc {

// A field whose name and value nghttp2 copies when it submits the frame.
// With `kNoCopy` (for strings that live until the frame is written, such
// as literals) it only keeps the pointers.
inline constexpr uint8_t kCopyHeader = NGHTTP2_NV_FLAG_NONE;
inline constexpr uint8_t kNoCopyHeader = NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE;
inline constexpr uint8_t kNoCopyHeaderName = NGHTTP2_NV_FLAG_NO_COPY_NAME;

inline nghttp2_nv HeaderField(std::string_view name, std::string_view value, uint8_t flags = kCopyHeader) {
  return {const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(name.data())),
          const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(value.data())), name.size(), value.size(), flags};
}

inline std::string_view BytesView(const uint8_t* data, size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

}  // namespace rpc

#endif  // HWINFO_RPC_HTTP2_HEADERS_H_
