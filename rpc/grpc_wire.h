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
#include "base/status_or.h"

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

// What is wrong with the bytes of a stream that must carry exactly one
// message (prefix and message), checked in this order; kNone when nothing.
enum class MessageFault {
  kNone,
  kNoMessage,    // not even a whole prefix
  kTooLarge,     // the prefix announces more than the limit
  kCutShort,     // the bytes end inside the message
  kMoreThanOne,  // bytes follow the message
  kCompressed,   // the compressed flag is 1
  kInvalidFlag,  // the compressed flag is neither 0 nor 1
};
// With `ended` false the stream may still bring more bytes: only faults
// that more bytes cannot mend (kTooLarge, kMoreThanOne) are reported.
MessageFault CheckSingleMessage(std::string_view received, size_t max_message_bytes, bool ended);

// The request message of a unary call, taken from everything its stream
// carried (prefix and message): the message bytes (a view into `received`)
// or the status that refuses the call.
base::StatusOr<std::string_view> ReadUnaryRequest(std::string_view received, size_t max_message_bytes);

// The status that refuses a unary request whose bytes so far (or, with
// `ended`, in all) show `fault`.
base::Status UnaryRequestStatus(MessageFault fault, std::string_view received, size_t max_message_bytes);

// The status that refuses a request message of `length` bytes, larger than
// `max_message_bytes`.
base::Status MessageTooLarge(size_t length, size_t max_message_bytes);

// "application/grpc" or "application/grpc+proto", either with parameters
// after a ';'.
bool IsGrpcContentType(std::string_view value);

}  // namespace rpc

#endif  // HWINFO_RPC_GRPC_WIRE_H_
