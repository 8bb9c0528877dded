/*
 * A fixed table maps item names to probe functions; ProbeFor scans it in order and returns the
 * first exact match, with two names sharing the machine-id probe.
 */
#include "server/item_table.h"

namespace item_table {
namespace {

struct Item {
  std::string_view name;
  Probe probe;
};

constexpr Item kItems[] = {
    {"uuid", hardware::GetMachineId},
    {"machine_id", hardware::GetMachineId},
    {"cpu_serial_number", hardware::GetCpuSerialNumber},
};

}  // namespace

Probe ProbeFor(std::string_view item_name) {
  for (const Item& item : kItems) {
    if (item.name == item_name) return item.probe;
  }
  return nullptr;
}

}  // namespace item_table
