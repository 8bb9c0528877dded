// The runtime's unary client against the runtime's own server on a port of
// its own: bytes both ways, statuses and their messages, and the calls that
// get no answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "rpc/client.h"
#include "rpc/listener.h"
#include "tests/rpc/test_server.h"

namespace {

constexpr char kSay[] = "/echo.Echo/Say";

// The shared echo server (tests/rpc/test_server.h): Say answers with the
// request, Refuse answers FAILED_PRECONDITION with the request as the
// status message.
class ClientTest : public testing::Test {
 protected:
  TestServer server_;
  const std::string address_ = server_.address();
};

TEST_F(ClientTest, CarriesRequestAndReplyBytesOfAnySize) {
  // Past one frame, and past the initial flow-control windows both ways.
  for (size_t size : {size_t{0}, size_t{1}, size_t{70'000}, size_t{1} << 20}) {
    std::string request(size, '\0');
    for (size_t i = 0; i < size; ++i) request[i] = static_cast<char>(i * 7 + size);
    base::StatusOr<rpc::UnaryAnswer> result = rpc::CallUnary(address_, kSay, request);
    ASSERT_TRUE(result.ok()) << size << ": " << result.status().message();
    ASSERT_TRUE(result->ok()) << size << ": " << result->status().message();
    EXPECT_EQ(**result, request) << size;
  }
}

TEST_F(ClientTest, HandsBackTheServersStatusWithItsMessageDecoded) {
  struct Case {
    std::string path;
    std::string request;
    base::StatusCode code;
    std::string message;
  };
  const Case cases[] = {
      {"/echo.Echo/Refuse", "plain words", base::StatusCode::kFailedPrecondition, "plain words"},
      // Percent-encoded on the wire: non-ASCII, control bytes and '%'.
      {"/echo.Echo/Refuse", "caf\xc3\xa9 100% \n\t done", base::StatusCode::kFailedPrecondition,
       "caf\xc3\xa9 100% \n\t done"},
      {"/echo.Echo/Missing", "", base::StatusCode::kUnimplemented, ""},
      {"/echo.echo/Say", "", base::StatusCode::kUnimplemented, ""},
  };
  for (const Case& c : cases) {
    base::StatusOr<rpc::UnaryAnswer> result = rpc::CallUnary(address_, c.path, c.request);
    ASSERT_TRUE(result.ok()) << c.path << ": " << result.status().message();
    // An error status and no reply.
    EXPECT_EQ(result->status().code(), c.code) << c.path << ": " << result->status().message();
    if (!c.message.empty()) {
      EXPECT_EQ(result->status().message(), c.message);
    }
  }
}

TEST_F(ClientTest, RefusesAReplyLargerThanItsLimit) {
  rpc::ClientOptions options;
  options.max_receive_message_bytes = 1000;
  base::StatusOr<rpc::UnaryAnswer> fits = rpc::CallUnary(address_, kSay, std::string(1000, 'x'), options);
  ASSERT_TRUE(fits.ok()) << fits.status().message();
  EXPECT_TRUE(fits->ok()) << fits->status().message();
  base::StatusOr<rpc::UnaryAnswer> result = rpc::CallUnary(address_, kSay, std::string(1001, 'x'), options);
  ASSERT_TRUE(result.ok()) << result.status().message();
  EXPECT_EQ(result->status().code(), base::StatusCode::kResourceExhausted);
}

TEST_F(ClientTest, FindsTheServerByName) {
  std::string port = address_.substr(address_.rfind(':'));
  base::StatusOr<rpc::UnaryAnswer> result = rpc::CallUnary("localhost" + port, kSay, "hello");
  ASSERT_TRUE(result.ok()) << result.status().message();
  ASSERT_TRUE(result->ok()) << result->status().message();
  EXPECT_EQ(**result, "hello");
}

// A port on which nothing listens: bound once, then released.
std::string FreeAddress() {
  base::StatusOr<rpc::Listener> listening = rpc::Listen("127.0.0.1:0");
  EXPECT_TRUE(listening.ok()) << listening.status().message();
  if (!listening.ok()) return "127.0.0.1:1";
  std::string address = listening->address();
  listening->Close();
  return address;
}

TEST(ClientWithoutServer, ReportsWhyNoServerAnswered) {
  struct Case {
    std::string address;
    base::StatusCode code;
    std::string message;
  };
  const Case cases[] = {
      {FreeAddress(), base::StatusCode::kUnavailable, "Connection refused"},
      {"127.0.0.1", base::StatusCode::kUnavailable, "address is not host:port"},
      {"127.0.0.1:", base::StatusCode::kUnavailable, "address is not host:port"},
  };
  for (const Case& c : cases) {
    base::StatusOr<rpc::UnaryAnswer> result = rpc::CallUnary(c.address, kSay, "x");
    EXPECT_FALSE(result.ok()) << c.address;
    EXPECT_EQ(result.status().code(), c.code) << c.address;
    EXPECT_EQ(result.status().message(), c.message) << c.address;
  }
}

TEST(ClientWithoutServer, GivesUpOnAServerThatNeverAnswers) {
  // Connections complete in the backlog, but nobody accepts or speaks.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

  rpc::ClientOptions options;
  options.timeout_ms = 200;
  base::StatusOr<rpc::UnaryAnswer> result =
      rpc::CallUnary("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), kSay, "x", options);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.status().code(), base::StatusCode::kDeadlineExceeded);
  EXPECT_EQ(result.status().message(), "no answer within 200 ms");
  close(fd);
}

}  // namespace
