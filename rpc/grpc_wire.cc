/*
 * Checks the single request message of a unary gRPC call. CheckSingleMessage classifies the bytes
 * received so far, UnaryRequestStatus turns that classification into the status that refuses the
 * call, and ReadUnaryRequest applies both to a finished stream and strips the 5-byte prefix.
 */
#include "rpc/grpc_wire.h"

namespace rpc {

base::Status MessageTooLarge(size_t length, size_t max_message_bytes) {
  return base::Status(base::StatusCode::kResourceExhausted, "grpc: received message larger than max (" +
                                                                std::to_string(length) + " vs. " +
                                                                std::to_string(max_message_bytes) + ")");
}

MessageFault CheckSingleMessage(std::string_view received, size_t max_message_bytes, bool ended) {
  // Fewer than 5 bytes is no fault while the stream may still bring more.
  if (received.size() < kMessagePrefixBytes) return ended ? MessageFault::kNoMessage : MessageFault::kNone;
  MessagePrefix prefix = ReadMessagePrefix(received.data());
  // Judged from the prefix alone: a 5 MiB length against the default 4 MiB limit is refused before
  // the body arrives.
  if (prefix.length > max_message_bytes) return MessageFault::kTooLarge;
  // In 64 bits: with a 32-bit size_t and a limit near SIZE_MAX the sum
  // would wrap and make a cut-short message look like two.
  const uint64_t whole = uint64_t{kMessagePrefixBytes} + prefix.length;
  // With a prefix of length 3, a whole message is 8 bytes; 9 received means a second message has
  // begun, whether or not the stream ended.
  if (received.size() > whole) return MessageFault::kMoreThanOne;
  if (!ended) return MessageFault::kNone;
  if (received.size() < whole) return MessageFault::kCutShort;
  if (prefix.compressed == 1) return MessageFault::kCompressed;
  if (prefix.compressed != 0) return MessageFault::kInvalidFlag;
  return MessageFault::kNone;
}

base::Status UnaryRequestStatus(MessageFault fault, std::string_view received, size_t max_message_bytes) {
  const auto internal = [](const char* text) { return base::Status(base::StatusCode::kInternal, text); };
  switch (fault) {
    case MessageFault::kNone:
      return base::Status();
    case MessageFault::kNoMessage:
      return internal("grpc: the request ended without a message");
    case MessageFault::kTooLarge:
      // kTooLarge is only reported once a whole prefix is in, so the length can be read again
      // here.
      return MessageTooLarge(ReadMessagePrefix(received.data()).length, max_message_bytes);
    case MessageFault::kCutShort:
      return internal("grpc: the request ended inside its message");
    case MessageFault::kMoreThanOne:
      return internal("grpc: more than one request message in a unary call");
    case MessageFault::kCompressed:
      return internal("grpc: compressed flag set with identity or empty encoding");
    case MessageFault::kInvalidFlag:
      return internal("grpc: invalid compressed flag");
  }
  // Reached only by a value outside the enumerators.
  return internal("grpc: invalid request message");
}

base::StatusOr<std::string_view> ReadUnaryRequest(std::string_view received, size_t max_message_bytes) {
  MessageFault fault = CheckSingleMessage(received, max_message_bytes, /*ended=*/true);
  if (fault != MessageFault::kNone) return UnaryRequestStatus(fault, received, max_message_bytes);
  // A view into received: it stays valid only while the caller's buffer does.
  return received.substr(kMessagePrefixBytes);
}

bool IsGrpcContentType(std::string_view value) {
  size_t semicolon = value.find(';');
  std::string_view type = value.substr(0, semicolon);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return type == "application/grpc" || type == "application/grpc+proto";
}

}  // namespace rpc
