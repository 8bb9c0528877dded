#include "tests/e2e/service_client.h"

#include <grpc/grpc.h>
#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <vector>

#include "tests/support/hwinfod.h"

namespace e2e {

using support::kServiceHost;
using support::kServicePort;
namespace {

// "ipv4:" skips name resolution.
std::string Target() {
  return std::string("ipv4:") + kServiceHost + ":" + std::to_string(kServicePort);
}

}  // namespace

std::shared_ptr<grpc::Channel> NewChannel() {
  // The library stays initialised for the life of the process: shutting it
  // down with the last channel of a test waits up to 10 s for its threads.
  static const bool initialised = (grpc_init(), true);
  (void)initialised;
  grpc::ChannelArguments arguments;
  // A proxy named in the environment must not take the calls elsewhere.
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  // Channels share their connections through a process-wide pool unless
  // each keeps a pool of its own.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel(Target(), grpc::InsecureChannelCredentials(), arguments);
}

void SetCallDeadline(grpc::ClientContext& context) {
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
}

ItemCall GetItem(const std::shared_ptr<grpc::Channel>& channel, const std::string& item_name,
                 grpc_compression_algorithm compression) {
  hardware_information::ItemRequest request;
  request.set_item_name(item_name);
  return GetItem(channel, request, compression);
}

ItemCall GetItem(const std::shared_ptr<grpc::Channel>& channel, const hardware_information::ItemRequest& request,
                 grpc_compression_algorithm compression) {
  auto stub = hardware_information::HardwareInformation::NewStub(channel);
  grpc::ClientContext context;
  SetCallDeadline(context);
  if (compression != GRPC_COMPRESS_NONE) context.set_compression_algorithm(compression);
  ItemCall call;
  call.status = stub->GetHardwareInformation(&context, request, &call.reply);
  return call;
}

RawCall CallRaw(const std::shared_ptr<grpc::Channel>& channel, const std::string& path, const std::string& request) {
  grpc::GenericStub stub(channel);
  grpc::ClientContext context;
  SetCallDeadline(context);
  grpc::Slice slice(request.data(), request.size());
  grpc::ByteBuffer request_buffer(&slice, 1);
  grpc::ByteBuffer reply_buffer;
  std::promise<grpc::Status> done;
  stub.UnaryCall(&context, path, grpc::StubOptions(), &request_buffer, &reply_buffer,
                 [&done](grpc::Status status) { done.set_value(std::move(status)); });
  RawCall call;
  call.status = done.get_future().get();  // the call's deadline bounds the wait
  if (reply_buffer.Valid()) {
    std::vector<grpc::Slice> slices;
    reply_buffer.Dump(&slices).IgnoreError();
    call.reply.emplace();
    for (const grpc::Slice& part : slices) call.reply->append(reinterpret_cast<const char*>(part.begin()), part.size());
  }
  return call;
}

std::string Describe(const grpc::Status& status) {
  return "code " + std::to_string(status.error_code()) + " (" + status.error_message() + ")";
}

int CountServiceSockets(TcpState wanted) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column titles
  int count = 0;
  while (std::getline(table, line)) {
    unsigned local_address, local_port, remote_address, remote_port, state;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X", &local_address, &local_port, &remote_address,
                    &remote_port, &state) == 5 &&
        local_port == kServicePort && state == static_cast<unsigned>(wanted)) {
      ++count;
    }
  }
  return count;
}

}  // namespace e2e
