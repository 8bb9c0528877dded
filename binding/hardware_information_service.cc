#include "binding/hardware_information_service.h"

#include <google/protobuf/arena.h>

#include <cstddef>
#include <exception>
#include <string>

#include "schema/utf8.h"

namespace hardware_information {
namespace {

base::Status CallGetHardwareInformation(void* service, rpc::CallContext& context, std::string_view request_bytes,
                                        std::string* reply_bytes, const rpc::UnaryInterceptor* interceptor) {
  auto* handler = static_cast<HardwareInformationServer*>(service);
  // Request and reply live in an arena on the stack: a call allocates
  // nothing for them unless its strings outgrow the block.
  alignas(std::max_align_t) char block[1024];
  google::protobuf::ArenaOptions arena_options;
  arena_options.initial_block = block;
  arena_options.initial_block_size = sizeof block;
  google::protobuf::Arena arena(arena_options);
  auto* request = google::protobuf::Arena::CreateMessage<ItemRequest>(&arena);
  // Parsing a proto3 message refuses a string field that is not UTF-8.
  if (!request->ParseFromArray(request_bytes.data(), static_cast<int>(request_bytes.size()))) {
    return base::Status(base::StatusCode::kInternal,
                        "grpc: error unmarshalling request: cannot parse hardware_information.ItemRequest");
  }
  auto* reply = google::protobuf::Arena::CreateMessage<ItemReply>(&arena);
  base::Status status;
  if (!interceptor) {
    status = handler->GetHardwareInformation(context, *request, reply);
  } else {
    rpc::UnaryServerInfo info{handler, kGetHardwareInformationMethod};
    status = (*interceptor)(context, request, info, [&](rpc::CallContext& c, const void* r) {
      return handler->GetHardwareInformation(c, *static_cast<const ItemRequest*>(r), reply);
    });
  }
  if (!status.ok()) return status;
  // The library's checked encoding; the status on the wire names no field,
  // as peers expect it word for word.
  if (!schema::AppendEncodedChecked(*reply, reply_bytes).ok()) {
    return base::Status(base::StatusCode::kInternal,
                        "grpc: error while marshaling: string field contains invalid UTF-8");
  }
  return status;
}

// The boundary between the handler's C++ and the runtime, which runs inside
// nghttp2's C callbacks: nothing thrown may cross it, so an exception of
// the handler (or an allocation that fails) is answered with INTERNAL.
base::Status GetHardwareInformationGlue(void* service, rpc::CallContext& context, std::string_view request_bytes,
                                        std::string* reply_bytes, const rpc::UnaryInterceptor* interceptor) {
  try {
    return CallGetHardwareInformation(service, context, request_bytes, reply_bytes, interceptor);
  } catch (const std::exception& error) {
    return base::Status(base::StatusCode::kInternal, std::string("the handler failed: ") + error.what());
  } catch (...) {
    return base::Status(base::StatusCode::kInternal, "the handler failed");
  }
}

constexpr rpc::MethodDesc kMethods[] = {{"GetHardwareInformation", GetHardwareInformationGlue}};

}  // namespace

base::Status UnimplementedHardwareInformationServer::GetHardwareInformation(rpc::CallContext&, const ItemRequest&,
                                                                            ItemReply*) {
  return base::Status(base::StatusCode::kUnimplemented, "method GetHardwareInformation not implemented");
}

const rpc::ServiceDesc kHardwareInformationServiceDesc = {
    "hardware_information.HardwareInformation",
    kMethods,
};

base::Status RegisterHardwareInformationServer(rpc::Server& server, HardwareInformationServer* handler) {
  return server.RegisterService(kHardwareInformationServiceDesc, handler);
}

}  // namespace hardware_information
