// A deliberately low-level HTTP/2 client for tests: it writes exactly the
// frames a test asks for (including ones no real client would send) and
// reads the server's frames one by one, decoding header blocks with HPACK.
// Blocking socket with send and receive time-outs. Not thread-safe.
#ifndef HWINFO_TESTS_RPC_RAW_HTTP2_CLIENT_H_
#define HWINFO_TESTS_RPC_RAW_HTTP2_CLIENT_H_

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rawh2 {

struct Frame {
  uint8_t type = 0;
  uint8_t flags = 0;
  uint32_t stream_id = 0;
  std::string payload;
  // For HEADERS: the decoded header fields, in order.
  std::vector<std::pair<std::string, std::string>> headers;

  std::string Header(const std::string& name) const;
};

class Client {
 public:
  // Connects to 127.0.0.1:port; receive calls give up after `timeout_ms`.
  explicit Client(int port, int timeout_ms = 3000);
  ~Client();

  bool connected() const { return fd_ >= 0; }
  // Whether a send failed or timed out (the server stopped reading).
  bool send_failed() const { return send_failed_; }

  void SendRaw(const std::string& bytes);
  void SendPreface();  // the client magic and an empty SETTINGS frame
  void SendFrame(uint8_t type, uint8_t flags, uint32_t stream_id, const std::string& payload);
  void SendSettingsAck();
  void SendPing(const std::string& opaque = std::string(8, '\0'), bool ack = false);
  // HEADERS for a gRPC request; `extra` are appended after the usual ones.
  void SendRequestHeaders(uint32_t stream_id, const std::string& path, bool end_stream,
                          const std::vector<std::pair<std::string, std::string>>& replace = {});
  void SendData(uint32_t stream_id, const std::string& data, bool end_stream);
  // A whole unary call: headers, one prefixed message, end of stream.
  void SendUnary(uint32_t stream_id, const std::string& path, const std::string& message);

  // The next frame, or nothing if the connection closed or timed out.
  std::optional<Frame> ReadFrame();
  // Reads until a frame of `type` (optionally on `stream_id`) arrives.
  std::optional<Frame> ReadUntil(uint8_t type, std::optional<uint32_t> stream_id = std::nullopt);
  // Reads until the connection closes (true) or the time-out passes (false).
  bool WaitForClose();

 private:
  bool ReadExactly(char* out, size_t n);

  int fd_ = -1;
  bool send_failed_ = false;
  nghttp2_hd_deflater* deflater_ = nullptr;
  nghttp2_hd_inflater* inflater_ = nullptr;
};

// The 5-byte gRPC prefix followed by `message`.
std::string GrpcMessage(const std::string& message, uint8_t compressed = 0);

}  // namespace rawh2

#endif  // HWINFO_TESTS_RPC_RAW_HTTP2_CLIENT_H_
