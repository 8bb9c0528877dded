// cpu_serial_number on the robots' own boards: /proc/cpuinfo as ARM
// kernels print it (tests/fixtures/cpuinfo/), served by the running program
// (the target's build under emulation in a cross build).
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"

namespace e2e {
namespace {

constexpr char kCpuSerialLine[] = "GetCpuSerialNumber() is called\n";

struct BoardCase {
  const char* fixture;  // file name under tests/fixtures/cpuinfo
  std::string serial;
};

void PrintTo(const BoardCase& c, std::ostream* out) {
  *out << c.fixture;
}

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(HWINFO_CPUINFO_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class BoardCpuInfoTest : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardCpuInfoTest, ServesTheSerialNumberTheKernelPrinted) {
  const std::string cpuinfo = ReadFixture(GetParam().fixture);
  ASSERT_NE(cpuinfo.find("processor\t: 0\n"), std::string::npos) << "fixture not read: " << GetParam().fixture;
  support::Hwinfod service(support::HwinfodOptions{.cpuinfo = cpuinfo});
  ASSERT_TRUE(service.Start());

  ItemCall call = GetItem(NewChannel(), "cpu_serial_number");

  ASSERT_TRUE(call.status.ok()) << Describe(call.status);
  EXPECT_EQ(call.reply.message(), GetParam().serial);
  ASSERT_TRUE(service.Stop());
  // No board line (Hardware, Revision, Model, Features with its trailing
  // blank) is taken for a malformed serial line.
  EXPECT_EQ(service.Console(), kCpuSerialLine);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardCpuInfoTest,
                         ::testing::Values(BoardCase{"raspberry-pi-3-armv7l", "00000000a3b1c2d4"},
                                           BoardCase{"raspberry-pi-4-aarch64", "10000000e5f6a7b8"},
                                           BoardCase{"cortex-a53-aarch64-no-serial", ""},
                                           BoardCase{"allwinner-a20-armv7l-padded-serial", "1651660f0c3c4a1b"}),
                         [](const auto& info) {
                           std::string name = info.param.fixture;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
