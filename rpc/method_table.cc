/*
 * Registers a service by refusing a name seen before, then mapping each of its methods to the path
 * "/service/method", paired with the handler and the service object.
 */
#include "rpc/method_table.h"

namespace rpc {

base::Status MethodTable::Register(const ServiceDesc& desc, void* service) {
  std::string name(desc.service_name);
  if (services_.count(name))
    return base::Status(base::StatusCode::kAlreadyExists, "duplicate service registration for \"" + name + "\"");
  services_.insert(name);
  for (const MethodDesc& method : desc.methods) {
    std::string path = "/" + name + "/" + std::string(method.method_name);
    methods_.emplace(path, RegisteredMethod{method.handler, service, path});
  }
  return base::Status();
}

}  // namespace rpc
