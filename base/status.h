// Status: the outcome of an operation, a code and a message. Every part of
// the project reports errors this way (with StatusOr, status_or.h, where a
// value comes back); nothing is thrown across a boundary. The codes are
// gRPC's, so a status can go on the wire as it is.
//
// An ok status carries no message. Immutable value type; safe to share
// across threads. Depends on nothing but the standard library.
#ifndef HWINFO_BASE_STATUS_H_
#define HWINFO_BASE_STATUS_H_

#include <string>
#include <string_view>
#include <utility>

namespace base {

enum class StatusCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// "OK", "CANCELLED", ... "UNAUTHENTICATED"; "UNKNOWN" for a code outside
// the table (a peer may send any number).
std::string_view StatusCodeName(StatusCode code);

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status Ok() { return Status(); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }

  // For the rare caller that may drop an error on purpose; says so.
  void IgnoreError() const {}

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// Shorthands for the common codes.
inline Status InvalidArgumentError(std::string message) {
  return Status(StatusCode::kInvalidArgument, std::move(message));
}
inline Status InternalError(std::string message) {
  return Status(StatusCode::kInternal, std::move(message));
}
inline Status NotFoundError(std::string message) {
  return Status(StatusCode::kNotFound, std::move(message));
}
inline Status UnavailableError(std::string message) {
  return Status(StatusCode::kUnavailable, std::move(message));
}

}  // namespace base

#endif  // HWINFO_BASE_STATUS_H_
