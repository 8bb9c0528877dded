// FrameHeaderScanner: follows the frame boundaries in the bytes a client
// sends on one connection (after its 24-byte preface) and reports each
// frame's header as soon as its nine bytes are in.
//
// The nghttp2 session reports no frame it ignores, and it ignores DATA on
// streams it has forgotten; the transport scans what it hands the session
// to see those frames too. Only headers are parsed; payloads are skipped by
// their length, so the cost is per frame, not per byte. Bytes must be
// given in order and all of them, exactly as the session receives them.
// Once the session rejects the stream of bytes the connection ends, and so
// does any meaning of what is reported. Not thread-safe; one per connection.
#ifndef HWINFO_RPC_FRAME_HEADER_SCANNER_H_
#define HWINFO_RPC_FRAME_HEADER_SCANNER_H_

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>

namespace rpc {

struct FrameHeader {
  uint32_t length;
  uint8_t type;
  uint8_t flags;
  int32_t stream_id;
};

class FrameHeaderScanner {
 public:
  // Calls on_header(const FrameHeader&) for each frame header completed by
  // these bytes.
  template <typename OnHeader>
  void Scan(const uint8_t* data, size_t length, OnHeader&& on_header);

 private:
  static constexpr size_t kHeaderBytes = 9;

  size_t skip_ = NGHTTP2_CLIENT_MAGIC_LEN;  // bytes to pass over: the preface, then each payload
  uint8_t header_[kHeaderBytes];
  size_t header_filled_ = 0;
};

template <typename OnHeader>
void FrameHeaderScanner::Scan(const uint8_t* data, size_t length, OnHeader&& on_header) {
  while (length > 0) {
    if (skip_ > 0) {
      size_t n = skip_ < length ? skip_ : length;
      skip_ -= n;
      data += n;
      length -= n;
      continue;
    }
    // A header is read where it lies when the read holds all of it, and
    // gathered first when it comes split across reads.
    const uint8_t* bytes = data;
    if (header_filled_ > 0 || length < kHeaderBytes) {
      size_t n = kHeaderBytes - header_filled_;
      if (n > length) n = length;
      for (size_t i = 0; i < n; ++i) header_[header_filled_ + i] = data[i];
      header_filled_ += n;
      data += n;
      length -= n;
      if (header_filled_ < kHeaderBytes) return;
      header_filled_ = 0;
      bytes = header_;
    } else {
      data += kHeaderBytes;
      length -= kHeaderBytes;
    }
    FrameHeader header;
    header.length = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
    header.type = bytes[3];
    header.flags = bytes[4];
    header.stream_id = static_cast<int32_t>(
        ((uint32_t{bytes[5]} << 24) | (uint32_t{bytes[6]} << 16) | (uint32_t{bytes[7]} << 8) | bytes[8]) & 0x7fffffffu);
    skip_ = header.length;
    on_header(header);
  }
}

}  // namespace rpc

#endif  // HWINFO_RPC_FRAME_HEADER_SCANNER_H_
