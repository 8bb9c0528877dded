// StatusOr<T>: a value of type T, or the Status that says why there is
// none. Returned by every operation that produces a value; check ok()
// before taking the value (taking it from an error aborts the program: it is
// a bug in the caller, not an error to report).
//
// Value type; thread-safety is T's.
#ifndef HWINFO_BASE_STATUS_OR_H_
#define HWINFO_BASE_STATUS_OR_H_

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/status.h"

namespace base {

template <typename T>
class [[nodiscard]] StatusOr {
 public:
  // A value.
  StatusOr(const T& value) : value_(value) {}
  StatusOr(T&& value) : value_(std::move(value)) {}
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Status> && !std::is_same_v<std::remove_cvref_t<U>, StatusOr>)
      StatusOr(U&& value)
      : value_(std::in_place, std::forward<U>(value)) {}

  // An error. An ok status carries no value, so it is turned into an
  // internal error rather than an empty success.
  StatusOr(Status status) : status_(std::move(status)) {
    if (status_.ok()) status_ = Status(StatusCode::kInternal, "StatusOr made from an ok status without a value");
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const& { return status_; }
  Status status() && { return std::move(status_); }

  const T& value() const& {
    CheckHasValue();
    return *value_;
  }
  T& value() & {
    CheckHasValue();
    return *value_;
  }
  T&& value() && {
    CheckHasValue();
    return std::move(*value_);
  }

  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

 private:
  void CheckHasValue() const {
    if (!value_) {
      std::fprintf(stderr, "StatusOr: value taken from an error: %s\n", status_.message().c_str());
      std::abort();
    }
  }

  Status status_;
  std::optional<T> value_;
};

}  // namespace base

#endif  // HWINFO_BASE_STATUS_OR_H_
