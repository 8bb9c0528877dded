// grpc_check: one call of GetHardwareInformation on 127.0.0.1:50051 with
// the gRPC C++ client stub, the way a real client calls the service.
//
//   grpc_check <item-name> <expected-message-file>
//
// Exits 0 when the call ends with status OK and the reply's message equals
// the file's bytes; otherwise says what came back and exits 1.
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "proto/hardware_information.grpc.pb.h"
#include "schema/registration.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <item-name> <expected-message-file>\n", argv[0]);
    return 2;
  }
  schema::InitializeSchemaLibraryOrDie();

  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "grpc_check: cannot read %s\n", argv[2]);
    return 2;
  }
  std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  auto channel = grpc::CreateChannel("127.0.0.1:50051", grpc::InsecureChannelCredentials());
  auto stub = hardware_information::HardwareInformation::NewStub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
  hardware_information::ItemRequest request;
  request.set_item_name(argv[1]);
  hardware_information::ItemReply reply;
  grpc::Status status = stub->GetHardwareInformation(&context, request, &reply);

  if (!status.ok()) {
    std::printf("grpc_check %s: status %d %s\n", argv[1], status.error_code(), status.error_message().c_str());
    return 1;
  }
  if (reply.message() != expected) {
    std::printf("grpc_check %s: message of %zu bytes, expected %zu bytes\n", argv[1], reply.message().size(),
                expected.size());
    return 1;
  }
  std::printf("grpc_check %s: OK, %zu bytes as expected\n", argv[1], expected.size());
  return 0;
}
