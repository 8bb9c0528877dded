#include "rpc/grpc_wire.h"

namespace rpc {
base::Status MessageTooLarge(size_t length, size_t max_message_bytes) {
  return base::Status(base::StatusCode::kResourceExhausted, "grpc: received message larger than max (" +
                                                                std::to_string(length) + " vs. " +
                                                                std::to_string(max_message_bytes) + ")");
}

UnaryRequestMessage ReadUnaryRequest(std::string_view received, size_t max_message_bytes) {
  if (received.size() < kMessagePrefixBytes) {
    return {{}, base::Status(base::StatusCode::kInternal, "grpc: the request ended without a message")};
  }
  MessagePrefix prefix = ReadMessagePrefix(received.data());
  if (prefix.length > max_message_bytes) return {{}, MessageTooLarge(prefix.length, max_message_bytes)};
  size_t whole = kMessagePrefixBytes + prefix.length;
  if (received.size() < whole) {
    return {{}, base::Status(base::StatusCode::kInternal, "grpc: the request ended inside its message")};
  }
  if (received.size() > whole) {
    return {{}, base::Status(base::StatusCode::kInternal, "grpc: more than one request message in a unary call")};
  }
  if (prefix.compressed == 1) {
    return {{}, base::Status(base::StatusCode::kInternal, "grpc: compressed flag set with identity or empty encoding")};
  }
  if (prefix.compressed != 0) return {{}, base::Status(base::StatusCode::kInternal, "grpc: invalid compressed flag")};
  return {received.substr(kMessagePrefixBytes), base::Status()};
}

bool IsGrpcContentType(std::string_view value) {
  size_t semicolon = value.find(';');
  std::string_view type = value.substr(0, semicolon);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return type == "application/grpc" || type == "application/grpc+proto";
}

}  // namespace rpc
