// Calls that the runtime or the binding must refuse before the handler
// runs, next to the nearest calls that it must answer: the size limit of a
// request, method paths, requests that do not decode, and compression.
// A handler that runs shows on the console, so every case checks it.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"

namespace e2e {

using support::Hwinfod;
using support::kMachineId;
namespace {

// The largest serialized request, in bytes, that must still be answered; one byte more must be
// refused with RESOURCE_EXHAUSTED.
constexpr size_t kMaxRequestBytes = 4'194'304;
// The console line that a machine_id call writes; seeing it proves the handler ran.
constexpr char kMachineIdLine[] = "GetMachineId() is called\n";

// Size of the base-128 varint encoding of value, one byte per seven bits: 127 takes 1 byte, 128
// takes 2, 4,194,299 takes 4.
size_t VarintSize(size_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Low seven bits first, with the high bit set on every byte but the last, so exactly
// VarintSize(value) bytes are appended.
void AppendVarint(size_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Appends a length-delimited field with a one-byte tag whose content makes
// `out` grow by exactly `field_bytes`.
void AppendFieldFilling(char tag, size_t field_bytes, std::string* out) {
  // Starts from the length that a one-byte length prefix would allow and shrinks it until tag,
  // prefix and content fit. For 4,194,304: 4,194,302 plus a four-byte prefix and the tag totals
  // 4,194,307, so the loop lowers it to 4,194,299, which totals exactly 4,194,304.
  size_t length = field_bytes - 2;
  while (1 + VarintSize(length) + length > field_bytes) --length;
  out->push_back(tag);
  AppendVarint(length, out);
  out->append(length, 'a');
}

// For "machine_id" this is 12 bytes: the tag, a one-byte length and the ten name bytes.
std::string EncodedItemRequest(const std::string& item_name) {
  hardware_information::ItemRequest request;
  request.set_item_name(item_name);
  return request.SerializeAsString();
}

struct SizeCase {
  const char* label;
  size_t request_bytes;
  bool padded_item_name;  // else "machine_id" and an unknown field
  grpc::StatusCode code;
  // Console text expected after Stop; empty when no line must be written.
  std::string console;
};

// Lets gtest print a case by its label instead of its fields.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.label;
}

// item_name (field 1) filled to the size, or item_name "machine_id" followed
// by an unknown field 2 that fills it: decodable, and the handler shows
// whether it ran.
std::string RequestOfSize(const SizeCase& c) {
  // Protobuf keys for fields 1 and 2 with the length-delimited wire type.
  constexpr char kItemNameTag = 0x0A, kUnknownFieldTag = 0x12;
  std::string request;
  if (c.padded_item_name) {
    AppendFieldFilling(kItemNameTag, c.request_bytes, &request);
  } else {
    request = EncodedItemRequest("machine_id");
    // The unknown field takes what is left after the 12-byte probe, 4,194,292 bytes at the limit,
    // so item_name still decodes as machine_id.
    AppendFieldFilling(kUnknownFieldTag, c.request_bytes - request.size(), &request);
  }
  return request;
}

class RequestSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RequestSizeTest, LimitIsFourMebibytes) {
  const SizeCase& c = GetParam();
  const std::string request = RequestOfSize(c);
  // Checking size and decodability first means that a refusal can only come from the size limit,
  // not from a malformed request.
  ASSERT_EQ(request.size(), c.request_bytes);
  hardware_information::ItemRequest decoded;
  ASSERT_TRUE(decoded.ParseFromString(request));
  Hwinfod service;
  ASSERT_TRUE(service.Start());

  RawCall call = CallRaw(NewChannel(), kMethodPath, request);

  EXPECT_EQ(call.status.error_code(), c.code) << Describe(call.status);
  ASSERT_TRUE(service.Stop());
  EXPECT_EQ(service.Console(), c.console);
  if (c.code == grpc::StatusCode::OK) {
    hardware_information::ItemReply reply;
    ASSERT_TRUE(call.reply && reply.ParseFromString(*call.reply));
    // An item_name made of repeated 'a' is answered with an empty message rather than an error.
    EXPECT_EQ(reply.message(), decoded.item_name() == "machine_id" ? std::string(kMachineId) : "");
  } else {
    // A refused call carries no reply message at all.
    EXPECT_FALSE(call.reply.has_value());
  }
}

// item_name_at_limit expects OK with an empty console: the call is answered, but a name of
// repeated 'a' writes no console line.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RequestSizeTest,
    ::testing::Values(
        // An item_name of 4,194,299 bytes: tag, four-byte length, name.
        SizeCase{"item_name_at_limit", kMaxRequestBytes, true, grpc::StatusCode::OK, ""},
        SizeCase{"item_name_one_over", kMaxRequestBytes + 1, true, grpc::StatusCode::RESOURCE_EXHAUSTED, ""},
        SizeCase{"probe_call_at_limit", kMaxRequestBytes, false, grpc::StatusCode::OK, kMachineIdLine},
        SizeCase{"probe_call_one_over", kMaxRequestBytes + 1, false, grpc::StatusCode::RESOURCE_EXHAUSTED, ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct PathCase {
  const char* label;
  std::string path;
  grpc::StatusCode code;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << c.label;
}

class MethodPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(MethodPathTest, OnlyTheExactPathReachesTheHandler) {
  const PathCase& c = GetParam();
  Hwinfod service;
  ASSERT_TRUE(service.Start());

  RawCall call = CallRaw(NewChannel(), c.path, EncodedItemRequest("machine_id"));

  EXPECT_EQ(call.status.error_code(), c.code) << Describe(call.status);
  ASSERT_TRUE(service.Stop());
  // The handler's line must appear exactly when the status is OK.
  EXPECT_EQ(service.Console(), c.code == grpc::StatusCode::OK ? kMachineIdLine : "");
}

// Each refused path changes one part of the registered one: the letter case of the method or
// service name, or the name itself.
INSTANTIATE_TEST_SUITE_P(
    Paths, MethodPathTest,
    ::testing::Values(PathCase{"registered", kMethodPath, grpc::StatusCode::OK},
                      PathCase{"method_in_other_case",
                               "/hardware_information.HardwareInformation/getHardwareInformation",
                               grpc::StatusCode::UNIMPLEMENTED},
                      PathCase{"service_in_other_case",
                               "/hardware_information.hardwareInformation/GetHardwareInformation",
                               grpc::StatusCode::UNIMPLEMENTED},
                      PathCase{"unknown_method", "/hardware_information.HardwareInformation/GetHardware",
                               grpc::StatusCode::UNIMPLEMENTED},
                      PathCase{"unknown_service", "/hardware_information.Inventory/GetHardwareInformation",
                               grpc::StatusCode::UNIMPLEMENTED}),
    [](const auto& info) { return std::string(info.param.label); });

struct UndecodableCase {
  const char* label;
  std::string request;
};

void PrintTo(const UndecodableCase& c, std::ostream* out) {
  *out << c.label;
}

class UndecodableRequestTest : public ::testing::TestWithParam<UndecodableCase> {};

TEST_P(UndecodableRequestTest, IsInternalWithoutRunningTheHandler) {
  Hwinfod service;
  ASSERT_TRUE(service.Start());

  RawCall call = CallRaw(NewChannel(), kMethodPath, GetParam().request);

  // Failing to decode must end in INTERNAL with no reply, before the handler can print.
  EXPECT_EQ(call.status.error_code(), grpc::StatusCode::INTERNAL) << Describe(call.status);
  EXPECT_FALSE(call.reply.has_value());
  ASSERT_TRUE(service.Stop());
  EXPECT_EQ(service.Console(), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, UndecodableRequestTest,
                         ::testing::Values(
                             // item_name (field 1, tag 0x0A) with bytes that are not UTF-8; the
                             // names start like a probe's so that a lax decoder would print.
                             UndecodableCase{"lone_continuation_byte",
                                             "\x0A\x0B"
                                             "machine_id\x80"},
                             UndecodableCase{"truncated_sequence",
                                             "\x0A\x0B"
                                             "machine_id\xE2"},
                             UndecodableCase{"overlong_encoding",
                                             "\x0A\x0C"
                                             "machine_id\xC0\xAF"},
                             UndecodableCase{"utf16_surrogate",
                                             "\x0A\x0D"
                                             "machine_id\xED\xA0\x80"},
                             UndecodableCase{"latin1_byte",
                                             "\x0A\x05"
                                             "uuid\xFF"},
                             UndecodableCase{"length_past_the_end",
                                             "\x0A\x0B"
                                             "machine_id"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Parameterized by the algorithm that GetItem is asked to compress the request with.
class CompressedRequestTest : public ::testing::TestWithParam<grpc_compression_algorithm> {};

TEST_P(CompressedRequestTest, IsUnimplementedWithoutRunningTheHandler) {
  Hwinfod service;
  ASSERT_TRUE(service.Start());

  ItemCall call = GetItem(NewChannel(), "machine_id", GetParam());

  EXPECT_EQ(call.status.error_code(), grpc::StatusCode::UNIMPLEMENTED) << Describe(call.status);
  // The refused call leaves the reply at its default, so its message is empty.
  EXPECT_EQ(call.reply.message(), "");
  ASSERT_TRUE(service.Stop());
  EXPECT_EQ(service.Console(), "");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, CompressedRequestTest,
                         ::testing::Values(GRPC_COMPRESS_GZIP, GRPC_COMPRESS_DEFLATE), [](const auto& info) {
                           // Test names come from the algorithm, since gtest names allow only
                           // letters, digits and underscores.
                           return std::string(info.param == GRPC_COMPRESS_GZIP ? "gzip" : "deflate");
                         });

}  // namespace
}  // namespace e2e
