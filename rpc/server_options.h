// ServerOptions: every limit and time-out of the runtime in one place. The
// defaults are what peers of the service see; tests pass shorter ones.
#ifndef HWINFO_RPC_SERVER_OPTIONS_H_
#define HWINFO_RPC_SERVER_OPTIONS_H_

#include <cstddef>
#include <cstdint>

#include "rpc/grpc_wire.h"
#include "rpc/service.h"

namespace rpc {

struct ServerOptions {
  // Larger requests are refused with RESOURCE_EXHAUSTED before any handler.
  size_t max_receive_message_bytes = kDefaultMaxReceiveMessageBytes;

  // The client's preface and first SETTINGS must arrive this soon after the
  // accept, else the connection is closed.
  int64_t preface_timeout_ms = 120'000;

  // After this long with nothing received the server pings the client and
  // closes the connection if nothing arrives within the ack time-out.
  int64_t keepalive_idle_ms = 7'200'000;
  int64_t keepalive_ack_timeout_ms = 20'000;

  // TCP_USER_TIMEOUT of every accepted connection.
  unsigned tcp_user_timeout_ms = 20'000;

  // Client pings closer together than this count as strikes: the first
  // interval while calls are in progress, the second while none is. More
  // than max_ping_strikes strikes end the connection with GOAWAY
  // ENHANCE_YOUR_CALM "too_many_pings".
  int64_t min_ping_interval_with_calls_ms = 300'000;
  int64_t min_ping_interval_without_calls_ms = 7'200'000;
  int max_ping_strikes = 2;

  // Request bytes that unfinished calls may hold, over all connections:
  // a call whose received bytes would take the total past this is refused
  // with RESOURCE_EXHAUSTED. Each call is bounded by
  // max_receive_message_bytes, but the number of calls is not, so without
  // this many large requests left unfinished could hold any amount. Bytes
  // are counted as they arrive, not as a prefix announces them, so that a
  // few prefixes cannot claim the whole budget.
  size_t max_buffered_request_bytes = 64 * 1024 * 1024;

  // The share of max_buffered_request_bytes that one connection's
  // unfinished calls may hold, so that one client cannot take the whole
  // budget; it takes a request of the largest size and then some.
  size_t max_connection_request_bytes = 16 * 1024 * 1024;

  // A request whose message makes no progress (no bytes, no end) for this
  // long is reset (RST_STREAM CANCEL) and its bytes are given back: a peer
  // that starts requests and goes silent holds the budget only for a while.
  // Checked by a sweep each period, so a stall is cut off after between one
  // and two periods; generous, since a real client sends its unary request
  // at once.
  int64_t request_stall_timeout_ms = 30'000;

  // Request streams begun and not yet closed: a new stream past either
  // bound is refused with RST_STREAM REFUSED_STREAM (no limit is
  // announced). No caller of this service keeps thousands of calls open at
  // once, while a client that opens streams and never finishes them would
  // otherwise hold session and call records without end.
  size_t max_open_streams_per_connection = 4096;
  size_t max_open_streams_per_server = 16384;

  // A connection whose unsent replies exceed this is not read from until
  // the client has taken them.
  size_t max_pending_output_bytes = 256 * 1024;

  // Replies waiting for the client's flow-control windows: beyond this,
  // new calls on the connection are refused (RST_STREAM REFUSED_STREAM)
  // until the client takes what it asked for.
  size_t max_queued_reply_bytes = 8 * 1024 * 1024;

  // The same over all connections: the per-connection bound alone lets N
  // connections hold N times it. Past this, new calls on every connection
  // are refused (RST_STREAM REFUSED_STREAM) until clients take replies.
  size_t max_server_queued_reply_bytes = 64 * 1024 * 1024;

  // A :path or grpc-encoding that an error message quotes back is cut to
  // this many bytes (and marked "..."): enough to recognise it, and far
  // from what one header block of the trailers may carry.
  size_t max_echoed_name_bytes = 200;

  // Pause after a temporary accept failure: doubles from initial to max.
  int64_t accept_retry_initial_ms = 5;
  int64_t accept_retry_max_ms = 1000;

  // Stream resets a client may send in a burst, and per second after it.
  uint64_t reset_burst = 1000;
  uint64_t reset_rate_per_second = 33;

  // How long a graceful stop waits for open connections to finish.
  int64_t shutdown_grace_ms = 1000;

  // Sees every call, when set.
  UnaryInterceptor interceptor;
};

}  // namespace rpc

#endif  // HWINFO_RPC_SERVER_OPTIONS_H_
