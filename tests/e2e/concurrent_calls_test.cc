// Hundreds of calls in flight at once, on one connection and spread over
// many: every reply must be right and every console line whole, so the
// console holds exactly one line per call and nothing else.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"

namespace e2e {

using support::Hwinfod;
using support::kMachineId;
namespace {

struct LoadCase {
  const char* label;
  int connections;
  int calls_per_connection;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
  *out << c.label;
}

// One call of the load, alive until its callback has run.
struct PendingCall {
  grpc::ClientContext context;
  hardware_information::ItemRequest request;
  hardware_information::ItemReply reply;
  grpc::Status status;
};

class ConcurrentCallsTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ConcurrentCallsTest, EveryReplyRightAndEveryLineWhole) {
  const LoadCase& c = GetParam();
  const int total = c.connections * c.calls_per_connection;
  Hwinfod service;
  ASSERT_TRUE(service.Start());

  std::vector<std::shared_ptr<grpc::Channel>> channels;
  std::vector<std::unique_ptr<hardware_information::HardwareInformation::Stub>> stubs;
  for (int i = 0; i < c.connections; ++i) {
    channels.push_back(NewChannel());
    stubs.push_back(hardware_information::HardwareInformation::NewStub(channels.back()));
  }
  std::mutex mutex;
  std::condition_variable all_done;
  int completed = 0;
  std::vector<std::unique_ptr<PendingCall>> calls;
  for (int i = 0; i < total; ++i) {
    auto call = std::make_unique<PendingCall>();
    SetCallDeadline(call->context);
    call->request.set_item_name(i % 2 ? "uuid" : "machine_id");
    PendingCall* p = call.get();
    stubs[i % c.connections]->async()->GetHardwareInformation(&p->context, &p->request, &p->reply,
                                                              [&, p](grpc::Status status) {
                                                                std::lock_guard lock(mutex);
                                                                p->status = std::move(status);
                                                                if (++completed == total) all_done.notify_one();
                                                              });
    calls.push_back(std::move(call));
  }
  {
    // Each call's deadline ends it; this bound only guards against a client
    // that never calls back. Cancelled calls still call back, and must have
    // before the calls are destroyed.
    std::unique_lock lock(mutex);
    if (!all_done.wait_for(lock, std::chrono::seconds(60), [&] { return completed == total; })) {
      ADD_FAILURE() << completed << " of " << total << " calls completed within 60 s";
      for (const auto& call : calls) call->context.TryCancel();
      all_done.wait(lock, [&] { return completed == total; });
    }
  }

  const std::string machine_id = std::string(kMachineId);
  int wrong = 0;
  for (const auto& call : calls) {
    if (call->status.ok() && call->reply.message() == machine_id) continue;
    if (++wrong <= 3) ADD_FAILURE() << Describe(call->status) << ", message \"" << call->reply.message() << "\"";
  }
  EXPECT_EQ(wrong, 0) << "calls without the right reply, of " << total;
  EXPECT_EQ(CountServiceSockets(TcpState::kEstablished), c.connections);
  ASSERT_TRUE(service.Stop());
  std::string expected_console;
  for (int i = 0; i < total; ++i) expected_console += "GetMachineId() is called\n";
  EXPECT_EQ(service.Console(), expected_console);
}

INSTANTIATE_TEST_SUITE_P(Loads, ConcurrentCallsTest,
                         ::testing::Values(LoadCase{"one_connection", 1, 400}, LoadCase{"many_connections", 200, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
