// The binding of the service hardware_information.HardwareInformation to the
// rpc runtime (what an RPC stub generator would write beside the message
// types; it links the schema library and rpc/, and neither links it): the handler interface, its default implementation
// that answers UNIMPLEMENTED, the service description and the unary glue that decodes an ItemRequest, calls the handler
// (or the server's interceptor) and encodes the ItemReply.
//
// A request that does not decode (broken encoding, item_name not valid
// UTF-8) ends as INTERNAL without running the handler; a reply whose string
// is not valid UTF-8 is sent as INTERNAL, never as invalid bytes.
// The description is immutable; handlers are called on the server's loop.
#ifndef HWINFO_BINDING_HARDWARE_INFORMATION_SERVICE_H_
#define HWINFO_BINDING_HARDWARE_INFORMATION_SERVICE_H_

#include "base/status.h"
#include "proto/hardware_information.pb.h"
#include "rpc/server.h"
#include "rpc/service.h"

namespace hardware_information {

inline constexpr char kGetHardwareInformationMethod[] =
    "/hardware_information.HardwareInformation/GetHardwareInformation";

class HardwareInformationServer {
 public:
  virtual ~HardwareInformationServer() = default;
  // Fills `reply` (a new, empty ItemReply) for `request`.
  virtual base::Status GetHardwareInformation(rpc::CallContext& context, const ItemRequest& request,
                                              ItemReply* reply) = 0;
};

// Answers every method with UNIMPLEMENTED; handler types derive from it and
// override what they serve.
class UnimplementedHardwareInformationServer : public HardwareInformationServer {
 public:
  base::Status GetHardwareInformation(rpc::CallContext& context, const ItemRequest& request, ItemReply* reply) override;
};

// Service name "hardware_information.HardwareInformation", one method
// "GetHardwareInformation".
extern const rpc::ServiceDesc kHardwareInformationServiceDesc;

// Registers `handler` (which must outlive the server) for the service.
base::Status RegisterHardwareInformationServer(rpc::Server& server, HardwareInformationServer* handler);

}  // namespace hardware_information

#endif  // HWINFO_BINDING_HARDWARE_INFORMATION_SERVICE_H_
