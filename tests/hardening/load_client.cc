/*
 * Drives gRPC calls over HTTP/2 against a server on the loopback address, using nghttp2 client
 * sessions on non-blocking sockets that one epoll loop serves on the calling thread. Engine frames
 * one request body per plan item up front and opens connections up to the plan's count. Pump
 * submits requests up to the in-flight depth and flushes the session's output, while Read feeds
 * received bytes back into the session, whose callbacks collect headers and data per stream. When
 * a stream closes, OnClose hands the collected answer to Complete, which counts it, passes it to
 * the optional observer and compares it byte for byte with the expected reply frame.
 */
#include "tests/hardening/load_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "proto/hardware_information.pb.h"
#include "tests/support/hwinfod.h"

namespace hardening {
namespace {

// Builds gRPC message framing: a zero flag byte, the length as four big-endian bytes, then the
// message. A 7-byte message gives 00 00 00 00 07 followed by those 7 bytes, 12 bytes in all.
std::string GrpcFrame(const std::string& message) {
  std::string frame(5, '\0');
  uint32_t length = htonl(static_cast<uint32_t>(message.size()));
  memcpy(&frame[1], &length, 4);
  return frame + message;
}

// Shows bytes of a wrong answer readably in a failure message.
std::string Printable(const std::string& bytes) {
  std::string out;
  // Only the first 200 bytes are shown, so a long payload cannot swamp the failure text; printable
  // ASCII stays as it is and every other byte becomes \xNN, so a newline shows as "\x0a".
  for (unsigned char c : bytes.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// nghttp2_nv takes non-const pointers, hence the casts; the struct only points at name and value,
// which here are string literals or kMethodPath and live for the whole program.
nghttp2_nv Field(const char* name, const char* value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name)), reinterpret_cast<uint8_t*>(const_cast<char*>(value)),
          strlen(name), strlen(value), NGHTTP2_NV_FLAG_NONE};
}

// The outcome of one closed stream: the index of its plan item, the grpc-status value ("" when
// none came), the DATA bytes, and the stream's close error code, 0 when it ended without a reset.
struct Answer {
  size_t item;
  std::string grpc_status;
  std::string data;  // DATA payloads, prefix included
  uint32_t error_code;
};

// The client side of every connection of one run.
class Engine {
 public:
  // Each item's request is serialized and framed once, so every call for an item sends the same
  // bytes; requests_ is indexed by the item's position in the plan.
  Engine(const LoadPlan& plan, std::function<void(const Answer&)> on_answer)
      : plan_(plan), on_answer_(std::move(on_answer)), epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {
    for (const ItemCase& item : plan.items) {
      hardware_information::ItemRequest request;
      request.set_item_name(item.item);
      requests_.push_back(GrpcFrame(request.SerializeAsString()));
    }
  }
  ~Engine() {
    // Iterates over a copy because Drop erases from conns_; failed is false so teardown records no
    // fault.
    for (Conn* conn : std::unordered_set<Conn*>(conns_)) Drop(conn, false);
    close(epoll_fd_);
  }

  LoadReport Run() {
    const auto deadline = std::chrono::steady_clock::now() + plan_.bound;
    epoll_event events[64];
    // Each pass refills connections while fewer than the plan's count are open and calls remain
    // unissued, then waits at most 100 ms, so the deadline is checked at least that often.
    while (report_.answered < plan_.calls && std::chrono::steady_clock::now() < deadline) {
      while (static_cast<int>(conns_.size()) < plan_.connections && issued_ < plan_.calls) {
        // A failed connect stops the refill for this pass; the next pass tries again.
        if (!Open()) break;
      }
      int ready = epoll_wait(epoll_fd_, events, 64, 100);
      for (int i = 0; i < ready; ++i) {
        auto* conn = static_cast<Conn*>(events[i].data.ptr);
        // Skips an event whose connection has already been dropped.
        if (!conns_.count(conn)) continue;
        if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
          // When Read has dropped the connection, Pump must not run on the freed Conn.
          if (!Read(conn)) continue;
        }
        // Runs after reads as well as on EPOLLOUT: received frames can leave the session with
        // frames to send and free slots for new calls.
        Pump(conn);
      }
    }
    // The time-bound message is recorded only when nothing was before, so an earlier wrong answer
    // or failure stays as the first fault.
    if (report_.answered < plan_.calls && report_.first_fault.empty()) {
      report_.first_fault =
          "time bound reached with " + std::to_string(plan_.calls - report_.answered) + " calls unanswered";
    }
    return report_;
  }

 private:
  // One request stream; body_offset counts how much of the item's shared request bytes ReadBody
  // has handed out.
  struct Call {
    size_t item;
    size_t body_offset = 0;
    std::string grpc_status;
    std::string data;
  };
  // out holds bytes the session produced that are not yet written, out_sent how many of them are;
  // want_out mirrors whether EPOLLOUT is registered. calls owns each in-flight Call, keyed by
  // stream id.
  struct Conn {
    Engine* engine = nullptr;
    int fd = -1;
    nghttp2_session* session = nullptr;
    std::string out;
    size_t out_sent = 0;
    bool want_out = false;
    uint64_t issued = 0;
    uint64_t answered = 0;
    std::unordered_map<int32_t, std::unique_ptr<Call>> calls;
  };

  // nghttp2 pulls the request body through this: at most `length` bytes are copied from
  // body_offset, and the EOF flag ends the stream once the whole frame is out. A 20-byte frame
  // with a length of 16384 goes out in one call with EOF.
  static ssize_t ReadBody(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                          nghttp2_data_source* source, void* user_data) {
    auto* call = static_cast<Call*>(source->ptr);
    const std::string& body = static_cast<Conn*>(user_data)->engine->requests_[call->item];
    size_t n = std::min(length, body.size() - call->body_offset);
    memcpy(buf, body.data() + call->body_offset, n);
    call->body_offset += n;
    if (call->body_offset == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
  // Only grpc-status is kept, and a later value overwrites an earlier one; streams that carry no
  // Call are ignored.
  static int OnHeader(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void*) {
    auto* call = static_cast<Call*>(nghttp2_session_get_stream_user_data(session, frame->hd.stream_id));
    if (call && std::string_view(reinterpret_cast<const char*>(name), namelen) == "grpc-status") {
      call->grpc_status.assign(reinterpret_cast<const char*>(value), valuelen);
    }
    return 0;
  }
  // Appends every DATA chunk, so data holds the 5-byte prefix and the message as received, however
  // many chunks they came in.
  static int OnData(nghttp2_session* session, uint8_t, int32_t stream_id, const uint8_t* data, size_t len, void*) {
    if (auto* call = static_cast<Call*>(nghttp2_session_get_stream_user_data(session, stream_id))) {
      call->data.append(reinterpret_cast<const char*>(data), len);
    }
    return 0;
  }
  // The Call is moved into the Answer and erased before Complete runs, so the connection's
  // in-flight count already excludes it; ids not in calls are ignored.
  static int OnClose(nghttp2_session*, int32_t stream_id, uint32_t error_code, void* user_data) {
    auto* conn = static_cast<Conn*>(user_data);
    auto it = conn->calls.find(stream_id);
    if (it == conn->calls.end()) return 0;
    Answer answer{it->second->item, std::move(it->second->grpc_status), std::move(it->second->data), error_code};
    conn->calls.erase(it);
    ++conn->answered;
    conn->engine->Complete(answer);
    return 0;
  }

  // Every closed stream counts as answered, reset or not; it counts as correct only with no reset,
  // grpc-status "0" and data equal to the expected frame.
  void Complete(const Answer& answer) {
    ++report_.answered;
    if (on_answer_) on_answer_(answer);
    if (plan_.items.empty()) return;
    const std::string& expected = expected_replies()[answer.item];
    if (answer.error_code == 0 && answer.grpc_status == "0" && answer.data == expected) {
      ++report_.correct;
    } else if (report_.first_fault.empty()) {
      report_.first_fault = "item \"" + plan_.items[answer.item].item + "\": grpc-status \"" + answer.grpc_status +
                            "\", reset code " + std::to_string(answer.error_code) + ", data \"" +
                            Printable(answer.data) + "\", expected \"" + Printable(expected) + "\"";
    }
  }

  // Expected frames are built on first use from each item's message, in plan order, so the index
  // matches Answer::item.
  const std::vector<std::string>& expected_replies() {
    if (expected_.empty()) {
      for (const ItemCase& item : plan_.items) {
        hardware_information::ItemReply reply;
        reply.set_message(item.message);
        expected_.push_back(GrpcFrame(reply.SerializeAsString()));
      }
    }
    return expected_;
  }

  // Every attempt counts in report.connections, including one whose connect fails. The Conn is the
  // session's user data, so each callback receives it.
  bool Open() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(plan_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On Linux the send timeout also bounds the blocking connect below.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ++report_.connections;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Fault(std::string("connect: ") + strerror(errno));
      close(fd);
      return false;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Set only after connecting, so recv and send in the loop return EAGAIN instead of stalling
    // the other connections.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    auto* conn = new Conn;
    conn->engine = this;
    conn->fd = fd;
    nghttp2_session_callbacks* callbacks;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, OnData);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, OnClose);
    nghttp2_session_client_new(&conn->session, callbacks, conn);
    // nghttp2_session_client_new copies the callbacks, so they can be deleted here.
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_submit_settings(conn->session, NGHTTP2_FLAG_NONE, nullptr, 0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = conn;
    // Registered for reading only; Pump adds EPOLLOUT while output is left over.
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    conns_.insert(conn);
    // Sends the connection preface, the SETTINGS frame and the first requests at once.
    Pump(conn);
    return true;
  }

  void Fault(const std::string& what) {
    ++report_.connection_failures;
    if (report_.first_fault.empty()) report_.first_fault = what;
  }

  // Closes `conn`; its unanswered calls are issued again elsewhere.
  void Drop(Conn* conn, bool failed) {
    // Subtracting the in-flight calls from issued_ lets Pump issue them again on other
    // connections, so the run still makes plan.calls calls: dropping 8 in flight at issued_ 100
    // leaves 92.
    if (failed) Fault("connection closed with " + std::to_string(conn->calls.size()) + " calls in flight");
    issued_ -= conn->calls.size();
    // Erased from conns_ before the delete, so Run's membership check turns away later events for
    // it.
    conns_.erase(conn);
    close(conn->fd);
    nghttp2_session_del(conn->session);
    delete conn;
  }

  // Drains the socket until EAGAIN; the session's callbacks, and with them Complete, run inside
  // mem_recv. Returns false once the connection has been dropped.
  bool Read(Conn* conn) {
    uint8_t buffer[65536];
    for (;;) {
      ssize_t n = recv(conn->fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (nghttp2_session_mem_recv(conn->session, buffer, static_cast<size_t>(n)) < 0) {
          Drop(conn, true);
          return false;
        }
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == EINTR) continue;
      // Reached on end of stream or a hard error; it counts as a failure only with calls still in
      // flight or no answer at all on this connection.
      Drop(conn, !conn->calls.empty() || conn->answered == 0);
      return false;
    }
  }

  // Issues calls up to the plan's depth, writes what the session has, and
  // closes a connection that has made all its calls.
  void Pump(Conn* conn) {
    // Three limits apply: the depth per connection, the run's total and the per-connection quota.
    // next_item_ is shared across connections, so with 5 items calls use items 0, 1, 2, 3, 4, 0,
    // and so on.
    while (static_cast<int>(conn->calls.size()) < plan_.calls_in_flight && issued_ < plan_.calls &&
           (plan_.calls_per_connection == 0 || conn->issued < plan_.calls_per_connection)) {
      auto call = std::make_unique<Call>();
      call->item = next_item_++ % requests_.size();
      nghttp2_data_provider provider;
      provider.source.ptr = call.get();
      provider.read_callback = ReadBody;
      static const nghttp2_nv headers[] = {Field(":method", "POST"),
                                           Field(":scheme", "http"),
                                           Field(":path", kMethodPath),
                                           Field(":authority", "127.0.0.1:50051"),
                                           Field("content-type", "application/grpc"),
                                           Field("te", "trailers")};
      // The Call is also the stream's user data that OnHeader and OnData read back; it is owned by
      // conn->calls until OnClose erases it. A negative id stops issuing on this connection for
      // now.
      int32_t id = nghttp2_submit_request(conn->session, nullptr, headers, std::size(headers), &provider, call.get());
      if (id < 0) break;
      conn->calls.emplace(id, std::move(call));
      ++conn->issued;
      ++issued_;
    }
    // For churn, the connection closes only once its quota is answered and nothing is in flight;
    // Run opens its replacement.
    if (plan_.calls_per_connection && conn->answered >= plan_.calls_per_connection && conn->calls.empty()) {
      Drop(conn, false);
      return;
    }
    const uint8_t* data;
    // Gathers all pending frames first, so one send can carry many.
    for (ssize_t n; (n = nghttp2_session_mem_send(conn->session, &data)) > 0;) {
      conn->out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    // Writes until the kernel would block; the rest waits in out for the next EPOLLOUT.
    while (conn->out_sent < conn->out.size()) {
      ssize_t n = send(conn->fd, conn->out.data() + conn->out_sent, conn->out.size() - conn->out_sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        Drop(conn, true);
        return;
      }
      conn->out_sent += static_cast<size_t>(n);
    }
    // The buffer is reset only when fully written, so it does not grow with bytes already sent.
    if (conn->out_sent == conn->out.size()) {
      conn->out.clear();
      conn->out_sent = 0;
    }
    bool want_out = !conn->out.empty();
    // epoll_ctl is called only when the need for EPOLLOUT changes.
    if (want_out != conn->want_out) {
      conn->want_out = want_out;
      epoll_event event{};
      event.events = EPOLLIN | (want_out ? EPOLLOUT : 0u);
      event.data.ptr = conn;
      epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, conn->fd, &event);
    }
  }

  const LoadPlan& plan_;
  std::function<void(const Answer&)> on_answer_;
  int epoll_fd_;
  std::vector<std::string> requests_;
  std::vector<std::string> expected_;
  std::unordered_set<Conn*> conns_;
  uint64_t issued_ = 0;
  uint64_t next_item_ = 0;
  LoadReport report_;
};

}  // namespace

// The "" and "UUID" entries expect a reply with an empty message.
const std::vector<ItemCase>& AllItems() {
  static const std::vector<ItemCase> items = {{"uuid", support::kMachineId},
                                              {"machine_id", support::kMachineId},
                                              {"cpu_serial_number", support::kSerial},
                                              {"", ""},
                                              {"UUID", ""}};
  return items;
}

LoadReport RunLoad(const LoadPlan& plan) {
  return Engine(plan, nullptr).Run();
}

// The plan keeps its defaults of one connection, one call and depth 1; only the observer's view of
// the answer is used.
SingleCall CallOnce(int port, const std::string& item, std::chrono::milliseconds bound) {
  LoadPlan plan;
  plan.port = port;
  plan.items = {{item, ""}};
  // The bound is rounded up to whole seconds: 1500 ms becomes 2499 ms and then 2 s, while 5000 ms
  // stays 5 s.
  plan.bound = std::chrono::duration_cast<std::chrono::seconds>(bound + std::chrono::milliseconds(999));
  SingleCall result;
  bool answered = false;
  LoadReport report = Engine(plan, [&](const Answer& answer) {
                        answered = true;
                        result.grpc_status = answer.grpc_status;
                        if (answer.error_code != 0) {
                          result.error = "stream reset with code " + std::to_string(answer.error_code);
                        }
                        hardware_information::ItemReply reply;
                        // Skips the 5-byte gRPC prefix before parsing; data that is present but
                        // too short or undecodable becomes the error.
                        if (answer.data.size() >= 5 && reply.ParseFromString(answer.data.substr(5))) {
                          result.message = reply.message();
                        } else if (!answer.data.empty()) {
                          result.error = "reply does not decode: " + Printable(answer.data);
                        }
                      }).Run();
  // With no stream closed, the error is the run's first fault, such as a connect failure or the
  // time bound, or "no answer".
  if (!answered) result.error = report.first_fault.empty() ? "no answer" : report.first_fault;
  return result;
}

}  // namespace hardening
