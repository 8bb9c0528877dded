// The item dispatch and the probes as a client sees them: each item name
// and its near misses, and the host files in the states that matter, each
// checked in the reply and on the console of the running program.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"

namespace e2e {

using support::Hwinfod;
using support::HwinfodOptions;
using support::kMachineId;
using support::kSerial;
namespace {

// The exact lines the program prints when a probe runs; whole console texts are compared against
// them, so the trailing newline is part of every match.
constexpr char kMachineIdLine[] = "GetMachineId() is called\n";
constexpr char kCpuSerialLine[] = "GetCpuSerialNumber() is called\n";

// Splits console text into its lines; a text that does not end with a
// newline yields its unfinished last line too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each newline found ends one line, and start moves just past it, so two newlines in a row give
  // an empty line; for "a\nb" the loop yields "a" with start at 2.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // For "a\nb" this adds the unfinished "b"; a text ending in a newline leaves start equal to its
  // size and adds nothing, and an empty text yields no lines at all.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// One dispatch case: the name sent, the reply message expected and the whole console expected
// after the stop; an empty message with an empty console means no probe ran.
struct ItemCase {
  const char* label;
  std::string item_name;
  std::string message;
  std::string console;
};

// Lets gtest show a case by its label instead of dumping its fields' bytes.
void PrintTo(const ItemCase& c, std::ostream* out) {
  *out << c.label;
}

class ItemNameTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemNameTest, RepliesWithStatusOkAndPrintsOnlyForAProbe) {
  const ItemCase& c = GetParam();
  Hwinfod service;
  ASSERT_TRUE(service.Start());

  // A fresh channel per case, so no connection of an earlier case carries this call.
  ItemCall call = GetItem(NewChannel(), c.item_name);

  // A name that matches no item still gets status OK, only with an empty message, which the
  // near-miss cases rely on.
  ASSERT_TRUE(call.status.ok()) << Describe(call.status);
  EXPECT_EQ(call.reply.message(), c.message);
  // Stop comes before Console, so the comparison covers everything the program printed while it
  // served the call.
  ASSERT_TRUE(service.Stop());
  EXPECT_EQ(service.Console(), c.console);
}

// Each near miss (case, blanks, prefixes, a longer name, a trailing NUL) expects no message and no
// console line, which shows the names match exactly, byte for byte and at full length.
std::vector<ItemCase> ItemCases() {
  const std::string machine_id = kMachineId;
  const std::string serial = kSerial;
  return {
      {"uuid", "uuid", machine_id, kMachineIdLine},
      {"machine_id", "machine_id", machine_id, kMachineIdLine},
      {"cpu_serial_number", "cpu_serial_number", serial, kCpuSerialLine},
      {"other_case", "UUID", "", ""},
      {"trailing_blank", "uuid ", "", ""},
      {"leading_blank", " machine_id", "", ""},
      {"empty", "", "", ""},
      {"proper_prefix", "cpu_serial", "", ""},
      {"proper_prefix_of_machine_id", "machine_", "", ""},
      {"longer_name", "cpu_serial_number_", "", ""},
      // A comparison of C strings would stop at the NUL and match.
      {"nul_after_name", std::string("machine_id\0", 11), "", ""},
  };
}

// The label becomes the instance name, so each one must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, ItemNameTest, ::testing::ValuesIn(ItemCases()),
                         [](const auto& info) { return std::string(info.param.label); });

struct MachineIdCase {
  const char* label;
  std::string content;
};

void PrintTo(const MachineIdCase& c, std::ostream* out) {
  *out << c.label;
}

class MachineIdFileTest : public ::testing::TestWithParam<MachineIdCase> {};

TEST_P(MachineIdFileTest, IsServedByteForByte) {
  // The reply must equal the file's content with nothing trimmed, so a trailing newline, a NUL
  // byte and an empty file all come back unchanged.
  Hwinfod service(HwinfodOptions{.machine_id = GetParam().content});
  ASSERT_TRUE(service.Start());

  ItemCall call = GetItem(NewChannel(), "machine_id");

  ASSERT_TRUE(call.status.ok()) << Describe(call.status);
  EXPECT_EQ(call.reply.message(), GetParam().content);
  ASSERT_TRUE(service.Stop());
  // Whatever the content, one call prints only the probe's line.
  EXPECT_EQ(service.Console(), kMachineIdLine);
}

// The large case is 65,535 digits and a newline, 65,536 bytes in all, which must arrive whole.
INSTANTIATE_TEST_SUITE_P(Contents, MachineIdFileTest,
                         ::testing::Values(MachineIdCase{"empty", ""},
                                           MachineIdCase{"multibyte_utf8",
                                                         "Kennung-\xC3\xBC\xE2\x82\xAC\xF0\x9F\xA4\x96\n"},
                                           MachineIdCase{"nul_byte_without_newline", std::string("ab\0cd", 5)},
                                           MachineIdCase{"large", std::string(65'535, '7') + "\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MachineIdFile, MissingGivesEmptyReplyAndAnOpenErrorLine) {
  // std::nullopt means no machine-id file exists; the call still answers OK with an empty message.
  Hwinfod service(HwinfodOptions{.machine_id = std::nullopt});
  ASSERT_TRUE(service.Start());

  ItemCall call = GetItem(NewChannel(), "uuid");

  ASSERT_TRUE(call.status.ok()) << Describe(call.status);
  EXPECT_EQ(call.reply.message(), "");
  ASSERT_TRUE(service.Stop());
  std::vector<std::string> lines = Lines(service.Console());
  // Exactly two lines: the call's own line, then an error line for the failed open.
  ASSERT_EQ(lines.size(), 2u) << service.Console();
  // Lines strips the newline, so it is added back before comparing with kMachineIdLine.
  EXPECT_EQ(lines[0] + "\n", kMachineIdLine);
  EXPECT_TRUE(lines[1].starts_with("open file error: ")) << lines[1];
  EXPECT_NE(lines[1].find(strerror(ENOENT)), std::string::npos) << lines[1];
  // Lines cannot tell whether the text ended in a newline, so that is checked on the raw console.
  EXPECT_TRUE(service.Console().ends_with("\n"));
}

TEST(MachineIdFile, InvalidUtf8IsRefusedAndNeverSent) {
  const std::string content = "4f0c2b8e\xFF\xFE\xC0\xAF\n";
  Hwinfod service(HwinfodOptions{.machine_id = content});
  ASSERT_TRUE(service.Start());

  // The generic client hands over whatever bytes arrive, where the typed
  // one would refuse them itself and hide what the server sent.
  hardware_information::ItemRequest request;
  request.set_item_name("machine_id");
  // The request is serialised here and sent as raw bytes on the method's path.
  RawCall call = CallRaw(NewChannel(), kMethodPath, request.SerializeAsString());

  // The server fails the call with INTERNAL instead of sending bytes that are not valid UTF-8.
  EXPECT_EQ(call.status.error_code(), grpc::StatusCode::INTERNAL) << Describe(call.status);
  EXPECT_FALSE(call.reply.has_value()) << "reply bytes: " << *call.reply;
  // Three of the invalid bytes are looked for, so the refusal must not echo them in its message.
  for (char invalid : {'\xFF', '\xFE', '\xC0'}) {
    EXPECT_EQ(call.status.error_message().find(invalid), std::string::npos) << call.status.error_message();
  }
  ASSERT_TRUE(service.Stop());
  // The probe still ran exactly once.
  EXPECT_EQ(service.Console(), kMachineIdLine);
}

struct CpuInfoCase {
  const char* label;
  std::string cpuinfo;
  std::string serial;
  std::string console;
};

void PrintTo(const CpuInfoCase& c, std::ostream* out) {
  *out << c.label;
}

class CpuInfoFileTest : public ::testing::TestWithParam<CpuInfoCase> {};

TEST_P(CpuInfoFileTest, GivesTheLastSerialValue) {
  // With several Serial lines the value of the last one is served, and only "Serial" with a
  // capital letter counts.
  Hwinfod service(HwinfodOptions{.cpuinfo = GetParam().cpuinfo});
  ASSERT_TRUE(service.Start());

  ItemCall call = GetItem(NewChannel(), "cpu_serial_number");

  ASSERT_TRUE(call.status.ok()) << Describe(call.status);
  EXPECT_EQ(call.reply.message(), GetParam().serial);
  ASSERT_TRUE(service.Stop());
  EXPECT_EQ(service.Console(), GetParam().console);
}

// In two_colons the value ends at the second colon, so "ab" is served and the probe's own
// complaint line follows the call's line.
INSTANTIATE_TEST_SUITE_P(
    Contents, CpuInfoFileTest,
    ::testing::Values(
        CpuInfoCase{"no_serial_line", "processor\t: 0\nvendor_id\t: GenuineIntel\nserial\t: lower\n", "",
                    kCpuSerialLine},
        CpuInfoCase{"later_line_wins", "Serial\t\t: 0000000011111111\nmodel\t: x\nSerial\t\t: 0000000022222222\n",
                    "0000000022222222", kCpuSerialLine},
        // The probe's own line follows the call's line, whole.
        CpuInfoCase{"two_colons", "Serial\t\t: ab:cd\n", "ab", std::string(kCpuSerialLine) + "Unexpected format\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
