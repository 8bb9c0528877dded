// The wire contract of the schema library: every fact about its files that a
// peer built against them relies on, as reviewable text, and the check that
// a newer contract still serves the peers of an older one.
//
// The text has one fact per line; lines that start with '#' are comments.
//
//   file proto/pose.proto package pose
//   message pose.Pose
//   field pose.Pose X 1 optional double
//   field robot.Robot status 3 optional message robot.Status oneof=body
//   enum robot_common.Level
//   value robot_common.Level HIGH 2
//   service hardware_information.HardwareInformation
//   method hardware_information.HardwareInformation.GetHardwareInformation
//          hardware_information.ItemRequest hardware_information.ItemReply unary   (one line)
//   http robot_api_server.RobotApiServer.GetRobotList GET /api/v1/server/robot/list
//
// Map fields appear as repeated fields of their entry message, which is
// listed like any nested message. Each line is a key (kind, owner, name)
// and a value (the rest). A newer contract breaks an older one when a key of
// the older one is gone (a file, message, field, enumeration, value,
// service, method or binding removed or renamed) or holds another value (a
// package renamed; a field renumbered, retyped, relabelled or moved across
// a oneof; a value renumbered; a method's types or streaming changed; a
// binding changed). Keys that only the newer one has are additions.
// Pure functions; thread-safe.
#ifndef HWINFO_TOOLS_WIRE_CONTRACT_WIRE_CONTRACT_H_
#define HWINFO_TOOLS_WIRE_CONTRACT_WIRE_CONTRACT_H_

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class FileDescriptor;
}

namespace wire_contract {

// The contract of `files`, in their order, each in declaration order.
std::string DescribeFiles(std::span<const google::protobuf::FileDescriptor* const> files);

// The contract of every file of the schema library, from the process-wide
// pool (the library must be initialised), sorted by path.
std::string DescribeSchemaLibrary();

// A contract read back from its text: value by key.
struct Contract {
  std::map<std::string, std::string> facts;
  std::vector<std::string> errors;  // lines that are no fact, with their numbers
};

Contract ParseContract(std::string_view text);

struct Comparison {
  std::vector<std::string> breaks;  // one line each: what changed, was and is
  int additions = 0;
};

Comparison Compare(const Contract& before, const Contract& after);

}  // namespace wire_contract

#endif  // HWINFO_TOOLS_WIRE_CONTRACT_WIRE_CONTRACT_H_
