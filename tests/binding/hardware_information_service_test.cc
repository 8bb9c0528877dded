// The binding's method glue, called the way the rpc runtime calls it: what
// reaches the handler, what goes back on the wire, and the statuses for a
// request that does not decode, a reply that must not be sent, and a method
// that is not served.
#include "binding/hardware_information_service.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

namespace hardware_information {
namespace {

// Answers with a fixed reply text and remembers what it was asked.
class FixedReply : public HardwareInformationServer {
 public:
  explicit FixedReply(std::string text) : text_(std::move(text)) {}
  // Counts calls and keeps the item name, so a test can tell whether the glue reached the handler
  // and with what; the reply text is fixed at construction.
  base::Status GetHardwareInformation(rpc::CallContext&, const ItemRequest& request, ItemReply* reply) override {
    ++calls;
    asked = request.item_name();
    reply->set_message(text_);
    return base::Status::Ok();
  }
  int calls = 0;
  std::string asked;

 private:
  std::string text_;
};

// Runs the descriptor's only method handler as the rpc runtime would, with the server behind a
// void pointer and an optional interceptor. The glue appends the encoded reply to *reply, as the
// "prefix" tests show.
base::Status Call(void* handler, std::string_view request, std::string* reply,
                  const rpc::UnaryInterceptor* interceptor = nullptr) {
  rpc::CallContext context{kGetHardwareInformationMethod};
  return kHardwareInformationServiceDesc.methods[0].handler(handler, context, request, reply, interceptor);
}

// The request's wire bytes, as a client would send them.
std::string Request(std::string_view item_name) {
  ItemRequest request;
  request.set_item_name(std::string(item_name));
  return request.SerializeAsString();
}

TEST(HardwareInformationBinding, DescribesOneMethodOfTheService) {
  EXPECT_EQ(kHardwareInformationServiceDesc.service_name, "hardware_information.HardwareInformation");
  ASSERT_EQ(kHardwareInformationServiceDesc.methods.size(), 1u);
  EXPECT_EQ(kHardwareInformationServiceDesc.methods[0].method_name, "GetHardwareInformation");
}

TEST(HardwareInformationBinding, DecodesTheRequestAndEncodesTheReply) {
  FixedReply handler("0123456789abcdef");
  std::string reply = "prefix";  // the runtime's room in front is kept
  ASSERT_TRUE(Call(&handler, Request("cpu"), &reply).ok());
  EXPECT_EQ(handler.asked, "cpu");
  ItemReply expected;
  expected.set_message("0123456789abcdef");
  // The encoded reply goes after the existing bytes, not over them.
  EXPECT_EQ(reply, "prefix" + expected.SerializeAsString());
}

TEST(HardwareInformationBinding, AReplyThatIsNotUtf8IsInternalAndNothingIsSent) {
  // Two bytes that are not UTF-8 cannot be encoded into the reply's string field. The handler runs
  // once, the glue answers INTERNAL, and *reply keeps only its prefix.
  FixedReply handler("\xff\xfe");
  std::string reply = "prefix";
  base::Status status = Call(&handler, Request("cpu"), &reply);
  EXPECT_EQ(status.code(), base::StatusCode::kInternal);
  EXPECT_EQ(status.message(), "grpc: error while marshaling: string field contains invalid UTF-8");
  EXPECT_EQ(reply, "prefix");
  EXPECT_EQ(handler.calls, 1);
}

// Throws what a handler might: the runtime runs inside nghttp2's C
// callbacks, so the glue answers INTERNAL instead of letting it through.
class Throwing : public HardwareInformationServer {
 public:
  explicit Throwing(bool standard) : standard_(standard) {}
  base::Status GetHardwareInformation(rpc::CallContext&, const ItemRequest&, ItemReply*) override {
    // One standard exception and one of a non-class type, so the glue must catch more than
    // std::exception.
    if (standard_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    throw 42;
  }

 private:
  bool standard_;
};

TEST(HardwareInformationBinding, AnExceptionOfTheHandlerIsInternalAndGoesNoFurther) {
  for (bool standard : {true, false}) {
    Throwing handler(standard);
    std::string reply = "prefix";
    base::Status status;
    // The exception must become a status inside the glue; none may reach the test.
    EXPECT_NO_THROW(status = Call(&handler, Request("cpu"), &reply));
    EXPECT_EQ(status.code(), base::StatusCode::kInternal);
    EXPECT_TRUE(status.message().starts_with("the handler failed")) << status.message();
    EXPECT_EQ(reply, "prefix");
  }
}

TEST(HardwareInformationBinding, ARequestThatDoesNotDecodeNeverReachesTheHandler) {
  FixedReply handler("x");
  // Neither byte string parses as an ItemRequest. Each is refused with INTERNAL before the handler
  // is called, and nothing is written.
  for (std::string_view request : {std::string_view("\x0a\x02\xff\xfe"), std::string_view("\x0a\x05"
                                                                                          "ab")}) {
    std::string reply;
    base::Status status = Call(&handler, request, &reply);
    EXPECT_EQ(status.code(), base::StatusCode::kInternal);
    EXPECT_EQ(status.message(), "grpc: error unmarshalling request: cannot parse hardware_information.ItemRequest");
    EXPECT_TRUE(reply.empty());
  }
  // Neither of the two requests reached the handler.
  EXPECT_EQ(handler.calls, 0);
}

TEST(HardwareInformationBinding, TheInterceptorSeesTheCallAndDecidesIfItRuns) {
  FixedReply handler("ok");
  std::string seen_method, seen_item;
  // The interceptor gets the already decoded request behind a const void pointer, along with the
  // full method name and the server. Calling next is what runs the handler.
  rpc::UnaryInterceptor pass = [&](rpc::CallContext& context, const void* request, const rpc::UnaryServerInfo& info,
                                   const rpc::UnaryContinuation& next) {
    seen_method = std::string(info.full_method);
    seen_item = static_cast<const ItemRequest*>(request)->item_name();
    EXPECT_EQ(info.server, &handler);
    return next(context, request);
  };
  std::string reply;
  ASSERT_TRUE(Call(&handler, Request("machine"), &reply, &pass).ok());
  EXPECT_EQ(seen_method, kGetHardwareInformationMethod);
  EXPECT_EQ(seen_item, "machine");
  EXPECT_EQ(handler.calls, 1);
  EXPECT_FALSE(reply.empty());

  // Never calls next, so the handler stays unrun and the interceptor's status becomes the call's.
  rpc::UnaryInterceptor refuse = [](rpc::CallContext&, const void*, const rpc::UnaryServerInfo&,
                                    const rpc::UnaryContinuation&) {
    return base::Status(base::StatusCode::kPermissionDenied, "no");
  };
  std::string refused_reply;
  EXPECT_EQ(Call(&handler, Request("machine"), &refused_reply, &refuse).code(), base::StatusCode::kPermissionDenied);
  // Still only the one call made through pass.
  EXPECT_EQ(handler.calls, 1);
  EXPECT_TRUE(refused_reply.empty());
}

TEST(HardwareInformationBinding, TheDefaultHandlerAnswersUnimplemented) {
  UnimplementedHardwareInformationServer handler;
  std::string reply;
  // The glue reads the void pointer as a HardwareInformationServer, so the derived object is
  // converted to that base first.
  base::Status status = Call(static_cast<HardwareInformationServer*>(&handler), Request("cpu"), &reply);
  EXPECT_EQ(status.code(), base::StatusCode::kUnimplemented);
  EXPECT_EQ(status.message(), "method GetHardwareInformation not implemented");
  EXPECT_TRUE(reply.empty());
}

}  // namespace
}  // namespace hardware_information
