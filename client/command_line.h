// The command line of hwinfo: `hwinfo [--json] [--address HOST:PORT] [ITEM]`.
// Parsing is a pure function; thread-safe.
#ifndef HWINFO_CLIENT_COMMAND_LINE_H_
#define HWINFO_CLIENT_COMMAND_LINE_H_

#include <string>

#include "base/status_or.h"

namespace hwinfo_client {

inline constexpr char kDefaultAddress[] = "127.0.0.1:50051";
inline constexpr char kDefaultItem[] = "machine_id";

struct CommandLine {
  bool json = false;
  bool help = false;
  std::string address = kDefaultAddress;
  std::string item = kDefaultItem;
};

// The command line, or INVALID_ARGUMENT with what is wrong with it.
base::StatusOr<CommandLine> ParseCommandLine(int argc, const char* const* argv);

// The text that --help prints, ending with a newline.
const char* UsageText();

}  // namespace hwinfo_client

#endif  // HWINFO_CLIENT_COMMAND_LINE_H_
