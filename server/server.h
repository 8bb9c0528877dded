// server: the handler of hardware_information.HardwareInformation. It looks
// the item name up in the item table (item_table.h) and answers with the
// probe's value; a name without a probe gets an empty reply. Every call ends with status OK. Stateless; one value
// serves every call.
#ifndef HWINFO_SERVER_SERVER_H_
#define HWINFO_SERVER_SERVER_H_

#include "binding/hardware_information_service.h"

class server final : public hardware_information::UnimplementedHardwareInformationServer {
 public:
  base::Status GetHardwareInformation(rpc::CallContext& context, const hardware_information::ItemRequest& request,
                                      hardware_information::ItemReply* reply) override;
};

#endif  // HWINFO_SERVER_SERVER_H_
