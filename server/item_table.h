// item_table: which hardware probe answers which item name. hwinfod and the
// benchmark's reference server dispatch through this one table, so that
// both answer the same items the same way.
//
// Names match byte for byte: "uuid" and "machine_id" read /etc/machine-id,
// "cpu_serial_number" reads /proc/cpuinfo; no other name has a probe.
// Constant; thread-safe.
#ifndef HWINFO_SERVER_ITEM_TABLE_H_
#define HWINFO_SERVER_ITEM_TABLE_H_

#include <string_view>

#include "server/hardware/hardware.h"

namespace item_table {

using Probe = hardware::ProbeResult (*)();

// The probe of `item_name`; null when the name has none.
Probe ProbeFor(std::string_view item_name);

}  // namespace item_table

#endif  // HWINFO_SERVER_ITEM_TABLE_H_
