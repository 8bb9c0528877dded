// The --json form of an answered call: the request's item name and the
// reply's message as one proto3 JSON object,
// {"itemName":"machine_id","message":"..."}, both always present.
// Pure function; thread-safe.
#ifndef HWINFO_CLIENT_ITEM_JSON_H_
#define HWINFO_CLIENT_ITEM_JSON_H_

#include <string>

#include "proto/hardware_information.pb.h"

namespace hwinfo_client {

// Empty when either message cannot be printed as JSON (a string field that is
// not valid UTF-8 is the one way).
std::string ItemJson(const hardware_information::ItemRequest& request, const hardware_information::ItemReply& reply);

}  // namespace hwinfo_client

#endif  // HWINFO_CLIENT_ITEM_JSON_H_
