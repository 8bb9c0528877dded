#include "server/server.h"

#include "server/item_table.h"

base::Status server::GetHardwareInformation(rpc::CallContext&, const hardware_information::ItemRequest& request,
                                            hardware_information::ItemReply* reply) {
  // The probe's error is printed by the probe itself; the caller gets the
  // value it returned (empty on failure) with status OK either way.
  if (item_table::Probe probe = item_table::ProbeFor(request.item_name())) {
    *reply->mutable_message() = std::move(probe().value);
  }
  return base::Status();
}
