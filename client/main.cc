// hwinfo: asks the local hardware information service for one item and
// prints the reply as it came, less what could drive a terminal (see
// client/terminal_text.h). See UsageText for the command line.
//
// Talks gRPC through the project's own HTTP/2 client, so the installed
// command needs no gRPC library. Exit status: 0 answered, 1 wrong usage
// (or output that cannot be written), 2 service not reachable, 3 error
// status; a failure is one line on standard error.
#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "binding/hardware_information_service.h"
#include "client/command_line.h"
#include "client/item_json.h"
#include "client/terminal_text.h"
#include "proto/hardware_information.pb.h"
#include "rpc/client.h"
#include "schema/utf8.h"

namespace {

constexpr int kExitFailure = 1;  // wrong usage, or the output cannot be written
constexpr int kExitNotReachable = 2;
constexpr int kExitErrorStatus = 3;

// Writes `bytes` whole, embedded NULs included.
bool WriteAll(FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

int ErrorStatus(const base::Status& status) {
  std::fprintf(stderr, "hwinfo: error status %s (%d): %s\n", std::string(base::StatusCodeName(status.code())).c_str(),
               static_cast<int>(status.code()),
               hwinfo_client::TerminalText(status.message(), /*keep_line_breaks=*/false).c_str());
  return kExitErrorStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // Failures are reported in the command's own one line, never in the
  // protobuf runtime's log lines.
  google::protobuf::SetLogHandler(nullptr);

  base::StatusOr<hwinfo_client::CommandLine> parsed = hwinfo_client::ParseCommandLine(argc, argv);
  if (!parsed.ok()) {
    std::fprintf(stderr, "hwinfo: %s (see hwinfo --help)\n", parsed.status().message().c_str());
    return kExitFailure;
  }
  const hwinfo_client::CommandLine& line = *parsed;
  if (line.help) {
    std::fputs(hwinfo_client::UsageText(), stdout);
    return 0;
  }

  hardware_information::ItemRequest request;
  request.set_item_name(line.item);
  std::string request_bytes;
  if (!schema::AppendEncodedChecked(request, &request_bytes).ok()) {
    std::fprintf(stderr, "hwinfo: the item name is not valid UTF-8\n");
    return kExitFailure;
  }

  base::StatusOr<rpc::UnaryAnswer> call =
      rpc::CallUnary(line.address, hardware_information::kGetHardwareInformationMethod, request_bytes);
  if (!call.ok()) {
    std::fprintf(stderr, "hwinfo: %s: not reachable: %s\n", line.address.c_str(),
                 hwinfo_client::TerminalText(call.status().message(), /*keep_line_breaks=*/false).c_str());
    return kExitNotReachable;
  }
  const rpc::UnaryAnswer& answer = *call;
  if (!answer.ok()) return ErrorStatus(answer.status());

  hardware_information::ItemReply reply;
  if (!reply.ParseFromString(*answer)) {
    // As any gRPC client does with a reply it cannot decode.
    return ErrorStatus(base::Status(base::StatusCode::kInternal, "the reply does not decode as an ItemReply"));
  }
  if (!line.json) {
    return WriteAll(stdout, hwinfo_client::TerminalText(reply.message(), /*keep_line_breaks=*/true)) ? 0 : kExitFailure;
  }

  std::string json = hwinfo_client::ItemJson(request, reply);
  if (json.empty()) return ErrorStatus(base::Status(base::StatusCode::kInternal, "the reply has no JSON form"));
  return WriteAll(stdout, json + "\n") ? 0 : kExitFailure;
}
