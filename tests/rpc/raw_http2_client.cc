/*
 * Implements the raw test client. Client owns one blocking loopback socket, a RequestHeaderEncoder
 * whose HPACK deflater builds request header blocks, and an HPACK inflater that decodes HEADERS
 * frames as ReadFrame reads them. Every Send method goes through FrameBytes and SendRaw, so frames
 * leave exactly as asked, and every read goes through ReadExactly, so a close or time-out shows up
 * as an empty result. Both HPACK tables belong to the connection, so blocks must be sent in the
 * order they were encoded, and frames read in the order they arrived. The free functions build
 * preface, frame, static header-block and gRPC message bytes without any connection state.
 */
#include "tests/rpc/raw_http2_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rawh2 {

// Returns the first field with this name, or an empty string; an absent header and an empty value
// look the same.
std::string Frame::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

RequestHeaderEncoder::RequestHeaderEncoder(std::string authority) : authority_(std::move(authority)) {
  // 4096 is HTTP/2's default header table size, which the server's decoder assumes until told
  // otherwise.
  nghttp2_hd_deflate_new(&deflater_, 4096);
}

RequestHeaderEncoder::~RequestHeaderEncoder() {
  nghttp2_hd_deflate_del(deflater_);
}

std::string RequestHeaderEncoder::Block(const std::string& path, const HeaderFields& replace) {
  HeaderFields fields = {{":method", "POST"},
                         {":scheme", "http"},
                         {":path", path},
                         {":authority", authority_},
                         {"content-type", "application/grpc"},
                         {"te", "trailers"}};
  // Each replacement overwrites every field of that name, or is appended when none matches; for
  // example {{"te", ""}} blanks te, and the loop below then drops it.
  for (const auto& [name, value] : replace) {
    bool found = false;
    for (auto& field : fields) {
      if (field.first == name) {
        field.second = value;
        found = true;
      }
    }
    if (!found) fields.emplace_back(name, value);
  }
  std::vector<nghttp2_nv> nva;
  for (auto& [name, value] : fields) {
    // An empty value means the field is removed, so it is never encoded.
    if (value.empty()) continue;
    // The name and value pointers refer into `fields`, which lives until Block returns, past the
    // deflate call.
    nva.push_back({reinterpret_cast<uint8_t*>(name.data()), reinterpret_cast<uint8_t*>(value.data()), name.size(),
                   value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  // The buffer is sized to nghttp2's upper bound for these fields and then shrunk to the bytes
  // written; a negative result, which is an error, yields an empty block.
  std::string block(nghttp2_hd_deflate_bound(deflater_, nva.data(), nva.size()), '\0');
  ssize_t n =
      nghttp2_hd_deflate_hd(deflater_, reinterpret_cast<uint8_t*>(block.data()), block.size(), nva.data(), nva.size());
  block.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return block;
}

Client::Client(int port, int timeout_ms) {
  nghttp2_hd_inflate_new(&inflater_);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // When connect fails, the socket is closed and fd_ stays -1, so connected() is false and
  // ReadFrame returns nothing.
  if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    close(fd);
    return;
  }
  // For example, 3000 ms becomes 3 s and 0 µs, and 1500 ms becomes 1 s and 500000 µs; with this
  // set on both directions, a stalled server makes recv or send fail instead of blocking forever.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int on = 1;
  // Sends each small frame at once, so Nagle's algorithm does not hold back or merge a test's
  // frames.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fd_ = fd;
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
  nghttp2_hd_inflate_del(inflater_);
}

void Client::SendRaw(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE; a
    // partial send is continued from where it stopped.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // An error, a time-out or a zero-byte write stops sending and sets send_failed_; the rest of
    // `bytes` is never sent.
    if (n <= 0) {
      send_failed_ = true;
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

void Client::SendPreface() {
  SendRaw(ClientPreface());
}

void Client::SendFrame(uint8_t type, uint8_t flags, uint32_t stream_id, const std::string& payload) {
  SendRaw(FrameBytes(type, flags, stream_id, payload));
}

void Client::SendSettingsAck() {
  SendFrame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, "");
}

// The settings acknowledgement is sent without first reading the server's SETTINGS frame.
void Client::Handshake() {
  SendPreface();
  SendSettingsAck();
}

void Client::SendPing(const std::string& opaque, bool ack) {
  SendFrame(NGHTTP2_PING, ack ? NGHTTP2_FLAG_ACK : 0, 0, opaque);
}

void Client::SendRequestHeaders(uint32_t stream_id, const std::string& path, bool end_stream,
                                const HeaderFields& replace) {
  SendFrame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS | (end_stream ? NGHTTP2_FLAG_END_STREAM : 0), stream_id,
            encoder_.Block(path, replace));
}

void Client::SendData(uint32_t stream_id, const std::string& data, bool end_stream) {
  SendFrame(NGHTTP2_DATA, end_stream ? NGHTTP2_FLAG_END_STREAM : 0, stream_id, data);
}

void Client::SendUnary(uint32_t stream_id, const std::string& path, const std::string& message) {
  // The HEADERS frame leaves the stream open; the DATA frame then carries the prefixed message and
  // ends the stream.
  SendRequestHeaders(stream_id, path, false);
  SendData(stream_id, GrpcMessage(message), true);
}

bool Client::ReadExactly(char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    // recv may return fewer bytes than asked, so the loop continues; a close (0) or an error or
    // time-out (negative) returns false, leaving `out` partly filled.
    ssize_t r = recv(fd_, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

std::optional<Frame> Client::ReadFrame() {
  if (fd_ < 0) return std::nullopt;
  unsigned char head[9];
  if (!ReadExactly(reinterpret_cast<char*>(head), 9)) return std::nullopt;
  Frame frame;
  // The length is 24 bits, big-endian, in bytes 0 to 2; for example 00 03 E8 gives 1000. The
  // stream identifier below has its reserved top bit masked off.
  size_t length = (size_t{head[0]} << 16) | (size_t{head[1]} << 8) | head[2];
  frame.type = head[3];
  frame.flags = head[4];
  frame.stream_id =
      ((uint32_t{head[5]} << 24) | (uint32_t{head[6]} << 16) | (uint32_t{head[7]} << 8) | head[8]) & 0x7fffffff;
  frame.payload.resize(length);
  if (length && !ReadExactly(frame.payload.data(), length)) return std::nullopt;
  // Header blocks are decoded at once because the inflater's dynamic table must see every block in
  // the order it arrived.
  if (frame.type == NGHTTP2_HEADERS) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(frame.payload.data());
    size_t left = frame.payload.size();
    // The server sends neither padding nor priority.
    for (;;) {
      nghttp2_nv nv;
      int flags = 0;
      // The final 1 marks this input as the whole block. Each call emits at most one field and
      // returns the number of bytes it consumed.
      ssize_t used = nghttp2_hd_inflate_hd2(inflater_, &nv, &flags, in, left, 1);
      // A decode error ends decoding; the fields read so far stay in `headers`.
      if (used < 0) break;
      in += used;
      left -= static_cast<size_t>(used);
      if (flags & NGHTTP2_HD_INFLATE_EMIT) {
        frame.headers.emplace_back(std::string(reinterpret_cast<char*>(nv.name), nv.namelen),
                                   std::string(reinterpret_cast<char*>(nv.value), nv.valuelen));
      }
      if (flags & NGHTTP2_HD_INFLATE_FINAL) {
        // Closes the block so the inflater is ready for the next HEADERS frame.
        nghttp2_hd_inflate_end_headers(inflater_);
        break;
      }
      // Stops when nothing was consumed and no input is left, so the loop cannot spin.
      if (used == 0 && left == 0) break;
    }
  }
  return frame;
}

std::optional<Frame> Client::ReadUntil(uint8_t type, std::optional<uint32_t> stream_id, uint8_t flags) {
  for (;;) {
    std::optional<Frame> frame = ReadFrame();
    if (!frame) return std::nullopt;
    // Frames that do not match are dropped, although their header blocks still update the
    // inflater. All bits of `flags` are required; for example, END_STREAM on a HEADERS frame of
    // stream 1 finds that stream's trailers.
    if (frame->type == type && (!stream_id || frame->stream_id == *stream_id) && (frame->flags & flags) == flags) {
      return frame;
    }
  }
}

bool Client::WaitForClose() {
  char buffer[4096];
  for (;;) {
    // Whatever the server still sends is discarded. An orderly close (0) and a reset (ECONNRESET)
    // both count as closed; any other error, including the receive time-out, gives false.
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

void Client::Reset() {
  // With linger on and a zero time, close discards unsent data and sends RST instead of FIN.
  linger reset{.l_onoff = 1, .l_linger = 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd_);
  // With fd_ set to -1, ReadFrame returns nothing and the destructor does not close the socket
  // again.
  fd_ = -1;
}

void Client::HalfClose() {
  // Only the write side is shut: the server reads the end of stream while the client can still
  // read its responses.
  shutdown(fd_, SHUT_WR);
}

std::string ClientPreface() {
  return std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN) + FrameBytes(NGHTTP2_SETTINGS, 0, 0, "");
}

// Big-endian; for example, 1000 gives 00 00 03 E8.
std::string U32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string FrameBytes(uint8_t type, uint8_t flags, uint32_t stream_id, const std::string& payload) {
  // Dropping the first byte of U32 keeps the low 24 bits of the size as the frame's length field.
  std::string frame = U32(static_cast<uint32_t>(payload.size())).substr(1);
  frame += static_cast<char>(type);
  frame += static_cast<char>(flags);
  return frame + U32(stream_id & 0x7fffffff) + payload;
}

std::string StaticRequestBlock(const std::string& path) {
  // A string literal without Huffman coding: its length as an HPACK integer
  // with a 7-bit prefix, then the bytes.
  auto literal = [](const std::string& s) {
    std::string out;
    size_t n = s.size();
    // For example, a 10-byte path gets the single length byte 0x0A. From 127 up, 0x7f is followed
    // by the remainder in 7-bit groups, lowest first, with the high bit set on all but the last:
    // 200 gives 7F 49, and 300 gives 7F AD 01.
    if (n < 127) return static_cast<char>(n) + s;
    out += '\x7f';
    for (n -= 127; n >= 128; n >>= 7) out += static_cast<char>(0x80 | (n & 0x7f));
    return out + static_cast<char>(n) + s;
  };
  // Only static-table indices and literals without indexing are used, so the decoder's dynamic
  // table is never changed and the block is valid anywhere.
  std::string block;
  block += '\x83';                                                    // :method POST
  block += '\x86';                                                    // :scheme http
  block += '\x04' + literal(path);                                    // :path, without indexing
  block += '\x01' + literal("127.0.0.1");                             // :authority
  block += std::string("\x0f\x10", 2) + literal("application/grpc");  // content-type
  // A literal with a new name: 0x00, then the name and the value as string literals.
  block += '\x00' + literal("te") + literal("trailers");
  return block;
}

std::string MessagePrefix(uint32_t length, uint8_t compressed) {
  // One flag byte, then the 4-byte big-endian length; for example, length 3 uncompressed gives 00
  // 00 00 00 03.
  return static_cast<char>(compressed) + U32(length);
}

std::string GrpcMessage(const std::string& message, uint8_t compressed) {
  return MessagePrefix(static_cast<uint32_t>(message.size()), compressed) + message;
}

}  // namespace rawh2
