// A load client for the service: many HTTP/2 connections (nghttp2 client
// sessions over non-blocking sockets, one epoll loop on the calling thread),
// each keeping several GetHardwareInformation calls in flight, and every
// reply checked byte for byte against the reply expected for its item.
//
// Connections either stay for the whole run (a soak) or are closed after a
// number of calls and replaced by new ones (churn: connect, call, close).
// The run ends when every call is answered, or at the time bound, which is
// a guard against hangs only. Not thread-safe; one run per call.
#ifndef HWINFO_TESTS_HARDENING_LOAD_CLIENT_H_
#define HWINFO_TESTS_HARDENING_LOAD_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hardening {

inline constexpr char kMethodPath[] = "/hardware_information.HardwareInformation/GetHardwareInformation";

// An item name and the `message` that its reply must carry.
struct ItemCase {
  std::string item;
  std::string message;
};

// Every item name the service knows and two it does not ("" and "UUID"),
// with the replies that the default fixtures (tests/support/hwinfod.h) give.
const std::vector<ItemCase>& AllItems();

struct LoadPlan {
  int port = 50051;
  int connections = 1;      // open at any time
  int calls_in_flight = 1;  // per connection
  uint64_t calls = 1;       // in all
  // 0: connections stay for the whole run; n: each connection is closed
  // after n answered calls and a new one takes its place.
  uint64_t calls_per_connection = 0;
  std::vector<ItemCase> items;  // cycled through, call after call
  std::chrono::seconds bound{120};
};

struct LoadReport {
  uint64_t answered = 0;             // calls that got a whole answer
  uint64_t correct = 0;              // of those, status OK with exactly the expected reply
  uint64_t connections = 0;          // connections opened
  uint64_t connection_failures = 0;  // connect failed, or closed with calls in flight
  std::string first_fault;           // what the first wrong answer or failure was
};

LoadReport RunLoad(const LoadPlan& plan);

// One call on a connection of its own: the grpc-status ("" when none came),
// the reply's message, and a transport error if the call did not complete.
struct SingleCall {
  std::string grpc_status;
  std::string message;
  std::string error;
};
SingleCall CallOnce(int port, const std::string& item, std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace hardening

#endif  // HWINFO_TESTS_HARDENING_LOAD_CLIENT_H_
