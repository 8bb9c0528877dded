// Http2Transport: the HTTP/2 side of one accepted connection: the socket,
// the nghttp2 server session and the flow of bytes between them.
//
// Bytes read from the socket go through the session, which reports request
// streams to the call layer above (see call_interface.h); frames the
// session produces are written back in the same loop turn. The transport
// enforces the preface deadline, keepalive, the client ping policy and the
// bound on unsent output and on open streams (ServerOptions), and closes itself on a fatal
// error or when the peer leaves. Frames on streams the session has
// forgotten are answered as closed streams (see ClientStreamIds and
// FrameHeaderScanner). Owns the socket and the session; the call
// layer must outlive it. Loop thread only.
#ifndef HWINFO_RPC_HTTP2_TRANSPORT_H_
#define HWINFO_RPC_HTTP2_TRANSPORT_H_

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rpc/call_interface.h"
#include "rpc/client_stream_ids.h"
#include "rpc/event_loop.h"
#include "rpc/frame_header_scanner.h"
#include "rpc/open_streams.h"
#include "rpc/server_options.h"

namespace rpc {

class Http2Transport final : public FileHandler, public CallTransport {
 public:
  // Takes ownership of the connected, non-blocking socket `fd`. `on_closed`
  // runs (after the loop's current events) once the transport is closed.
  Http2Transport(int fd, EventLoop& loop, const ServerOptions& options, OpenStreams& server_streams, CallLayer& calls,
                 std::function<void()> on_closed);
  ~Http2Transport();
  Http2Transport(const Http2Transport&) = delete;
  Http2Transport& operator=(const Http2Transport&) = delete;

  // Sends the server's settings and starts reading. False if the session
  // could not be set up (the transport is then closed).
  bool Start();

  // Stops taking new streams: GOAWAY, then close once the streams in
  // progress are answered and the output is written.
  void Shutdown();

  bool closed() const { return closed_; }

  void OnReadable() override;
  void OnWritable() override;

  void SubmitResponse(int32_t stream_id, std::span<const nghttp2_nv> headers, CallStream* body) override;
  void ResetStream(int32_t stream_id, uint32_t error_code) override;
  void WidenReceiveWindow(int32_t stream_id, int32_t window) override;

 private:
  friend struct SessionCallbacks;

  void Receive(const uint8_t* data, size_t length);
  // Answers DATA on a client stream that is closed: the session, keeping
  // no closed streams, would let it pass. The client may have sent it
  // before it saw a reset of ours; the answer is then one it ignores.
  void AnswerDataOnClosedStream(int32_t stream_id);
  void Flush();
  // Drops output the socket has taken.
  void ReleaseSentOutput();
  void UpdateInterest();
  void Close();
  void OnKeepaliveTimer();
  void OnStallTimer();
  void OnClientPing();
  void GoAway(uint32_t error_code, std::string_view debug);

  int fd_;
  EventLoop& loop_;
  const ServerOptions& options_;
  OpenStreams& server_streams_;  // open streams of all the server's connections
  CallLayer& calls_;
  std::function<void()> on_closed_;
  nghttp2_session* session_ = nullptr;

  std::string output_;  // serialized frames not yet taken by the socket
  size_t output_sent_ = 0;
  bool closed_ = false;
  bool reading_ = true;         // EPOLLIN wanted
  bool writing_ = false;        // EPOLLOUT wanted
  bool closing_ = false;        // close once the session has nothing more to send
  bool shutting_down_ = false;  // GOAWAY sent; no new streams
  int open_streams_ = 0;        // request streams begun and not yet closed
  FrameHeaderScanner frames_;   // frame boundaries of what the client sends
  ClientStreamIds client_ids_;  // what the client has opened, for frames on closed streams

  bool settings_received_ = false;
  EventLoop::TimerId preface_timer_ = 0;
  EventLoop::TimerId keepalive_timer_ = 0;
  EventLoop::TimerId stall_timer_ = 0;
  EventLoop::Clock last_received_ = 0;
  bool awaiting_keepalive_ack_ = false;
  bool received_since_keepalive_ping_ = false;

  EventLoop::Clock last_client_ping_ = INT64_MIN / 2;
  int ping_strikes_ = 0;
  bool reset_ping_strikes_ = false;
};

}  // namespace rpc

#endif  // HWINFO_RPC_HTTP2_TRANSPORT_H_
