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
#include "rpc/server.h"

namespace {

// Echo answers with the request; Fail answers FAILED_PRECONDITION with the
// request as the status message.
base::Status Echo(void*, rpc::CallContext&, std::string_view request, std::string* reply, const rpc::UnaryInterceptor*) {
  reply->append(request);
  return base::Status::Ok();
}

base::Status Fail(void*, rpc::CallContext&, std::string_view request, std::string*, const rpc::UnaryInterceptor*) {
  return base::Status(base::StatusCode::kFailedPrecondition, std::string(request));
}

const rpc::MethodDesc kMethods[] = {{"Echo", Echo}, {"Fail", Fail}};
const rpc::ServiceDesc kService = {"test.Test", kMethods, "test.proto"};

class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    rpc::ListenResult listening = rpc::Listen("tcp", "127.0.0.1:0");
    ASSERT_TRUE(listening.status.ok()) << listening.status.message();
    listener_ = std::move(listening.listener);
    address_ = listener_.address();
    ASSERT_TRUE(server_.RegisterService(kService, nullptr).ok());
    serving_ = std::thread([this] { server_.Serve(listener_); });
  }
  void TearDown() override {
    server_.Stop();
    if (serving_.joinable()) serving_.join();
  }

  rpc::Server server_;
  rpc::Listener listener_;
  std::string address_;
  std::thread serving_;
};

TEST_F(ClientTest, CarriesRequestAndReplyBytesOfAnySize) {
  // Past one frame, and past the initial flow-control windows both ways.
  for (size_t size : {size_t{0}, size_t{1}, size_t{70'000}, size_t{1} << 20}) {
    std::string request(size, '\0');
    for (size_t i = 0; i < size; ++i) request[i] = static_cast<char>(i * 7 + size);
    rpc::UnaryCallResult result = rpc::CallUnary(address_, "/test.Test/Echo", request);
    EXPECT_TRUE(result.answered) << size;
    EXPECT_TRUE(result.status.ok()) << size << ": " << result.status.message();
    EXPECT_EQ(result.reply, request) << size;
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
      {"/test.Test/Fail", "plain words", base::StatusCode::kFailedPrecondition, "plain words"},
      // Percent-encoded on the wire: non-ASCII, control bytes and '%'.
      {"/test.Test/Fail", "caf\xc3\xa9 100% \n\t done", base::StatusCode::kFailedPrecondition,
       "caf\xc3\xa9 100% \n\t done"},
      {"/test.Test/Missing", "", base::StatusCode::kUnimplemented, ""},
      {"/test.test/Echo", "", base::StatusCode::kUnimplemented, ""},
  };
  for (const Case& c : cases) {
    rpc::UnaryCallResult result = rpc::CallUnary(address_, c.path, c.request);
    EXPECT_TRUE(result.answered) << c.path;
    EXPECT_EQ(result.status.code(), c.code) << c.path << ": " << result.status.message();
    if (!c.message.empty()) {
      EXPECT_EQ(result.status.message(), c.message);
    }
    EXPECT_TRUE(result.reply.empty());
  }
}

TEST_F(ClientTest, RefusesAReplyLargerThanItsLimit) {
  rpc::ClientOptions options;
  options.max_receive_message_bytes = 1000;
  rpc::UnaryCallResult fits = rpc::CallUnary(address_, "/test.Test/Echo", std::string(1000, 'x'), options);
  EXPECT_TRUE(fits.status.ok()) << fits.status.message();
  rpc::UnaryCallResult result = rpc::CallUnary(address_, "/test.Test/Echo", std::string(1001, 'x'), options);
  EXPECT_TRUE(result.answered);
  EXPECT_EQ(result.status.code(), base::StatusCode::kResourceExhausted);
  EXPECT_TRUE(result.reply.empty());
}

TEST_F(ClientTest, FindsTheServerByName) {
  std::string port = address_.substr(address_.rfind(':'));
  rpc::UnaryCallResult result = rpc::CallUnary("localhost" + port, "/test.Test/Echo", "hello");
  EXPECT_TRUE(result.status.ok()) << result.status.message();
  EXPECT_EQ(result.reply, "hello");
}

// A port on which nothing listens: bound once, then released.
std::string FreeAddress() {
  rpc::ListenResult listening = rpc::Listen("tcp", "127.0.0.1:0");
  std::string address = listening.listener.address();
  listening.listener.Close();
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
    rpc::UnaryCallResult result = rpc::CallUnary(c.address, "/test.Test/Echo", "x");
    EXPECT_FALSE(result.answered) << c.address;
    EXPECT_EQ(result.status.code(), c.code) << c.address;
    EXPECT_EQ(result.status.message(), c.message) << c.address;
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
  rpc::UnaryCallResult result =
      rpc::CallUnary("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "/test.Test/Echo", "x", options);
  EXPECT_FALSE(result.answered);
  EXPECT_EQ(result.status.code(), base::StatusCode::kDeadlineExceeded);
  EXPECT_EQ(result.status.message(), "no answer within 200 ms");
  close(fd);
}

}  // namespace
