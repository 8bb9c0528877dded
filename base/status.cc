/*
 * Maps each StatusCode to its gRPC name through a table indexed by the code's number.
 */
#include "base/status.h"

#include <iterator>

namespace base {

std::string_view StatusCodeName(StatusCode code) {
  static constexpr std::string_view kNames[] = {
      "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
      "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
      "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
      "DATA_LOSS", "UNAUTHENTICATED",
  };
  auto index = static_cast<size_t>(code);
  // A code past the table, such as 17, or a negative one cast to a huge size_t, gets "UNKNOWN".
  return index < std::size(kNames) ? kNames[index] : "UNKNOWN";
}

}  // namespace base
