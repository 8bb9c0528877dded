// A deliberately low-level HTTP/2 client for tests: it writes exactly the
// frames a test asks for (including ones no real client would send) and
// reads the server's frames one by one, decoding header blocks with HPACK.
// It can also leave abruptly (a reset or a half close). The free functions
// build frame bytes that can be sent on any connection, as often as wanted.
// Blocking socket with send and receive time-outs. Not thread-safe. The one
// raw client of the tests: the runtime's, the hostile clients' and the
// end-to-end tests'.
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

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// Encodes the header blocks of gRPC requests on one connection (HPACK with
// its dynamic table, so blocks must be sent in the order made).
class RequestHeaderEncoder {
 public:
  explicit RequestHeaderEncoder(std::string authority = "127.0.0.1");
  ~RequestHeaderEncoder();
  RequestHeaderEncoder(const RequestHeaderEncoder&) = delete;
  RequestHeaderEncoder& operator=(const RequestHeaderEncoder&) = delete;

  // The usual request fields for `path`, with `replace` replacing fields of
  // the same name or added after them; an empty value removes the field.
  std::string Block(const std::string& path, const HeaderFields& replace = {});

 private:
  std::string authority_;
  nghttp2_hd_deflater* deflater_ = nullptr;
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
  // The client side of a connection that has finished its preface: the
  // preface and the acknowledgement of the server's settings.
  void Handshake();
  void SendPing(const std::string& opaque = std::string(8, '\0'), bool ack = false);
  // HEADERS for a gRPC request; `extra` are appended after the usual ones.
  void SendRequestHeaders(uint32_t stream_id, const std::string& path, bool end_stream,
                          const HeaderFields& replace = {});
  void SendData(uint32_t stream_id, const std::string& data, bool end_stream);
  // A whole unary call: headers, one prefixed message, end of stream.
  void SendUnary(uint32_t stream_id, const std::string& path, const std::string& message);

  // The next frame, or nothing if the connection closed or timed out.
  std::optional<Frame> ReadFrame();
  // Reads until a frame of `type` (optionally on `stream_id`, and with all
  // of `flags` set) arrives.
  std::optional<Frame> ReadUntil(uint8_t type, std::optional<uint32_t> stream_id = std::nullopt, uint8_t flags = 0);
  // Reads until the connection closes (true) or the time-out passes (false).
  bool WaitForClose();

  // Leaves with a reset (SO_LINGER 0, then close): the server's next read or
  // write fails.
  void Reset();
  // Leaves with an end of stream (shutdown for writing): the server reads
  // the end.
  void HalfClose();

 private:
  bool ReadExactly(char* out, size_t n);

  int fd_ = -1;
  bool send_failed_ = false;
  RequestHeaderEncoder encoder_;
  nghttp2_hd_inflater* inflater_ = nullptr;
};

// The client connection preface (magic and an empty SETTINGS frame).
std::string ClientPreface();

// A frame: the 9-byte header and `payload`.
std::string FrameBytes(uint8_t type, uint8_t flags, uint32_t stream_id, const std::string& payload);

// A header block for a gRPC request on `path`, encoded without the dynamic
// table (static-table indices and literals), so that it can be sent on any
// stream of any connection.
std::string StaticRequestBlock(const std::string& path);

// The 5-byte gRPC message prefix: the compressed flag and the big-endian
// length.
std::string MessagePrefix(uint32_t length, uint8_t compressed = 0);

// The 5-byte gRPC prefix followed by `message`.
std::string GrpcMessage(const std::string& message, uint8_t compressed = 0);

// `v` as 4 big-endian bytes.
std::string U32(uint32_t v);

}  // namespace rawh2

#endif  // HWINFO_TESTS_RPC_RAW_HTTP2_CLIENT_H_
