// The gRPC layer's wire details over HTTP/2: the 5-byte message prefix
// (compressed flag and big-endian length), the request content types, and
// the checks of a unary request message. Pure functions; thread-safe.
#ifndef HWINFO_RPC_GRPC_WIRE_H_
#define HWINFO_RPC_GRPC_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rpc {

inline constexpr size_t kMessagePrefixBytes = 5;

// The largest request message the server accepts: 4 MiB.
inline constexpr size_t kDefaultMaxReceiveMessageBytes = 4 * 1024 * 1024;

struct MessagePrefix {
  uint8_t compressed;  // 0, or 1 when the message is compressed
  uint32_t length;
};

// Reads the prefix from the first kMessagePrefixBytes of `bytes`.
inline MessagePrefix ReadMessagePrefix(const char* bytes) {
  auto b = reinterpret_cast<const unsigned char*>(bytes);
  return {b[0], (uint32_t{b[1]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 8) | b[4]};
}

inline void WriteMessagePrefix(char* out, uint32_t length) {
  out[0] = 0;  // replies are never compressed
  out[1] = static_cast<char>(length >> 24);
  out[2] = static_cast<char>(length >> 16);
  out[3] = static_cast<char>(length >> 8);
  out[4] = static_cast<char>(length);
}

// The message of a unary request, taken from everything that its stream
// carried (prefix and message): either the message bytes (a view into
// `received`) or the status that refuses the call.
struct UnaryRequestMessage {
  std::string_view message;
  base::Status status;
};
UnaryRequestMessage ReadUnaryRequest(std::string_view received, size_t max_message_bytes);

// The status that refuses a request message of `length` bytes, larger than
// `max_message_bytes`.
base::Status MessageTooLarge(size_t length, size_t max_message_bytes);

// "application/grpc" or "application/grpc+proto", either with parameters
// after a ';'.
bool IsGrpcContentType(std::string_view value);

}  // namespace rpc

#endif  // HWINFO_RPC_GRPC_WIRE_H_
