#include "rpc/grpc_wire.h"

namespace rpc {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Status MessageTooLarge(size_t length, size_t max_message_bytes) {
  return Status(StatusCode::kResourceExhausted, "grpc: received message larger than max (" + std::to_string(length) +
                                                    " vs. " + std::to_string(max_message_bytes) + ")");
}

UnaryRequestMessage ReadUnaryRequest(std::string_view received, size_t max_message_bytes) {
  if (received.size() < kMessagePrefixBytes) {
    return {{}, Status(StatusCode::kInternal, "grpc: the request ended without a message")};
  }
  MessagePrefix prefix = ReadMessagePrefix(received.data());
  if (prefix.length > max_message_bytes) return {{}, MessageTooLarge(prefix.length, max_message_bytes)};
  size_t whole = kMessagePrefixBytes + prefix.length;
  if (received.size() < whole) {
    return {{}, Status(StatusCode::kInternal, "grpc: the request ended inside its message")};
  }
  if (received.size() > whole) {
    return {{}, Status(StatusCode::kInternal, "grpc: more than one request message in a unary call")};
  }
  if (prefix.compressed == 1) {
    return {{}, Status(StatusCode::kInternal, "grpc: compressed flag set with identity or empty encoding")};
  }
  if (prefix.compressed != 0) return {{}, Status(StatusCode::kInternal, "grpc: invalid compressed flag")};
  return {received.substr(kMessagePrefixBytes), Status()};
}

bool IsGrpcContentType(std::string_view value) {
  size_t semicolon = value.find(';');
  std::string_view type = value.substr(0, semicolon);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return type == "application/grpc" || type == "application/grpc+proto";
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c <= 0x7E && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < text.size() + 0 && (hi = HexValue(text[i + 1])) >= 0 &&
        (lo = HexValue(text[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace rpc
