// MethodTable: the registered services and the method each call path
// leads to. Filled before serving, then only read: lookups are safe from
// any thread once registration is over.
#ifndef HWINFO_RPC_METHOD_TABLE_H_
#define HWINFO_RPC_METHOD_TABLE_H_

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/status.h"
#include "rpc/service.h"

namespace rpc {

// A registered method: what a call path leads to.
struct RegisteredMethod {
  MethodHandler handler;
  void* service;
  std::string full_method;  // "/package.Service/Method"
};

class MethodTable {
 public:
  MethodTable() = default;
  MethodTable(const MethodTable&) = delete;
  MethodTable& operator=(const MethodTable&) = delete;

  // Registers `service` (the handler object that the description's methods
  // expect) under the description. Fails if the name is registered already.
  base::Status Register(const ServiceDesc& desc, void* service);

  // The method registered under "/package.Service/Method", or null.
  const RegisteredMethod* Find(std::string_view path) const {
    auto it = methods_.find(path);
    return it == methods_.end() ? nullptr : &it->second;
  }
  // Whether any service of that name is registered.
  bool HasService(std::string_view name) const { return services_.find(name) != services_.end(); }

 private:
  // Lets string_view keys find std::string entries without a copy.
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, RegisteredMethod, StringHash, std::equal_to<>> methods_;
  std::unordered_set<std::string, StringHash, std::equal_to<>> services_;
};

}  // namespace rpc

#endif  // HWINFO_RPC_METHOD_TABLE_H_
