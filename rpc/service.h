// The description of a service as the server registers it, and what a
// method handler sees of its call.
//
// A service description names the service and lists its unary methods. A
// method handler gets the request bytes of one call and either fills the
// reply bytes or returns an error status; the runtime never looks inside
// either. An interceptor, when the server has one, is handed to every
// method handler, which calls it with the decoded request and a
// continuation.
// Descriptions are immutable and shared by all threads.
#ifndef HWINFO_RPC_SERVICE_H_
#define HWINFO_RPC_SERVICE_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rpc {

// What a handler knows of its call. The method is "/package.Service/Method".
struct CallContext {
  std::string_view full_method;
};

// Describes an intercepted call: the handler object and the method path.
struct UnaryServerInfo {
  void* server;
  std::string_view full_method;
};

// Runs the handler on `request` (the method's decoded request type) and
// stores its reply where the method handler expects it.
using UnaryContinuation = std::function<base::Status(CallContext& context, const void* request)>;

// Sees every call before its handler; calls `next` to let it run.
using UnaryInterceptor = std::function<base::Status(CallContext& context, const void* request,
                                                    const UnaryServerInfo& info, const UnaryContinuation& next)>;

// Decodes `request`, calls the handler object `service` (directly, or through
// `interceptor` when not null) and appends the encoded reply to `reply` (the
// runtime keeps room for its message prefix in front of it). An error status
// is sent to the client instead of a reply.
using MethodHandler = base::Status (*)(void* service, CallContext& context, std::string_view request,
                                       std::string* reply, const UnaryInterceptor* interceptor);

struct MethodDesc {
  std::string_view method_name;
  MethodHandler handler;
};

struct ServiceDesc {
  std::string_view service_name;  // "package.Service"
  std::span<const MethodDesc> methods;
};

}  // namespace rpc

#endif  // HWINFO_RPC_SERVICE_H_
