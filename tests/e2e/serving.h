// StartServing brings up a test's own hwinfod and waits, within a bound,
// until it accepts connections on 127.0.0.1:50051; StopServing stops it, so
// that its console is complete. A failure names the step and shows what the
// program printed.
#ifndef HWINFO_TESTS_E2E_SERVING_H_
#define HWINFO_TESTS_E2E_SERVING_H_

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "tests/e2e/hwinfod_process.h"

namespace e2e {

inline ::testing::AssertionResult StartServing(HwinfodProcess& service) {
  if (std::string error = service.Start(); !error.empty()) {
    return ::testing::AssertionFailure() << "cannot start hwinfod: " << error;
  }
  if (!service.WaitUntilServing(std::chrono::seconds(10))) {
    return ::testing::AssertionFailure() << "hwinfod does not accept on 127.0.0.1:50051; " << service.Diagnostics();
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult StopServing(HwinfodProcess& service) {
  if (!service.Stop()) return ::testing::AssertionFailure() << "hwinfod ignores SIGTERM; " << service.Diagnostics();
  return ::testing::AssertionSuccess();
}

}  // namespace e2e

#endif  // HWINFO_TESTS_E2E_SERVING_H_
