#include "server/server.h"

#include "server/hardware/hardware.h"

base::Status server::GetHardwareInformation(rpc::CallContext&, const hardware_information::ItemRequest& request,
                                           hardware_information::ItemReply* reply) {
  const std::string& item = request.item_name();
  // The probe's error is printed by the probe itself; the caller gets the
  // value it returned (empty on failure) with status OK either way.
  if (item == "uuid" || item == "machine_id") {
    *reply->mutable_message() = std::move(hardware::GetMachineId().value);
  } else if (item == "cpu_serial_number") {
    *reply->mutable_message() = std::move(hardware::GetCpuSerialNumber().value);
  }
  return base::Status();
}
