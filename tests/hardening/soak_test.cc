// Soak and churn of the real hwinfod: a long run of calls over a hundred
// connections, and many connect-call-close cycles. Every call must be
// answered exactly, and the program's memory after the run may exceed its
// warmed-up peak by a small margin only (no growth with the number of calls
// or connections).
//
// The counts come from the environment, so that the sanitizer runs can make
// fewer calls and a long run by hand more: HWINFO_SOAK_CALLS (default
// 3,000,000) and HWINFO_CHURN_CYCLES (default 100,000).
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "tests/hardening/heap.h"
#include "tests/hardening/load_client.h"
#include "tests/support/hwinfod.h"

namespace hardening {
namespace {

using support::Hwinfod;
using support::MemoryFigures;
using support::Output;

// What the program may hold beyond its warmed-up peak: allocator slack,
// not growth with the calls made.
constexpr long kMarginKiB = 2048;

uint64_t CountFromEnvironment(const char* name, uint64_t fallback) {
  const char* text = getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

::testing::AssertionResult AllAnswered(const LoadReport& report, uint64_t calls) {
  if (report.answered == calls && report.correct == calls && report.connection_failures == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << report.correct << " of " << calls << " calls answered correctly ("
                                       << report.answered << " answered, " << report.connection_failures
                                       << " connection failures); first fault: " << report.first_fault;
}

void ExpectNoGrowth(const MemoryFigures& warmed, const MemoryFigures& after) {
  printf("memory: warmed-up VmHWM %ld KiB; after the run VmHWM %ld KiB, VmRSS %ld KiB\n", warmed.peak_kib,
         after.peak_kib, after.rss_kib);
#ifdef HWINFO_SANITIZER_ALLOCATOR
  // A sanitizer's allocator keeps freed memory in quarantine and maps shadow
  // memory as it goes: its figures say nothing of the program's own.
  printf("memory not judged: the program runs under a sanitizer\n");
  return;
#endif
  EXPECT_LE(after.peak_kib, warmed.peak_kib + kMarginKiB) << "VmHWM grew";
  EXPECT_LE(after.rss_kib, warmed.peak_kib + kMarginKiB) << "VmRSS above the warmed-up peak";
}

// Starts hwinfod, warms it up with `warm_up_calls` of `plan`, then makes
// `calls` more within a bound: every call must be answered exactly, and the
// memory must stay where the warm-up left it.
void Soak(LoadPlan plan, uint64_t warm_up_calls, uint64_t calls, LoadReport* report) {
  Hwinfod daemon({.output = Output::kDevNull});
  ASSERT_TRUE(daemon.Start());

  plan.items = AllItems();
  plan.calls = warm_up_calls;
  ASSERT_TRUE(AllAnswered(RunLoad(plan), plan.calls)) << "warming up";
  MemoryFigures warmed = daemon.Memory();

  plan.calls = calls;
  plan.bound = std::chrono::seconds(1800);
  *report = RunLoad(plan);
  EXPECT_TRUE(AllAnswered(*report, plan.calls));
  ExpectNoGrowth(warmed, daemon.Memory());
}

TEST(Soak, CallsOverAHundredConnectionsAreAllAnsweredInSteadyMemory) {
  LoadPlan plan;
  plan.connections = 100;
  plan.calls_in_flight = 8;
  LoadReport report;
  Soak(plan, 50000, CountFromEnvironment("HWINFO_SOAK_CALLS", 3000000), &report);
  EXPECT_EQ(report.connections, 100u);
  printf("soak: %llu calls over %llu connections\n", static_cast<unsigned long long>(report.correct),
         static_cast<unsigned long long>(report.connections));
}

// Connections closed by the client leave it in TIME_WAIT; in the test's own
// network namespace the whole port range may serve.
void WidenLocalPortRange() {
  std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "1024 65535";
}

TEST(Soak, ConnectCallCloseCyclesAreAllAnsweredInSteadyMemory) {
  WidenLocalPortRange();
  LoadPlan plan;
  plan.connections = 16;
  plan.calls_per_connection = 1;
  LoadReport report;
  const uint64_t cycles = CountFromEnvironment("HWINFO_CHURN_CYCLES", 100000);
  Soak(plan, 5000, cycles, &report);
  EXPECT_EQ(report.connections, cycles);
  printf("churn: %llu connect-call-close cycles\n", static_cast<unsigned long long>(report.connections));
}

}  // namespace
}  // namespace hardening
