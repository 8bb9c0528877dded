// first_call: starts a server and measures the time from its exec to the
// first call that succeeds.
//
//   first_call <path> <request-file> <expected-reply-file> <console-file>
//              <deadline-seconds> -- <server> [args...]
//
// Spawns the server with standard output and error appended to
// <console-file>, then connects to 127.0.0.1:50051 over and over (a pause of
// 200 us between attempts) and makes one HTTP/2 POST of the request file's
// bytes to <path> on every connection that opens, with the headers of a
// gRPC call. A call succeeds when the answer has :status 200, grpc-status 0
// and a body equal to the expected file's bytes. Then it prints
// "<server-pid> <milliseconds>" on standard output and stays until the
// server ends, so that the server remains its child. If no call succeeds
// before the deadline, or the server ends first, it kills the server, says
// why on standard error and exits 1.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr uint16_t kPort = 50051;

double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool ReadWhole(const char* path, std::string* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// What one call saw; filled by the nghttp2 callbacks.
struct Call {
  std::string_view request;
  size_t request_sent = 0;
  int http_status = 0;
  std::string grpc_status;
  std::string body;
  bool closed = false;
  uint32_t close_error = 0;
};

ssize_t ReadRequest(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* data_flags,
                    nghttp2_data_source* source, void*) {
  auto* call = static_cast<Call*>(source->ptr);
  size_t n = std::min(length, call->request.size() - call->request_sent);
  std::memcpy(buf, call->request.data() + call->request_sent, n);
  call->request_sent += n;
  if (call->request_sent == call->request.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

int OnHeader(nghttp2_session*, const nghttp2_frame*, const uint8_t* name, size_t namelen, const uint8_t* value,
             size_t valuelen, uint8_t, void* user_data) {
  auto* call = static_cast<Call*>(user_data);
  std::string_view n(reinterpret_cast<const char*>(name), namelen);
  std::string_view v(reinterpret_cast<const char*>(value), valuelen);
  if (n == ":status") call->http_status = std::atoi(std::string(v).c_str());
  if (n == "grpc-status") call->grpc_status = v;
  return 0;
}

int OnDataChunk(nghttp2_session*, uint8_t, int32_t, const uint8_t* data, size_t len, void* user_data) {
  static_cast<Call*>(user_data)->body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

int OnStreamClose(nghttp2_session*, int32_t, uint32_t error_code, void* user_data) {
  auto* call = static_cast<Call*>(user_data);
  call->closed = true;
  call->close_error = error_code;
  return 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Runs one call on the connected socket `fd`; true when it finished.
bool RunCall(int fd, const std::string& path, Call* call) {
  nghttp2_session_callbacks* callbacks;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, OnDataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, OnStreamClose);
  nghttp2_session* session;
  nghttp2_session_client_new(&session, callbacks, call);
  nghttp2_session_callbacks_del(callbacks);

  auto header = [](std::string_view name, std::string_view value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                      NGHTTP2_NV_FLAG_NONE};
  };
  nghttp2_nv headers[] = {
      header(":method", "POST"),
      header(":scheme", "http"),
      header(":authority", "127.0.0.1:50051"),
      header(":path", path),
      header("content-type", "application/grpc"),
      header("te", "trailers"),
  };
  nghttp2_data_provider provider;
  provider.source.ptr = call;
  provider.read_callback = ReadRequest;
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
  bool ok = nghttp2_submit_request(session, nullptr, headers, std::size(headers), &provider, call) > 0;

  uint8_t buffer[16384];
  while (ok) {
    for (;;) {
      const uint8_t* data;
      ssize_t n = nghttp2_session_mem_send(session, &data);
      if (n < 0 || (n > 0 && !WriteAll(fd, data, static_cast<size_t>(n)))) ok = false;
      if (n <= 0) break;
    }
    if (!ok || call->closed) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || nghttp2_session_mem_recv(session, buffer, static_cast<size_t>(n)) < 0) ok = false;
  }
  nghttp2_session_del(session);
  return ok && call->closed;
}

// Connects to 127.0.0.1:50051; -1 while nothing listens there.
int Connect() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A server that accepts but never answers must not hold the probe.
  timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

pid_t Spawn(char** argv, const char* console_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "first_call: cannot start %s: %s\n", argv[0], std::strerror(error));
    return -1;
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
    std::fprintf(stderr,
                 "usage: %s <path> <request-file> <expected-reply-file> <console-file> <deadline-seconds> -- "
                 "<server> [args...]\n",
                 argv[0]);
    return 2;
  }
  std::string path = argv[1];
  std::string request, expected;
  if (!ReadWhole(argv[2], &request) || !ReadWhole(argv[3], &expected)) {
    std::fprintf(stderr, "first_call: cannot read %s or %s\n", argv[2], argv[3]);
    return 2;
  }
  double deadline_seconds = std::atof(argv[5]);
  signal(SIGPIPE, SIG_IGN);

  double started = NowSeconds();
  pid_t server = Spawn(argv + 7, argv[4]);
  if (server < 0) return 1;

  timespec pause{0, 200'000};
  std::string last_failure = "nothing listened";
  while (NowSeconds() - started < deadline_seconds) {
    int status;
    if (waitpid(server, &status, WNOHANG) == server) {
      std::fprintf(stderr, "first_call: the server ended (status %d) before a call succeeded\n", status);
      return 1;
    }
    int fd = Connect();
    if (fd < 0) {
      nanosleep(&pause, nullptr);
      continue;
    }
    Call call;
    call.request = request;
    bool finished = RunCall(fd, path, &call);
    close(fd);
    if (finished && call.close_error == 0 && call.http_status == 200 && call.grpc_status == "0" &&
        call.body == expected) {
      double elapsed_ms = (NowSeconds() - started) * 1000.0;
      std::printf("%d %.2f\n", static_cast<int>(server), elapsed_ms);
      std::fflush(stdout);
      while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
      }
      return 0;
    }
    last_failure = "last answer: :status " + std::to_string(call.http_status) + ", grpc-status '" + call.grpc_status +
                   "', " + std::to_string(call.body.size()) + " body bytes (expected " +
                   std::to_string(expected.size()) + ")";
    nanosleep(&pause, nullptr);
  }
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  std::fprintf(stderr, "first_call: no successful call within %.0f s; %s\n", deadline_seconds, last_failure.c_str());
  return 1;
}
