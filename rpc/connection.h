// Connection: one accepted HTTP/2 connection, its nghttp2 server session and
// the gRPC calls on its streams.
//
// Bytes read from the socket go through the session; each complete unary
// request is dispatched at once to its method, and the reply (HEADERS, DATA,
// trailers) or the error (trailers only) is written back in the same loop
// turn. The connection enforces the preface deadline, keepalive, the client
// ping policy and the bound on unsent output, counts the requests it holds
// against the server's request memory, and closes itself on a fatal error
// or when the peer leaves. Lives on the loop thread only.
#ifndef HWINFO_RPC_CONNECTION_H_
#define HWINFO_RPC_CONNECTION_H_

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "rpc/event_loop.h"
#include "rpc/server.h"

namespace rpc {

class Connection final : public FileHandler {
 public:
  // Takes ownership of the connected socket `fd`. `on_closed` runs (after the
  // loop's current events) once the connection is closed; it owns deletion.
  Connection(int fd, EventLoop& loop, const Server& server, std::function<void(Connection*)> on_closed);
  ~Connection();

  // Sends the server's settings and starts reading. False if the session
  // could not be set up (the connection is then closed).
  bool Start();

  // Stops taking new calls: GOAWAY, then close once calls in progress are
  // answered and the output is written.
  void Shutdown();

  void OnReadable() override;
  void OnWritable() override;

  // Feeds bytes as if read from the socket (also used by the fuzzer).
  void Receive(const uint8_t* data, size_t length);

  struct Stream;

 private:
  friend struct SessionCallbacks;

  void Forget(Stream* stream);
  // Frees the stream's request and gives its bytes back to the server.
  void ReleaseRequest(Stream* stream);
  void Flush();
  void UpdateInterest();
  void Close();
  void ArmKeepalive();
  void OnKeepaliveTimer();
  void OnClientPing();
  void GoAway(uint32_t error_code, std::string_view debug);

  // The gRPC layer, called from the session's callbacks.
  void OnRequestHeadersDone(Stream* stream);
  void OnRequestData(Stream* stream, const uint8_t* data, size_t length);
  void OnRequestEnd(Stream* stream);
  // Calls the method with `request`, the message bytes (a view into the
  // stream's request buffer).
  void Answer(Stream* stream, std::string_view request);
  void AnswerError(Stream* stream, const base::Status& status, const char* http_status = "200");

  int fd_;
  EventLoop& loop_;
  const Server& server_;
  const ServerOptions& options_;
  std::function<void(Connection*)> on_closed_;
  nghttp2_session* session_ = nullptr;

  std::string output_;  // serialized frames not yet taken by the socket
  size_t output_sent_ = 0;
  bool closed_ = false;
  bool reading_ = true;         // EPOLLIN wanted
  bool writing_ = false;        // EPOLLOUT wanted
  bool closing_ = false;        // close once the output is written
  bool shutting_down_ = false;  // GOAWAY sent; no new calls
  Stream* streams_ = nullptr;
  size_t queued_reply_bytes_ = 0;  // answered, not yet taken by nghttp2

  bool settings_received_ = false;
  EventLoop::TimerId preface_timer_ = 0;
  EventLoop::TimerId keepalive_timer_ = 0;
  EventLoop::Clock last_received_ = 0;
  bool awaiting_keepalive_ack_ = false;
  bool received_since_keepalive_ping_ = false;

  EventLoop::Clock last_client_ping_ = INT64_MIN / 2;
  int ping_strikes_ = 0;
  bool reset_ping_strikes_ = false;
  int open_calls_ = 0;
};

}  // namespace rpc

#endif  // HWINFO_RPC_CONNECTION_H_
