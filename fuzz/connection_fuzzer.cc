// One server connection driven entirely from the fuzzer's bytes: what a
// client would send after connecting (preface, settings, headers, data,
// pings, resets, window updates, garbage) goes through a real socket (one
// end of a socket pair) and the real event loop, with a fake clock, into
// the HTTP/2 transport with its nghttp2 session, the unary-call layer, the
// HardwareInformation binding and the item dispatch with its probes. The
// server's output is read from the other end as a client would, so that
// the loop writes what back-pressure held back.
//
// The last input byte is the driver's control byte; the rest is the byte
// stream. Bits 0-2 pick the sizes of the pieces the bytes arrive in (all at
// once, or 1, 7, 64 or 1000 bytes at a time), so that frames split anywhere
// are exercised; bits 3-5 the time the clock moves on after each piece (up
// to past the keepalive), so that the preface deadline, the ping strikes
// and keepalive fire; bit 6 how the client leaves once its bytes are sent:
// by closing its side (end of file), or by falling silent until keepalive
// gives up on it.
//
// Checked for every input: a connection whose client is still there and
// that had no connection error has answered or reset every stream that
// the client ended its side of; a silent client is always dropped; and
// every request byte the connection counted is given back once it is gone.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "binding/hardware_information_service.h"
#include "fuzz/check.h"
#include "fuzz/standard_output.h"
#include "rpc/connection.h"
#include "rpc/event_loop.h"
#include "rpc/method_table.h"
#include "rpc/open_streams.h"
#include "rpc/request_memory.h"
#include "rpc/server_options.h"
#include "schema/registration.h"
#include "server/server.h"

namespace {

struct Service {
  Service() {
    fuzz::DiscardStandardOutput();
    schema::InitializeSchemaLibraryOrDie();
    CHECK(methods.Register(hardware_information::kHardwareInformationServiceDesc, &handler).ok());
  }
  rpc::ServerOptions options;  // the defaults: the limits that clients meet
  rpc::MethodTable methods;
  rpc::RequestMemory request_memory{options.max_buffered_request_bytes};
  rpc::MemoryBudget reply_memory{options.max_server_queued_reply_bytes};
  rpc::OpenStreams open_streams{options.max_open_streams_per_server};
  server handler;
};

constexpr size_t kPieceSizes[] = {SIZE_MAX, 1, 7, 64, 1000};
// Just under and past the ping interval without calls (5 min), past the
// keepalive ack timeout (20 s) and past the keepalive idle time (2 h).
constexpr rpc::EventLoop::Clock kTimeSteps[] = {0, 1, 1000, 20001, 299999, 300001, 7200001, 7220001};
constexpr uint8_t kLeaveSilently = 0x40;

// Loop turns after one piece before the server must have read it all.
constexpr int kMaxTurnsPerPiece = 64;

constexpr uint8_t kClientMagicBytes = 24;
constexpr uint8_t kData = 0, kHeaders = 1, kRstStream = 3, kGoAway = 7, kContinuation = 9;
constexpr uint8_t kEndStream = 0x1, kEndHeaders = 0x4;

uint32_t Read32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

// Calls `frame(type, flags, stream_id, payload)` for each whole frame.
template <typename Visit>
void ForEachFrame(std::string_view bytes, Visit frame) {
  for (size_t at = 0; bytes.size() - at >= 9;) {
    size_t length = Read32(bytes, at) >> 8;
    if (bytes.size() - at - 9 < length) return;
    frame(static_cast<uint8_t>(bytes[at + 3]), static_cast<uint8_t>(bytes[at + 4]), Read32(bytes, at + 5) & 0x7fffffff,
          bytes.substr(at + 9, length));
    at += 9 + length;
  }
}

// The streams the client ended its side of and that the server has neither
// answered (response HEADERS), reset, nor left out by a GOAWAY; -1 when the
// server ended the connection with an error, after which it reads nothing
// more.
int UnansweredStreams(std::string_view client_bytes, std::string_view server_bytes) {
  if (client_bytes.size() < kClientMagicBytes) return 0;
  std::map<uint32_t, bool> awaiting;           // ended by the client -> answered
  std::map<uint32_t, bool> end_after_headers;  // opened -> END_STREAM on its last HEADERS
  uint32_t last_opened = 0;
  ForEachFrame(client_bytes.substr(kClientMagicBytes), [&](uint8_t type, uint8_t flags, uint32_t id, std::string_view) {
    if (id == 0) return;
    // HEADERS open a stream on a new (higher, odd) id, or end an open one
    // as trailers; the session ignores them on any other id.
    if (type == kHeaders) {
      bool opens = id % 2 == 1 && id > last_opened;
      if (!opens && !end_after_headers.count(id)) return;
      if (opens) last_opened = id;
      end_after_headers[id] = flags & kEndStream;
    }
    if ((type == kHeaders || type == kContinuation) && (flags & kEndHeaders) && end_after_headers[id]) {
      awaiting.emplace(id, false);
    }
    // DATA counts only on a stream its HEADERS opened: on any other the
    // session drops it.
    if (type == kData && (flags & kEndStream) && end_after_headers.count(id)) awaiting.emplace(id, false);
    if (type == kRstStream) awaiting.erase(id);
  });
  bool connection_error = false;
  ForEachFrame(server_bytes, [&](uint8_t type, uint8_t, uint32_t id, std::string_view payload) {
    if (type == kHeaders || type == kRstStream) {
      if (auto it = awaiting.find(id); it != awaiting.end()) it->second = true;
    }
    if (type == kGoAway && payload.size() >= 8) {
      if (Read32(payload, 4) != 0) connection_error = true;
      for (auto it = awaiting.upper_bound(Read32(payload, 0) & 0x7fffffff); it != awaiting.end(); ++it) {
        it->second = true;
      }
    }
  });
  if (connection_error) return -1;
  return static_cast<int>(std::count_if(awaiting.begin(), awaiting.end(), [](auto& s) { return !s.second; }));
}

// The client's end of the connection, with everything it sent and got.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) {}
  ~Client() { close(fd_); }

  void Send(const uint8_t* data, size_t n) {
    // The input is at most a few KiB: one send fits the socket buffer.
    CHECK(send(fd_, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n));
    sent_.append(reinterpret_cast<const char*>(data), n);
  }
  // Takes what the server wrote; true if there was anything.
  bool Receive() {
    char buffer[1 << 16];
    bool any = false;
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      received_.append(buffer, static_cast<size_t>(n));
      any = true;
    }
    return any;
  }
  // Bytes sent that the server has not read yet.
  int Unread() const {
    int n = 0;
    CHECK(ioctl(fd_, SIOCOUTQ, &n) == 0);
    return n;
  }
  void EndOfFile() { shutdown(fd_, SHUT_WR); }

  const std::string& sent() const { return sent_; }
  const std::string& received() const { return received_; }

 private:
  int fd_;
  std::string sent_;
  std::string received_;
};

// One turn of the loop, without waiting: the events that are ready, the
// deferred work, and the timers that are due.
void Turn(rpc::EventLoop& loop) {
  loop.AddTimer(0, [&loop] { loop.Stop(); });
  loop.Run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service* service = new Service;
  if (size == 0) return 0;
  const uint8_t control = data[size - 1];
  const size_t piece = kPieceSizes[(control & 7) % std::size(kPieceSizes)];
  const rpc::EventLoop::Clock step = kTimeSteps[(control >> 3) & 7];
  --size;

  int sockets[2];
  CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets) == 0);
  Client client(sockets[0]);
  rpc::EventLoop::Clock now = 1'000'000'000;
  rpc::EventLoop loop([&now] { return now; });
  CHECK(loop.status().ok());
  rpc::Connection* connection =
      new rpc::Connection(sockets[1], loop, service->options, service->methods, service->request_memory,
                          service->reply_memory, service->open_streams, [&connection](rpc::Connection* closed) {
                            CHECK(closed == connection);
                            delete closed;
                            connection = nullptr;
                          });
  connection->Start();

  // Turns the loop until the server has read what was sent and written
  // what it has, as a reading client lets it.
  auto settle = [&] {
    for (int turn = 0; turn < kMaxTurnsPerPiece && connection; ++turn) {
      Turn(loop);
      if (!client.Receive() && client.Unread() == 0) break;
    }
  };
  // A moved clock is seen at the next turn, and the timers then due fire at
  // the one after.
  auto advance = [&](rpc::EventLoop::Clock ms) {
    now += ms;
    Turn(loop);
    settle();
  };

  settle();
  for (size_t offset = 0; offset < size && connection;) {
    size_t n = std::min(piece, size - offset);
    client.Send(data + offset, n);
    offset += n;
    settle();
    if (step) advance(step);
  }

  if (connection) {
    // Still connected, with no connection error: every stream the client
    // ended has been answered or reset.
    CHECK(UnansweredStreams(client.sent(), client.received()) <= 0);
  }

  if (control & kLeaveSilently) {
    // Keepalive pings the silent client after its idle time and drops it
    // when the ping goes unanswered.
    for (int i = 0; i < 4 && connection; ++i) {
      advance(service->options.keepalive_idle_ms + service->options.keepalive_ack_timeout_ms);
    }
  } else {
    client.EndOfFile();
    settle();
  }
  CHECK(connection == nullptr);
  // Every request byte the connection counted is given back with it.
  CHECK(service->request_memory.held() == 0);
  CHECK(service->reply_memory.held() == 0);
  CHECK(service->open_streams.held() == 0);
  return 0;
}
