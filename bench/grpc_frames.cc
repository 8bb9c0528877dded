// grpc_frames: writes the raw gRPC messages that the load generator sends
// and that the checks expect back: the 5-byte prefix (uncompressed flag,
// big-endian length) followed by the encoded message.
//
//   grpc_frames request <item-name> <out-file>       an ItemRequest
//   grpc_frames reply <message-file> <out-file>      an ItemReply whose
//                                                    message is the file's bytes
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "proto/hardware_information.pb.h"
#include "schema/registration.h"

namespace {

std::string Framed(const google::protobuf::MessageLite& message) {
  std::string body = message.SerializeAsString();
  auto length = static_cast<uint32_t>(body.size());
  std::string frame(5, '\0');
  frame[1] = static_cast<char>(length >> 24);
  frame[2] = static_cast<char>(length >> 16);
  frame[3] = static_cast<char>(length >> 8);
  frame[4] = static_cast<char>(length);
  return frame + body;
}

bool ReadWhole(const char* path, std::string* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "request") != 0 && std::strcmp(argv[1], "reply") != 0)) {
    std::fprintf(stderr, "usage: %s request <item-name> <out-file>\n       %s reply <message-file> <out-file>\n",
                 argv[0], argv[0]);
    return 2;
  }
  schema::InitializeSchemaLibraryOrDie();

  std::string frame;
  if (std::strcmp(argv[1], "request") == 0) {
    hardware_information::ItemRequest request;
    request.set_item_name(argv[2]);
    frame = Framed(request);
  } else {
    hardware_information::ItemReply reply;
    if (!ReadWhole(argv[2], reply.mutable_message())) {
      std::fprintf(stderr, "grpc_frames: cannot read %s\n", argv[2]);
      return 1;
    }
    frame = Framed(reply);
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "grpc_frames: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
