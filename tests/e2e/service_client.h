// Calls of hardware_information.HardwareInformation on 127.0.0.1:50051
// through the gRPC C++ client, as a client of the fleet would make them:
// typed through the generated stub, or as raw bytes on any method path
// through the generic stub. Every call carries a deadline, as a bound
// against hangs. The functions are safe to call from any thread.
#ifndef HWINFO_TESTS_E2E_SERVICE_CLIENT_H_
#define HWINFO_TESTS_E2E_SERVICE_CLIENT_H_

#include <grpc/compression.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <optional>
#include <string>

#include "proto/hardware_information.grpc.pb.h"

namespace e2e {

inline constexpr char kMethodPath[] = "/hardware_information.HardwareInformation/GetHardwareInformation";

// A channel to the service that shares no connection with any other
// channel of this process, so that no connection outlives its test.
std::shared_ptr<grpc::Channel> NewChannel();

// Gives `context` the deadline that every call of the tests carries.
void SetCallDeadline(grpc::ClientContext& context);

struct ItemCall {
  grpc::Status status;
  hardware_information::ItemReply reply;
};

// GetHardwareInformation with `item_name`, sent with `compression`.
ItemCall GetItem(const std::shared_ptr<grpc::Channel>& channel, const std::string& item_name,
                 grpc_compression_algorithm compression = GRPC_COMPRESS_NONE);

// The same for a request that is built already.
ItemCall GetItem(const std::shared_ptr<grpc::Channel>& channel, const hardware_information::ItemRequest& request,
                 grpc_compression_algorithm compression = GRPC_COMPRESS_NONE);

struct RawCall {
  grpc::Status status;
  std::optional<std::string> reply;  // the reply message's bytes, if one came
};

// A unary call of `path` whose request message is `request` as it stands.
RawCall CallRaw(const std::shared_ptr<grpc::Channel>& channel, const std::string& path, const std::string& request);

// "code 13 (...)": a status as a failure message shows it.
std::string Describe(const grpc::Status& status);

// States of a TCP socket as /proc/net/tcp numbers them.
enum class TcpState : unsigned { kEstablished = 1, kTimeWait = 6 };

// Sockets of this network namespace whose local end is 127.0.0.1:50051
// (the server's side of its connections) in `state`.
int CountServiceSockets(TcpState state);

}  // namespace e2e

#endif  // HWINFO_TESTS_E2E_SERVICE_CLIENT_H_
