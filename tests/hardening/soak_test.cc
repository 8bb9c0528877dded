// Soak and churn of the real hwinfod: a long run of calls over a hundred
// connections, and many connect-call-close cycles. Every call must be
// answered exactly, and the program's memory after the run may exceed its
// warmed-up peak by a small margin only (no growth with the number of calls
// or connections).
//
// The counts come from the environment, so that the sanitizer runs can make
// fewer calls and a long run by hand more: HWINFO_SOAK_CALLS (default
// 3,000,000), HWINFO_CHURN_CYCLES (default 100,000) and
// HWINFO_FLOOD_STREAMS (default 300,000).
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/hardening/heap.h"
#include "tests/hardening/load_client.h"
#include "tests/rpc/raw_http2_client.h"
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

// A client that opens stream after stream and finishes none: past the
// bound on unfinished calls each new one is refused (REFUSED_STREAM), so memory stays
// bounded however many it opens, and other clients are served meanwhile.
TEST(Soak, AFloodOfUnfinishedStreamsIsRefusedInBoundedMemoryWhileOthersAreServed) {
  constexpr long kBoundKiB = 64 * 1024;
  const uint64_t streams = CountFromEnvironment("HWINFO_FLOOD_STREAMS", 300000);
  Hwinfod daemon({.output = Output::kDevNull});
  ASSERT_TRUE(daemon.Start());
  MemoryFigures before = daemon.Memory();

  int fd = support::ConnectToService();
  ASSERT_GE(fd, 0);
  // The refusals are read (and dropped) as they come, so that the server's
  // output never holds up its reading.
  std::atomic<uint64_t> drained{0};
  std::thread drain([fd, &drained] {
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) drained += static_cast<uint64_t>(n);
  });
  const std::string headers = rawh2::StaticRequestBlock(kMethodPath);
  std::string batch = rawh2::ClientPreface();
  uint64_t opened = 0;
  uint64_t next_check = 50000;
  bool sent = true;
  for (uint32_t id = 1; opened < streams && sent; id += 2) {
    batch += rawh2::FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, id, headers);
    ++opened;
    if (batch.size() < 60000 && opened < streams) continue;
    sent = send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(batch.size());
    batch.clear();
    if (opened >= next_check) {
      next_check += 50000;
      SingleCall other = CallOnce(support::kServicePort, "machine_id", std::chrono::seconds(30));
      EXPECT_EQ(other.grpc_status, "0") << "after " << opened << " streams: " << other.error;
    }
  }
  EXPECT_TRUE(sent) << "the flood's connection failed after " << opened << " streams";
  SingleCall other = CallOnce(support::kServicePort, "machine_id", std::chrono::seconds(30));
  EXPECT_EQ(other.grpc_status, "0") << other.error;
  // Every stream past the server's bound on unfinished calls (4,096 on a
  // connection) is refused with a 13-byte RST_STREAM.
  const uint64_t refusals = opened > 4096 ? (opened - 4096) * 13 : 0;
  for (int waited = 0; drained < refusals && waited < 300; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(drained.load(), refusals) << "the refusals did not all come";
  MemoryFigures after = daemon.Memory();
  shutdown(fd, SHUT_RDWR);
  drain.join();
  close(fd);

  printf("flood: %llu unfinished streams on one connection; VmHWM %ld KiB before, %ld KiB after\n",
         static_cast<unsigned long long>(opened), before.peak_kib, after.peak_kib);
#ifdef HWINFO_SANITIZER_ALLOCATOR
  printf("memory not judged: the program runs under a sanitizer\n");
  return;
#endif
  if (support::TargetRunsUnderEmulator()) {
    printf("memory not judged: the figures are the emulator's\n");
    return;
  }
  EXPECT_LT(after.peak_kib, kBoundKiB);
}

}  // namespace
}  // namespace hardening
