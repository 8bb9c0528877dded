// The one-line text rendering of messages, on the library's own types.

#include "schema/message_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "proto/hardware_information.pb.h"
#include "tests/schema/wire_bytes.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::TextFormat;

// When wire is set it takes precedence and text is ignored; undeclared fields can only come from
// wire bytes.
struct TextCase {
  const char* label;
  const char* type;      // full message name
  const char* text;      // the message in text format, or
  const char* wire;      // its encoding in hex, for undeclared fields
  const char* rendered;  // the expected rendering
};

// gtest uses this to print a failing case as its label.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << c.label;
}

class MessageTextRendering : public testing::TestWithParam<TextCase> {};

TEST_P(MessageTextRendering, RendersOnOneLine) {
  const TextCase& c = GetParam();
  const auto* type = DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
  ASSERT_NE(type, nullptr) << c.type;
  // Each case gets a new message from the generated factory's prototype, so no state carries over
  // between cases.
  std::unique_ptr<Message> message(MessageFactory::generated_factory()->GetPrototype(type)->New());
  if (c.wire != nullptr) {
    // The message is parsed from wire bytes so that fields its type does not declare are kept and
    // reach the rendering.
    ASSERT_TRUE(message->ParseFromString(golden::HexToBytes(c.wire)));
  } else {
    ASSERT_TRUE(TextFormat::ParseFromString(c.text, message.get())) << c.text;
  }
  std::string rendered = schema::MessageText(*message);
  EXPECT_EQ(rendered, c.rendered);
  EXPECT_EQ(rendered.find('\n'), std::string::npos);
  // The pointer overload must render a non-null message exactly like the reference overload.
  EXPECT_EQ(schema::MessageText(message.get()), rendered);
}

// The name generator uses each label as the test name, so labels must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Library, MessageTextRendering,
    testing::Values(
        TextCase{"empty_message", "hardware_information.ItemRequest", "", nullptr, ""},
        TextCase{"zero_values_are_not_set", "task_center.ActionZone", R"(map_id: 0 name: "" sweep: CLEAN_TYPE_OFF)",
                 nullptr, ""},
        TextCase{"declaration_order_not_number_order", "task_center.ActionZone",
                 R"(name: "a" dynamic_nav: true edgeflg: 2 map_id: 1)", nullptr,
                 R"(map_id:1 dynamic_nav:true name:"a" edgeflg:2)"},
        TextCase{"submessages_repeated_and_enums", "task_center.ActionZone",
                 R"(map_id: 7 edgeflg: -1 sweep: CLEAN_TYPE_STRONG
                    action_data { num_of_points: 1 action_pts { x: 1.5 work_mode: WORK_MODE_NORMAL_CLEAN } }
                    zone { X: 1 } zone {})",
                 nullptr,
                 "map_id:7 action_data:{num_of_points:1 action_pts:{x:1.5 work_mode:WORK_MODE_NORMAL_CLEAN}} "
                 "zone:{X:1} zone:{} sweep:CLEAN_TYPE_STRONG edgeflg:-1"},
        TextCase{"present_empty_submessage", "quellmir_base_station_common.ResponseHeader", "msg_id {}", nullptr,
                 "msg_id:{}"},
        TextCase{"enum_by_name", "quellmir_base_station_common.ResponseHeader",
                 R"(err_code: ENUM_MESSAGE_EMPTY err_msg: "x")", nullptr, R"(err_code:ENUM_MESSAGE_EMPTY err_msg:"x")"},
        TextCase{"enum_without_name_by_number", "quellmir_base_station_common.ResponseHeader", "err_code: 10015",
                 nullptr, "err_code:10015"},
        TextCase{"negative_enum_without_name", "quellmir_base_station_common.ResponseHeader", "err_code: -3", nullptr,
                 "err_code:-3"},
        TextCase{"repeated_scalars_each_a_field", "robot_api_server.Image", "data: 1 data: 2 height: 3", nullptr,
                 "height:3 data:1 data:2"},
        TextCase{"numbers", "robot_api_server.Trash", "x: 0.1 y: -2.5 image { width: 4294967295 }", nullptr,
                 "image:{width:4294967295} x:0.1 y:-2.5"},
        TextCase{"doubles_shortest_exact_form", "pose.Pose", "X: 1e21 Y: 0.30000000000000004 yaw: -0.5", nullptr,
                 "X:1e+21 Y:0.30000000000000004 yaw:-0.5"},
        TextCase{"map_entries_by_key_with_zero_values_shown", "robot_pty.CreateSessionsRequest",
                 R"(envs { key: "b" value: "2" } envs { key: "a" value: "" } win { rows: 1 })", nullptr,
                 R"(envs:{key:"a" value:""} envs:{key:"b" value:"2"} win:{rows:1})"},
        TextCase{"oneof_member_with_zero_value_is_set", "robot_pty.PtyMsg", "error: SUCCESS", nullptr, "error:SUCCESS"},
        TextCase{"oneof_member_after_other_field", "robot_pty.PtyMsg", R"(type: DATA data: "")", nullptr,
                 R"(type:DATA data:"")"},
        TextCase{"well_known_type_inside", "robot_pty.Session", "create_time { seconds: 5 }", nullptr,
                 "create_time:{seconds:5}"},
        TextCase{"string_escapes", "hardware_information.ItemReply",
                 R"(message: "say \"hi\" \\ \n\t\r\001 \303\251\342\202\254 \302\205")", nullptr,
                 R"(message:"say \"hi\" \\ \n\t\r\x01 é€ \u0085")"},
        TextCase{"invalid_utf8_escaped_not_stopping", "hardware_information.ItemReply",
                 R"(message: "a\377b\342\202 \300\200 \355\240\200 end")", nullptr,
                 R"(message:"a\xffb\xe2\x82 \xc0\x80 \xed\xa0\x80 end")"},
        TextCase{"bytes_escape_every_non_ascii_byte", "robot_pty.Session", R"(sessionid: "\000\377A\"\303\251")",
                 nullptr, R"(sessionid:"\x00\xffA\"\xc3\xa9")"},
        TextCase{"undeclared_fields_after_declared_by_number", "hardware_information.ItemRequest", nullptr,
                 // 100:7, item_name "a", 99:5, 3 fixed32, 4 bytes, 6 group {1:1}, 5 fixed64
                 "a0 06 07  0a 01 61  98 06 05  1d 01 00 00 00  22 02 ff 00  33 08 01 34  29 02 00 00 00 00 00 00 00",
                 R"(item_name:"a" 3:0x00000001 4:"\xff\x00" 5:0x0000000000000002 6:{1:1} 99:5 100:7)"},
        TextCase{"undeclared_fields_inside_submessage", "quellmir_base_station_common.ResponseHeader", nullptr,
                 "0a 05 0a 01 61 38 01  18 01", R"(msg_id:{uuid:"a" 7:1} err_code:ENUM_ERROR_UNKNOW)"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

TEST(MessageText, AbsentMessageIsNil) {
  // A null pointer of the message type renders as "<nil>" rather than being dereferenced.
  const hardware_information::ItemReply* absent = nullptr;
  EXPECT_EQ(schema::MessageText(absent), "<nil>");
}

TEST(MessageText, InvalidUtf8SetInCodeRendersWholly) {
  hardware_information::ItemReply reply;
  // The length argument keeps the embedded NUL, which a C-string constructor would cut off. The
  // rendering must escape the 0xff byte and the NUL and keep going past them to the final y.
  reply.set_message(std::string("x\xff\0y", 4));
  EXPECT_EQ(schema::MessageText(reply), R"(message:"x\xff\x00y")");
}

}  // namespace
