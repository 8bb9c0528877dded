// The request path of one call without HTTP/2: the bytes a stream carried
// (message prefix and ItemRequest) through the runtime's unary message
// checks, the binding's method handler (decoding, optionally an
// interceptor, the item dispatch with its probes, reply encoding) and the
// reply's prefix, with the outcome checked:
//   - a refused request never reaches the handler;
//   - an accepted one yields an ItemReply that decodes, holds valid UTF-8
//     and is empty for every item name that selects no probe.
// The first input byte switches the interceptor on (bit 0) and lets it
// refuse the call (bit 1); the rest is the stream's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "binding/hardware_information_service.h"
#include "fuzz/check.h"
#include "fuzz/standard_output.h"
#include "proto/hardware_information.pb.h"
#include "rpc/grpc_wire.h"
#include "rpc/service.h"
#include "schema/registration.h"
#include "schema/utf8.h"
#include "server/server.h"

namespace {

struct Counted final : public hardware_information::HardwareInformationServer {
  base::Status GetHardwareInformation(rpc::CallContext& context, const hardware_information::ItemRequest& request,
                                      hardware_information::ItemReply* reply) override {
    ++calls;
    last_item = request.item_name();
    return dispatch.GetHardwareInformation(context, request, reply);
  }
  server dispatch;
  int calls = 0;
  std::string last_item;
};

bool SelectsAProbe(const std::string& item) {
  return item == "uuid" || item == "machine_id" || item == "cpu_serial_number";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = [] {
    fuzz::DiscardStandardOutput();
    schema::InitializeSchemaLibraryOrDie();
    return true;
  }();
  (void)initialized;
  if (size == 0) return 0;
  const bool intercepted = data[0] & 1, refused = data[0] & 2;
  std::string_view received(reinterpret_cast<const char*>(data) + 1, size - 1);

  base::StatusOr<std::string_view> message = rpc::ReadUnaryRequest(received, rpc::kDefaultMaxReceiveMessageBytes);
  if (!message.ok()) return 0;

  Counted handler;
  bool interceptor_saw_request = false;
  rpc::UnaryInterceptor interceptor = [&](rpc::CallContext& context, const void* request,
                                          const rpc::UnaryServerInfo& info, const rpc::UnaryContinuation& next) {
    CHECK(info.full_method == hardware_information::kGetHardwareInformationMethod);
    CHECK(info.server == &handler);
    CHECK(request != nullptr);
    interceptor_saw_request = true;
    if (refused) return base::Status(base::StatusCode::kPermissionDenied, "refused");
    return next(context, request);
  };
  const rpc::MethodDesc& method = hardware_information::kHardwareInformationServiceDesc.methods[0];
  rpc::CallContext context{hardware_information::kGetHardwareInformationMethod};
  std::string reply(rpc::kMessagePrefixBytes, '\0');
  base::Status status = method.handler(&handler, context, *message, &reply, intercepted ? &interceptor : nullptr);

  hardware_information::ItemRequest request;
  const bool decodes = request.ParseFromArray(message->data(), static_cast<int>(message->size()));
  if (!decodes) {
    CHECK(status.code() == base::StatusCode::kInternal);
    CHECK(handler.calls == 0 && !interceptor_saw_request);
    return 0;
  }
  CHECK(interceptor_saw_request == intercepted);
  if (intercepted && refused) {
    CHECK(status.code() == base::StatusCode::kPermissionDenied && handler.calls == 0);
    return 0;
  }
  CHECK(handler.calls == 1 && handler.last_item == request.item_name());
  if (!status.ok()) {
    // Only a probe value that is not UTF-8 is refused after the handler.
    CHECK(status.code() == base::StatusCode::kInternal && SelectsAProbe(request.item_name()));
    return 0;
  }
  CHECK(reply.size() - rpc::kMessagePrefixBytes <= UINT32_MAX);
  rpc::WriteMessagePrefix(reply.data(), static_cast<uint32_t>(reply.size() - rpc::kMessagePrefixBytes));
  rpc::MessagePrefix prefix = rpc::ReadMessagePrefix(reply.data());
  CHECK(prefix.compressed == 0 && prefix.length == reply.size() - rpc::kMessagePrefixBytes);
  hardware_information::ItemReply decoded;
  CHECK(decoded.ParseFromArray(reply.data() + rpc::kMessagePrefixBytes, static_cast<int>(prefix.length)));
  CHECK(schema::IsValidUtf8(decoded.message()));
  if (!SelectsAProbe(request.item_name())) CHECK(decoded.message().empty() && prefix.length == 0);
  return 0;
}
