#include "client/item_json.h"

#include <google/protobuf/util/json_util.h>

namespace hwinfo_client {

std::string ItemJson(const hardware_information::ItemRequest& request, const hardware_information::ItemReply& reply) {
  // The two messages are printed by the library, so escaping and field names
  // are exactly proto3 JSON; with empty strings printed too, each object has
  // exactly one member, and joining them is joining two one-member objects.
  google::protobuf::util::JsonPrintOptions options;
  options.always_print_primitive_fields = true;
  std::string request_json, reply_json;
  if (!google::protobuf::util::MessageToJsonString(request, &request_json, options).ok() ||
      !google::protobuf::util::MessageToJsonString(reply, &reply_json, options).ok()) {
    return {};
  }
  if (request_json.size() < 2 || reply_json.size() < 2) return {};
  request_json.pop_back();  // the closing brace
  return request_json + "," + reply_json.substr(1);
}

}  // namespace hwinfo_client
