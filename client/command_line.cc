/*
 * Turns hwinfo's arguments into a CommandLine and supplies the --help text. ParseCommandLine reads
 * argv once from index 1, recognising options until a "--" and taking every other argument as the
 * item, so fields not given keep their defaults.
 */
#include "client/command_line.h"

#include <string_view>

namespace hwinfo_client {

base::StatusOr<CommandLine> ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool item_given = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // After "--", even "--json" or "-h" is taken as the item name.
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--json") {
      line.json = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else if (!options_done && arg == "--address") {
      // "--address" as the last argument is an error, so argv is never read past argc.
      if (i + 1 == argc) return base::InvalidArgumentError("--address needs HOST:PORT");
      line.address = argv[++i];
    } else if (!options_done && arg.starts_with("--address=")) {
      line.address = arg.substr(std::string_view("--address=").size());
    } else if (!options_done && arg.size() > 1 && arg.front() == '-') {
      return base::InvalidArgumentError("unknown option " + std::string(arg));
    } else if (item_given) {
      return base::InvalidArgumentError("more than one item");
    } else {
      line.item = arg;
      item_given = true;
    }
  }
  // --help does not end parsing early, so a later bad argument still makes the whole line fail.
  return line;
}

const char* UsageText() {
  return "usage: hwinfo [--json] [--address HOST:PORT] [ITEM]\n"
         "\n"
         "Asks the local hardware information service for ITEM and prints the\n"
         "reply as it came, with no newline added. Items: machine_id (the\n"
         "default), uuid (the same), cpu_serial_number; any other name gets an\n"
         "empty reply.\n"
         "\n"
         "  --json               print {\"itemName\":...,\"message\":...} (proto3 JSON)\n"
         "                       and a newline\n"
         "  --address HOST:PORT  the service to ask (default 127.0.0.1:50051)\n"
         "  --help               print this text\n"
         "\n"
         "Exit status: 0 answered, 1 wrong usage, 2 service not reachable,\n"
         "3 the service answered with an error status.\n";
}

}  // namespace hwinfo_client
