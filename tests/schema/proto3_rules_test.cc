// The proto3 wire rules that every schema file relies on, shown on the
// library's own types with exact bytes: implicit presence, sub-message
// presence, open enumerations, packed repeated fields, field order and
// undeclared fields, repeated occurrences of one field, and the refusal of
// strings that are not valid UTF-8 in both directions.
//
// Encoding goes through schema::AppendEncodedChecked, the encoder that the
// server's reply path uses; decoding through ParseFromString.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "schema/utf8.h"
#include "tests/schema/wire_bytes.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;

// Selects which of a case's fields Holds reads and which checks it runs: kEncodes and kDecodes
// compare exact bytes with `wire`, kDecodes and kDecodeRefused parse `input`, and only
// kEncodeRefused reads `refused_field`.
enum class Expect {
  kEncodes,        // text encodes to `wire`, and `wire` decodes back to text
  kDecodes,        // `input` decodes to text (undeclared fields aside) and re-encodes to `wire`
  kDecodeRefused,  // `input` does not decode
  kEncodeRefused,  // text does not encode; the error names `refused_field`
};

// One table row. Every field after `type` has a default, so a row names only the fields its Expect
// value reads, and the rest stay empty strings.
struct Proto3Case {
  // Also becomes the test's parameter name through the lambda at the instantiation. Labels must
  // therefore be unique and use only letters, digits and underscores, as gtest requires of
  // parameter names.
  const char* label;
  Expect expect;
  // Looked up in the generated pool, so only messages whose generated code registered there are
  // found. A type of any package works the same way, as pose.Pose and robot_pty.Session show.
  const char* type;  // full message name
  // Protobuf text format, parsed for every row including refusal rows. The decode-refusal rows
  // leave it empty, and an empty text parses to a message with no field set.
  const char* text = "";
  const char* input = "";  // hex; blanks ignored
  const char* wire = "";   // hex; blanks ignored
  // Full name of the string field that holds the rejected bytes. It is placed into the expected
  // error message and compared with FindInvalidUtf8Field's result. For a map it is a field of the
  // entry type, such as EnvsEntry.key or EnvsEntry.value.
  const char* refused_field = "";
};

// Lets gtest print a failing parameter by its label instead of by the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const Proto3Case& c) {
  return os << c.label;
}

// Finds the type by full name in the generated pool and creates an empty message from its
// prototype, owned by the caller. An unknown name gives null rather than a failure, so each caller
// chooses how to report it.
std::unique_ptr<Message> NewMessage(const std::string& full_name) {
  const auto* type = DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (type == nullptr) return nullptr;
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// Parameterised fixture: the one test body Holds runs once per Proto3Case row.
class Proto3Rules : public testing::TestWithParam<Proto3Case> {
 protected:
  // Builds the expected message from c.text. It uses EXPECT macros because gtest's ASSERT macros
  // only work in functions returning void; the caller stops on a null result with ASSERT_NE
  // instead.
  std::unique_ptr<Message> FromText(const Proto3Case& c) {
    std::unique_ptr<Message> message = NewMessage(c.type);
    EXPECT_NE(message, nullptr) << c.type;
    if (message != nullptr) {
      // A text that does not parse records a failure but still returns the partly filled message,
      // so the branch below also runs and may report more.
      EXPECT_TRUE(TextFormat::ParseFromString(c.text, message.get())) << c.text;
    }
    return message;
  }
};

// Every branch starts from the message built from text. kDecodeRefused never looks at it, while
// kEncodeRefused is the one case that tries to encode it and expects a refusal.
TEST_P(Proto3Rules, Holds) {
  const Proto3Case& c = GetParam();
  std::unique_ptr<Message> expected = FromText(c);
  // Once the type is found here, the later NewMessage calls with the same name cannot return null,
  // which is why `decoded` is used below without its own check.
  ASSERT_NE(expected, nullptr);

  switch (c.expect) {
    // Checks the exact bytes first, then that they decode to a message equal to the text's. A case
    // fails both when the encoder writes wrong bytes and when the bytes lose information. For
    // zero_values_not_written every field is zero and the expected wire is empty.
    case Expect::kEncodes: {
      std::string wire;
      ASSERT_TRUE(schema::AppendEncodedChecked(*expected, &wire).ok());
      // Both sides pass through hex, so the grouping blanks in c.wire play no part and a mismatch
      // prints as readable hex.
      EXPECT_EQ(golden::BytesToHex(wire), golden::BytesToHex(golden::HexToBytes(c.wire)));
      std::unique_ptr<Message> decoded = NewMessage(c.type);
      ASSERT_TRUE(decoded->ParseFromString(wire));
      EXPECT_TRUE(MessageDifferencer::Equals(*decoded, *expected)) << decoded->DebugString();
      break;
    }
    // The input may take any form the decoder accepts, and `wire` is the form the encoder writes
    // back. For unpacked_repeated_accepted, two records with key 30 (field 6, varint) become 32 03
    // 01 ac 02: key 32 is field 6 length-delimited, the length is three bytes, and 300 takes ac
    // 02.
    case Expect::kDecodes: {
      std::unique_ptr<Message> decoded = NewMessage(c.type);
      ASSERT_TRUE(decoded->ParseFromString(golden::HexToBytes(c.input)));
      std::string wire;
      // Encoding happens before unknown fields are dropped, so undeclared fields read from the
      // input show in `wire`. In number_order_then_undeclared_fields, field 100 has key a0 06,
      // since 100 << 3 = 800 is varint a0 06. It comes after map_id, name and dynamic_nav, which
      // are written in number order 1, 8, 13.
      ASSERT_TRUE(schema::AppendEncodedChecked(*decoded, &wire).ok());
      EXPECT_EQ(golden::BytesToHex(wire), golden::BytesToHex(golden::HexToBytes(c.wire)));
      decoded->DiscardUnknownFields();  // the wire above shows them
      // Only declared fields are left to compare. For last_occurrence_of_a_double_wins, the
      // decoded X must equal the text's 2, the value of the second record. For
      // submessage_occurrences_merged, three ready_state records must merge field by field.
      EXPECT_TRUE(MessageDifferencer::Equals(*decoded, *expected)) << decoded->DebugString();
      break;
    }
    // Only the parse result is checked. Besides invalid UTF-8 in strings, map keys, map values and
    // nested or repeated messages, the rows break the framing. One has a length past the end of
    // input. One has a varint whose last byte, 0x80, still has its continuation bit set. One has
    // key 0x0f, whose low three bits give wire type 7, which protobuf does not define.
    case Expect::kDecodeRefused: {
      std::unique_ptr<Message> decoded = NewMessage(c.type);
      EXPECT_FALSE(decoded->ParseFromString(golden::HexToBytes(c.input)));
      break;
    }
    case Expect::kEncodeRefused: {
      // Pre-filled so the check below shows that a refused encode leaves the output as it was. It
      // appends nothing, not even the fields that precede the bad string, such as msg_id before
      // robot_id in encode_refuses_overlong_form_in_submessage.
      std::string wire = "kept";
      base::Status refused = schema::AppendEncodedChecked(*expected, &wire);
      // The refusal is reported as kInternal, and the message names the field by its full name
      // wherever it sits. That covers a sub-message, the second element of a repeated message or
      // string, a map entry, and maps of messages nested in maps.
      EXPECT_EQ(refused.code(), base::StatusCode::kInternal);
      EXPECT_EQ(refused.message(), "string field " + std::string(c.refused_field) + " contains invalid UTF-8");
      EXPECT_EQ(wire, "kept");
      // The standalone finder must name the same field the encoder refused.
      EXPECT_EQ(schema::FindInvalidUtf8Field(*expected), c.refused_field);
      break;
    }
  }
}

// One test per row, named by its label, for example
// Library/Proto3Rules.Holds/zero_values_not_written. The packed doubles row shows fixed eight-byte
// values: key 12 is field 2 length-delimited, and length 0x10 = 16 = 2 × 8 bytes holds 1 and -2
// little-endian.
INSTANTIATE_TEST_SUITE_P(
    Library, Proto3Rules,
    testing::Values(
        // Implicit presence: zero values are not written, and a zero on the
        // wire reads the same as a missing field.
        Proto3Case{.label = "zero_values_not_written",
                   .expect = Expect::kEncodes,
                   .type = "task_center.ActionZone",
                   .text = R"(map_id: 0 sweep: CLEAN_TYPE_OFF self_clean_in_clean_start: false name: ""
                              disinfectant_mgL: 0)",
                   .wire = ""},
        Proto3Case{.label = "zeros_on_the_wire_read_as_missing",
                   .expect = Expect::kDecodes,
                   .type = "task_center.ActionZone",
                   .input = "08 00  20 00  38 00  42 00",
                   .wire = ""},
        // Sub-messages have presence.
        Proto3Case{.label = "present_empty_submessage_written_with_length_zero",
                   .expect = Expect::kEncodes,
                   .type = "task_center.ActionZone",
                   .text = "action_data {}",
                   .wire = "12 00"},
        Proto3Case{.label = "present_empty_nested_submessage",
                   .expect = Expect::kEncodes,
                   .type = "quellmir_base_station_common.ResponseHeader",
                   .text = "msg_id {} robot_id { uuid: \"r\" }",
                   .wire = "0a 00  12 03 0a 01 72"},
        // Open enumerations: an undeclared number is kept and written back.
        Proto3Case{.label = "unknown_enum_number_kept",
                   .expect = Expect::kDecodes,
                   .type = "quellmir_base_station_common.ResponseHeader",
                   .text = "err_code: 10015",
                   .input = "18 9f 4e",
                   .wire = "18 9f 4e"},
        Proto3Case{.label = "negative_unknown_enum_number_kept",
                   .expect = Expect::kDecodes,
                   .type = "quellmir_base_station_common.ResponseHeader",
                   .text = "err_code: -3",
                   .input = "18 fd ff ff ff ff ff ff ff ff 01",
                   .wire = "18 fd ff ff ff ff ff ff ff ff 01"},
        // Repeated numbers: written packed, read packed or not.
        Proto3Case{.label = "repeated_varints_written_packed",
                   .expect = Expect::kEncodes,
                   .type = "robot_api_server.Image",
                   .text = "data: 1 data: 300",
                   .wire = "32 03 01 ac 02"},
        Proto3Case{.label = "repeated_doubles_written_packed",
                   .expect = Expect::kEncodes,
                   .type = "task_center.PoseRequest",
                   .text = "dims: 1 dims: -2",
                   .wire = "12 10  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 c0"},
        Proto3Case{.label = "unpacked_repeated_accepted",
                   .expect = Expect::kDecodes,
                   .type = "robot_api_server.Image",
                   .text = "data: 1 data: 300",
                   .input = "30 01  30 ac 02",
                   .wire = "32 03 01 ac 02"},
        Proto3Case{.label = "packed_and_unpacked_runs_concatenate",
                   .expect = Expect::kDecodes,
                   .type = "robot_api_server.Image",
                   .text = "data: 1 data: 5 data: 6",
                   .input = "30 01  32 02 05 06",
                   .wire = "32 03 01 05 06"},
        // Number order (dynamic_nav = 13 is declared before name = 8), then
        // the undeclared field 100 as it was read.
        Proto3Case{.label = "number_order_then_undeclared_fields",
                   .expect = Expect::kDecodes,
                   .type = "task_center.ActionZone",
                   .text = R"(map_id: 5 dynamic_nav: true name: "a")",
                   .input = "a0 06 07  68 01  42 01 61  08 05",
                   .wire = "08 05  42 01 61  68 01  a0 06 07"},
        Proto3Case{.label = "declaration_order_does_not_decide_the_wire",
                   .expect = Expect::kEncodes,
                   .type = "task_center.ActionZone",
                   .text = R"(edgeflg: 2 dynamic_nav: true name: "a" self_clean_in_clean_start: true)",
                   .wire = "38 01  42 01 61  68 01  70 02"},
        // Several occurrences of one field.
        Proto3Case{.label = "last_occurrence_of_a_double_wins",
                   .expect = Expect::kDecodes,
                   .type = "pose.Pose",
                   .text = "X: 2",
                   .input = "09 00 00 00 00 00 00 f0 3f  09 00 00 00 00 00 00 00 40",
                   .wire = "09 00 00 00 00 00 00 00 40"},
        Proto3Case{.label = "last_occurrence_of_a_string_wins",
                   .expect = Expect::kDecodes,
                   .type = "hardware_information.ItemRequest",
                   .text = R"(item_name: "b")",
                   .input = "0a 01 61  0a 01 62",
                   .wire = "0a 01 62"},
        Proto3Case{.label = "submessage_occurrences_merged",
                   .expect = Expect::kDecodes,
                   .type = "quellmir_base_station_cloud.BaseStationInfoReportState",
                   .text = "ready_state { ntp_state: 3 sensor_state: 2 } online_time: 9",
                   .input = "0a 02 08 01  10 09  0a 02 10 02  0a 02 08 03",
                   .wire = "0a 04 08 03 10 02  10 09"},
        // Bytes are not text: any byte goes.
        Proto3Case{.label = "bytes_field_takes_any_byte",
                   .expect = Expect::kDecodes,
                   .type = "robot_pty.Session",
                   .text = R"(sessionid: "\377\000")",
                   .input = "0a 02 ff 00",
                   .wire = "0a 02 ff 00"},
        // Decoding refuses strings that are not UTF-8, and broken encodings.
        Proto3Case{.label = "decode_refuses_invalid_utf8",
                   .expect = Expect::kDecodeRefused,
                   .type = "hardware_information.ItemRequest",
                   .input = "0a 01 ff"},
        Proto3Case{.label = "decode_refuses_invalid_utf8_in_submessage",
                   .expect = Expect::kDecodeRefused,
                   .type = "quellmir_base_station_common.ResponseHeader",
                   .input = "0a 03 0a 01 ff"},
        Proto3Case{.label = "decode_refuses_overlong_form_in_repeated_string",
                   .expect = Expect::kDecodeRefused,
                   .type = "robot_tunnel.GetRobotsStatusRequest",
                   .input = "0a 01 61  0a 02 c0 80"},
        Proto3Case{.label = "decode_refuses_surrogate_in_repeated_submessage",
                   .expect = Expect::kDecodeRefused,
                   .type = "quellmir_base_station_cloud.BaseStationInfoReportAbnormal",
                   .input = "1a 05 0a 03 ed a0 80"},
        Proto3Case{.label = "decode_refuses_invalid_utf8_map_key",
                   .expect = Expect::kDecodeRefused,
                   .type = "robot_pty.CreateSessionsRequest",
                   .input = "0a 05 0a 01 ff 12 00"},
        Proto3Case{.label = "decode_refuses_invalid_utf8_map_value",
                   .expect = Expect::kDecodeRefused,
                   .type = "robot_pty.CreateSessionsRequest",
                   .input = "0a 05 0a 00 12 01 ff"},
        Proto3Case{.label = "decode_refuses_length_past_the_end",
                   .expect = Expect::kDecodeRefused,
                   .type = "hardware_information.ItemRequest",
                   .input = "0a 05 61"},
        Proto3Case{.label = "decode_refuses_truncated_varint",
                   .expect = Expect::kDecodeRefused,
                   .type = "quellmir_base_station_common.ResponseHeader",
                   .input = "18 80"},
        Proto3Case{.label = "decode_refuses_unknown_wire_type",
                   .expect = Expect::kDecodeRefused,
                   .type = "hardware_information.ItemRequest",
                   .input = "0f 00"},
        // Encoding refuses them too, wherever the string sits.
        Proto3Case{.label = "encode_refuses_invalid_utf8",
                   .expect = Expect::kEncodeRefused,
                   .type = "hardware_information.ItemReply",
                   .text = R"(message: "ok\377")",
                   .refused_field = "hardware_information.ItemReply.message"},
        Proto3Case{.label = "encode_refuses_overlong_form_in_submessage",
                   .expect = Expect::kEncodeRefused,
                   .type = "quellmir_base_station_common.ResponseHeader",
                   .text = R"(msg_id { uuid: "ok" } robot_id { uuid: "\300\200" } err_msg: "fine")",
                   .refused_field = "quellmir_base_station_common.UUID.uuid"},
        Proto3Case{.label = "encode_refuses_surrogate_in_repeated_submessage",
                   .expect = Expect::kEncodeRefused,
                   .type = "quellmir_base_station_cloud.BaseStationInfoReportAbnormal",
                   .text = R"(abnormal_sensor_list { name: "a" } abnormal_sensor_list { msg: "\355\240\200" })",
                   .refused_field = "quellmir_base_station_cloud.BaseStationInfoReportAbnormal.AbnormalSensor.msg"},
        Proto3Case{.label = "encode_refuses_invalid_utf8_in_repeated_string",
                   .expect = Expect::kEncodeRefused,
                   .type = "robot_tunnel.GetRobotsStatusRequest",
                   .text = R"(robot_keys: "ok" robot_keys: "\377")",
                   .refused_field = "robot_tunnel.GetRobotsStatusRequest.robot_keys"},
        Proto3Case{.label = "encode_refuses_invalid_utf8_map_key",
                   .expect = Expect::kEncodeRefused,
                   .type = "robot_pty.CreateSessionsRequest",
                   .text = R"(envs { key: "\377" value: "v" })",
                   .refused_field = "robot_pty.CreateSessionsRequest.EnvsEntry.key"},
        Proto3Case{.label = "encode_refuses_invalid_utf8_map_value",
                   .expect = Expect::kEncodeRefused,
                   .type = "robot_pty.CreateSessionsRequest",
                   .text = R"(envs { key: "k" value: "\377" })",
                   .refused_field = "robot_pty.CreateSessionsRequest.EnvsEntry.value"},
        Proto3Case{.label = "encode_refuses_invalid_utf8_deep_in_maps_of_messages",
                   .expect = Expect::kEncodeRefused,
                   .type = "robot_tunnel.GetRobotsServicesResponse",
                   .text = R"(robots { key: "r1" value { key: "r1"
                                services { key: "svc" value { methods { name: "ok" } methods { name: "\377" } } } } })",
                   .refused_field = "robot_tunnel.MethodDesc.name"},
        Proto3Case{.label = "encode_takes_valid_multibyte_text",
                   .expect = Expect::kEncodes,
                   .type = "hardware_information.ItemReply",
                   .text = R"(message: "\303\251\342\202\254\360\237\230\200")",
                   .wire = "0a 09 c3 a9 e2 82 ac f0 9f 98 80"}),
    [](const testing::TestParamInfo<Proto3Case>& info) { return std::string(info.param.label); });

}  // namespace
