// reference_server: the hardware information service on gRPC C++ 1.51's
// callback API, the runtime a user would otherwise pick. The benchmark
// compares hwinfod against it.
//
// Same fixed address, same item dispatch and the same probes (so the same
// console lines) as hwinfod; only the RPC runtime differs. The schema library
// is registered at start as in hwinfod, so the time to the first call
// compares like with like. Runs until killed.
#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "proto/hardware_information.grpc.pb.h"
#include "schema/registration.h"
#include "server/console.h"
#include "server/item_table.h"

namespace {

constexpr char kAddress[] = "127.0.0.1:50051";

class HardwareInformationService final : public hardware_information::HardwareInformation::CallbackService {
  grpc::ServerUnaryReactor* GetHardwareInformation(grpc::CallbackServerContext* context,
                                                   const hardware_information::ItemRequest* request,
                                                   hardware_information::ItemReply* reply) override {
    if (item_table::Probe probe = item_table::ProbeFor(request->item_name())) {
      *reply->mutable_message() = std::move(probe().value);
    }
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
};

}  // namespace

int main() {
  schema::InitializeSchemaLibraryOrDie();

  HardwareInformationService service;
  grpc::ServerBuilder builder;
  int bound_port = 0;
  builder.AddListeningPort(kAddress, grpc::InsecureServerCredentials(), &bound_port);
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  // gRPC reports a failed bind only as a missing server or port 0, without
  // the operating system's text.
  if (server == nullptr || bound_port == 0) {
    console::WriteLine("failed to listen:", std::string("cannot bind ") + kAddress);
    console::Flush();
    return 0;
  }
  server->Wait();
  return 0;
}
