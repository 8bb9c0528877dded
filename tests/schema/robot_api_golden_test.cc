// Golden wire encodings of the robot API server schemas (map, task, trash and
// version types, the change-feed canal and the RobotApiServer messages).
//
// Every expected byte string below was worked out by hand from the field
// numbers and types of the schema files: a tag byte is (number << 3) | wire
// type, integers are varints (negative int32/int64 take ten bytes), float and
// double are little-endian IEEE 754, and repeated numbers are packed.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/map_types.pb.h"
#include "cloud/quellmir-canal.pb.h"
#include "cloud/robot_api_server.pb.h"
#include "cloud/task_types.pb.h"
#include "cloud/trash_types.pb.h"
#include "cloud/version_types.pb.h"
#include "tests/schema/golden_encoding.h"
#include "tests/schema/wire_bytes.h"

namespace {

using golden::BytesToHex;
using golden::HexToBytes;
using golden::GoldenCase;
using golden::GoldenEncoding;
using golden::NewMessage;
using golden::SerializeDeterministic;

namespace pb = google::protobuf;

// Turns hand-written hex with any grouping into BytesToHex's form, so it compares equal to the
// encoder's output written the same way.
std::string NormaliseHex(std::string_view hex) {
  return BytesToHex(HexToBytes(hex));
}

// Parses `text` into a new message of type `full_name`; fails the test if
// either the type or the text is not accepted.
std::unique_ptr<pb::Message> FromText(const std::string& full_name, const std::string& text) {
  // Uses golden::NewMessage, so a type unknown there gives null and the test reports the name.
  auto m = NewMessage(full_name);
  EXPECT_NE(m, nullptr) << "type not registered: " << full_name;
  if (m == nullptr) return nullptr;
  // EXPECT rather than ASSERT because the function returns a value. A text that fails to parse
  // still returns the partly filled message.
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, m.get())) << full_name << ": " << text;
  return m;
}

// Each row holds a name, a message type, its text and the expected hex, and runs through the
// shared golden::GoldenEncoding test. Lengths count every byte of a nested message. In
// PolygonAllKinds the rectangle is 12 12: field 2 with 0x12 = 18 bytes, two doubles of one key
// byte plus eight value bytes each. 28 96 01 is field 5 with 150: its low seven bits 0x16 take the
// continuation bit to give 0x96, and the remaining 1 follows.
const GoldenCase kGoldenCases[] = {
    // ---- cloud/map_types.proto ----
    {"PolygonAllKinds", "robot_api_server.Polygon",
     R"(id: 7 rectangle { X: 1 Y: -2 } rectangle_hash: "h" name: "P"
        disinfectant_mgL: 150 HAIC_level: HAICLevel_semi_polluted id_str: "7")",
     "08 07"
     "12 12 09 000000000000F03F 11 00000000000000C0"
     "1A 01 68"
     "22 01 50"
     "28 9601"
     "30 02"
     "3A 01 37"},
    // LiftPoint and PoseVector at 11 and 14; an empty but present pose is written
    // with length zero.
    {"ZoneLiftAndGuardPoints", "robot_api_server.Zone",
     R"(guard_target_pose { end_point { } } wait_lift_point { start_point { yaw: 0.5 } }
        map_id_str: "m3" map_id: 3 id: "z1")",
     "0A 02 7A31"
     "10 03"
     "4A 02 6D33"
     "5A 0B 0A 09 19 000000000000E03F"
     "72 02 12 00"},
    // Doubles, a float radius and a negative int32 (ten-byte varint).
    {"MapPGMDataNested", "robot_api_server.MapPGMData",
     R"(map_data: "P5" resolution: 0.05 building: "B" floor: "F1"
        edit_layouts { order: -1 radius: 0.25 } rotation: -1.5
        segmentation { polygon { HAIC_level: HAICLevel_polluted } })",
     "0A 02 5035"
     "11 9A9999999999A93F"
     "22 01 42"
     "32 02 4631"
     "3A 10 10 FFFFFFFFFFFFFFFFFF01 45 0000803E"
     "41 000000000000F8BF"
     "4A 04 0A 02 30 03"},
    // ---- cloud/task_types.proto ----
    {"PolyPathsWithEmptyEntries", "robot_api_server.PolyPaths",
     R"(poly_path { id: 1 paths { X: 2 } paths { } } poly_path { })",
     "0A 0F 08 01 12 09 09 0000000000000040 12 00"
     "0A 00"},
    // ---- cloud/trash_types.proto ----
    // Image.data is repeated uint32 (packed varints, not bytes); isBigendian is
    // a uint32; x and y are 32-bit floats.
    {"TrashListImage", "robot_api_server.TrashList",
     R"(trashes { image { height: 480 width: 640 encoding: "rgb8" isBigendian: 1 step: 1920
                          data: 0 data: 300 data: 4294967295 }
                  x: 1.5 y: -0.5 })",
     "0A 27"
     "0A 1B 08 E003 10 8005 1A 04 72676238 20 01 28 800F 32 08 00 AC02 FFFFFFFF0F"
     "15 0000C03F"
     "1D 000000BF"},
    // ---- cloud/version_types.proto ----
    // Version numbers travel as strings.
    {"VersionFull", "robot_api_server.Version",
     R"(id: "v1" major_version: "1" minor_version: "02" patch_version: "3" hash: "ab"
        date: "2024" customization: true arch: arm64
        app_versions { app_name: "nav" app_version: "1.2" status: Updating } status: OK)",
     "0A 02 7631"
     "12 01 31"
     "1A 02 3032"
     "22 01 33"
     "2A 02 6162"
     "32 04 32303234"
     "38 01"
     "40 01"
     "4A 0C 0A 03 6E6176 12 03 312E32 18 01"
     "50 02"},
    // devel is the zero value of VersionType: it is a real choice but not written.
    {"VersionConfDevelNotWritten", "robot_api_server.VersionConf",
     R"(version_init: true version_type: devel arch: amd64)", "08 01 18 02"},
    {"VersionConfRelease", "robot_api_server.VersionConf", R"(version_type: release arch: unknown)", "10 01"},
    // ---- cloud/quellmir-canal.proto ----
    {"WatchEvent64Bit", "robot_api_server.WatchEvent",
     R"(seq: 1234567890123 eventType: EventIncrementalUpdate timestamp: -1
        action: ActionDelete schema: "db" table: "t" uuid: "u" robot_id: "r")",
     "08 CB89EC8FF723"
     "10 02"
     "18 FFFFFFFFFFFFFFFFFF01"
     "20 03"
     "2A 02 6462"
     "32 01 74"
     "3A 01 75"
     "42 01 72"},
    {"WatchAckMaxInt64", "robot_api_server.WatchACK",
     R"(ack: 9223372036854775807 status: AckStatusAccepted robot_id: "R-1")",
     "08 FFFFFFFFFFFFFFFF7F 10 01 1A 03 522D31"},
    // ---- cloud/robot_api_server.proto ----
    // No field 8: task_map_id is field 9 (tag 0x48); water_can 0 is not written.
    {"RobotStatusRespGapAtEight", "robot_api_server.RobotStatusResp",
     R"(code: 200 msg: "ok" nm_timestamp: 1700000000000 power: 87 water_can: 0 status: 2
        sub_status: 5 task_map_id: 12 task_id: "T9" task_map_id_str: "12")",
     "08 C801"
     "12 02 6F6B"
     "18 80D095FFBC31"
     "20 57"
     "30 02"
     "38 05"
     "48 0C"
     "52 02 5439"
     "5A 02 3132"},
    // Auth is field 255: a two-byte key FA 0F.
    {"GenRobotInitConfigRespAuth255", "robot_api_server.GenRobotInitConfigResp",
     R"(RobotId: "r1" Mac: "aa:bb" Auth: "\000\377")", "0A 02 7231 12 05 61613A6262 FA0F 02 00FF"},
    // Resource has fields 1 and 4; ListResourceResp starts at 2; index 0 is not written.
    {"ListResourceRespGaps", "robot_api_server.ListResourceResp",
     R"(resource { desc { type: ResourceTypeCronTask ResourceVersion: 3 uuid: "u" }
                   msg_pack: "\001" }
        index: 0 total: 4)",
     "12 0C 0A 07 08 02 10 03 1A 01 75 22 01 01"
     "20 04"},
    {"UploadRobotInfoFloats", "robot_api_server.UploadRobotInfoReq",
     R"(RobotId: "R" deviceStatus: DeviceStatusTypeAuto_maintain Power: 0.75
        Disinfectant: 0 Sewage: -2 Rubbish: 100)",
     "0A 01 52 10 05 1D 0000403F 2D 000000C0 35 0000C842"},
    // origin is a packed repeated double; the locations keep their mixed names.
    {"MapMetaDataPackedOrigin", "robot_api_server.UploadMapReq",
     R"(meta { resolution: 0.05 origin: -10 origin: 0 origin: 2.5 occupied_thresh: 0.75
               free_thresh: 0.25 PGM_location: "a.pgm" PBStream_location: "b" }
        name: "n" robot_id: "R")",
     "0A 3F"
     "09 9A9999999999A93F"
     "12 18 00000000000024C0 0000000000000000 0000000000000440"
     "19 000000000000E83F"
     "21 000000000000D03F"
     "2A 05 612E70676D"
     "32 01 62"
     "12 01 6E"
     "32 01 52"},
    // MsgRemindLevelNone is the zero value and is not written.
    {"AddMsgRemindLevelNone", "robot_api_server.AddMsgRemindReq", R"(RobotId: "R" level: MsgRemindLevelNone msg: "hi")",
     "0A 01 52 1A 02 6869"},
    {"AddMsgRemindLevelError", "robot_api_server.AddMsgRemindReq", R"(level: MsgRemindLevelError)", "10 03"},
    // Data is bytes here and a string in UpsertTaskRecordReq.
    {"UploadRobotStatusBytes", "robot_api_server.UploadRobotStatusReq", R"(RobotId: "R" Data: "\001\002" UpdateAt: 1)",
     "0A 01 52 12 02 0102 18 01"},
    {"UpsertTaskRecordString", "robot_api_server.UpsertTaskRecordReq",
     R"(RobotId: "R" RecordId: 9 Data: "{}" RecordIdStr: "9")", "0A 01 52 10 09 1A 02 7B7D 22 01 39"},
    // A Version of the shared types inside a request of the service file.
    {"SetVersionReqSharedType", "robot_api_server.SetVersionReq", R"(robotName: "edge" version { arch: amd64 })",
     "0A 04 65646765 12 02 40 02"},
    // pose.Pose of another package inside MapPose; task_area is int32 here.
    {"APICleanInfoRespNested", "robot_api_server.APICleanInfoResp",
     R"(code: 0 msg: "" data { task_name: "n" task_area: 12
        map_pose { map_id: 1 clean_mode { mop: 2 } poses { Y: 1 } map_id_str: "1" } })",
     "1A 1B 0A 01 6E 10 0C 2A 14 08 01 12 02 18 02 3A 09 11 000000000000F03F 4A 01 31"},
    // task_area is a float in CleanListData.
    {"CleanListRespFloatArea", "robot_api_server.CleanListResp",
     R"(code: 1 data { task_id: 5 task_area: 12.5 } data { task_date: "d" })",
     "08 01 1A 07 08 05 1D 00004841 1A 03 2A 01 64"},
    {"DoReqNegativeOperationCode", "robot_api_server.DoReq", R"(Gid: "g" OperationCode: -3 Operation: "stop")",
     "0A 01 67 10 FDFFFFFFFFFFFFFFFF01 1A 04 73746F70"},
    {"UploadworkMapRespString", "robot_api_server.UploadworkMapResp", R"(Success: "ok")", "0A 02 6F6B"},
    {"UploadMapRespInt", "robot_api_server.UploadMapResp", R"(success: -1)", "08 FFFFFFFFFFFFFFFFFF01"},
    // Messages without fields encode to nothing.
    {"SetVersionRespEmpty", "robot_api_server.SetVersionResp", "", ""},
    {"RobotListReqEmpty", "robot_api_server.RobotListReq", "", ""},
};

// One test per row of kGoldenCases, named by golden::GoldenCaseName.
INSTANTIATE_TEST_SUITE_P(RobotApi, GoldenEncoding, ::testing::ValuesIn(kGoldenCases), golden::GoldenCaseName);

// Default JSON names of mixed-style field names, 64-bit integers as quoted
// decimals and bytes as base64.
struct JsonCase {
  // Full message name, found through golden::NewMessage.
  const char* type;
  const char* text;
  // The exact expected output of MessageToJsonString with default options: no spaces and no fields
  // holding zero values, so a message with nothing set prints {}.
  const char* json;
};

// Each case prints the text-built message to JSON and compares the string exactly, then parses
// that JSON back and compares messages. The default JSON name drops each underscore and
// capitalises the letter after it, leaving other letters alone: HAIC_level becomes HAICLevel, g_id
// becomes gId, and RobotId stays RobotId.
TEST(RobotApiJson, DefaultNamesAndScalarForms) {
  const JsonCase cases[] = {
      {"robot_api_server.WatchEvent", R"(seq: 5 eventType: EventHeartBeat timestamp: -7)",
       R"({"seq":"5","eventType":"EventHeartBeat","timestamp":"-7"})"},
      {"robot_api_server.WatchACK", R"(ack: 9223372036854775807 robot_id: "r")",
       R"({"ack":"9223372036854775807","robotId":"r"})"},
      {"robot_api_server.Polygon", R"(disinfectant_mgL: 3 HAIC_level: HAICLevel_clean id_str: "p")",
       R"({"disinfectantMgL":3,"HAICLevel":"HAICLevel_clean","idStr":"p"})"},
      {"robot_api_server.Zone", R"(map_id_str: "m" wait_lift_point { })", R"({"mapIdStr":"m","waitLiftPoint":{}})"},
      {"robot_api_server.Image", R"(isBigendian: 1 data: 7)", R"({"isBigendian":1,"data":[7]})"},
      {"robot_api_server.MapMetaData", R"(PGM_location: "a" PBStream_location: "b")",
       R"({"PGMLocation":"a","PBStreamLocation":"b"})"},
      {"robot_api_server.DoReq", R"(Gid: "g" OperationCode: 1 Operation: "o")",
       R"({"Gid":"g","OperationCode":1,"Operation":"o"})"},
      {"robot_api_server.RobotTopicReq", R"(g_id: "g" topicName: "t")", R"({"gId":"g","topicName":"t"})"},
      {"robot_api_server.RobotStatusResp", R"(nm_timestamp: 1700000000000 task_map_id_str: "x")",
       R"({"nmTimestamp":"1700000000000","taskMapIdStr":"x"})"},
      {"robot_api_server.UploadOTAStatusReq", R"(RobotId: "r" OTA: 1 UpdateAt: 1700000000000)",
       R"({"RobotId":"r","OTA":1,"UpdateAt":"1700000000000"})"},
      {"robot_api_server.UploadRobotStatusReq", R"(Data: "\001\002\003" UpdateAt: -1)",
       R"({"Data":"AQID","UpdateAt":"-1"})"},
      {"robot_api_server.Resource", R"(msg_pack: "hi")", R"({"msgPack":"aGk="})"},
      {"robot_api_server.GenRobotInitConfigResp", R"(Mac: "m" Auth: "\377")", R"({"Mac":"m","Auth":"/w=="})"},
      {"robot_api_server.UploadRobotInfoReq", R"(deviceStatus: DeviceStatusTypeAuto_maintain)",
       R"({"deviceStatus":"DeviceStatusTypeAuto_maintain"})"},
      {"robot_api_server.ImageNamesResp", R"(Images: "a" Images: "b")", R"({"Images":["a","b"]})"},
      {"robot_api_server.VersionConf", R"(version_init: true version_type: release arch: arm64)",
       R"({"versionInit":true,"versionType":"release","arch":"arm64"})"},
      {"robot_api_server.UpsertTaskRecordResp", "", "{}"},
  };
  for (const JsonCase& c : cases) {
    // Tags any failure inside the loop with the case's type, since all cases share one test.
    SCOPED_TRACE(c.type);
    auto m = FromText(c.type, c.text);
    ASSERT_NE(m, nullptr);
    std::string json;
    // Printed with default options. The 64-bit seq, ack, nm_timestamp and UpdateAt come out
    // quoted, while int32 and uint32 fields do not.
    ASSERT_TRUE(pb::util::MessageToJsonString(*m, &json).ok());
    EXPECT_EQ(json, c.json);

    auto back = NewMessage(c.type);
    ASSERT_NE(back, nullptr);
    // Parsing the printed form back and comparing checks that the JSON names and scalar forms are
    // read as well as written.
    ASSERT_TRUE(pb::util::JsonStringToMessage(c.json, back.get()).ok());
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*m, *back));
  }
}

// `unknown` (ArchType) and `Unknown` (UpdateStatus) are two values that differ
// only in case; each enumeration accepts its own spelling only.
TEST(RobotApiNames, CaseOnlyEnumValueNamesStayDistinct) {
  // Enum value names are scoped to the enum's parent, here the package, so both values are looked
  // up as robot_api_server plus the name. Lookup is case-sensitive, so the two names stay
  // distinct.
  const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
  const pb::EnumValueDescriptor* lower = pool->FindEnumValueByName("robot_api_server.unknown");
  const pb::EnumValueDescriptor* upper = pool->FindEnumValueByName("robot_api_server.Unknown");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(lower->type()->full_name(), "robot_api_server.ArchType");
  EXPECT_EQ(upper->type()->full_name(), "robot_api_server.UpdateStatus");

  // One spelling in both text and JSON, and whether both parsers are expected to accept it into a
  // Version, which has both arch and status.
  struct ParseCase {
    const char* text;
    const char* json;
    bool accepted;
  };
  const ParseCase cases[] = {
      {R"(arch: unknown)", R"({"arch":"unknown"})", true},
      {R"(arch: Unknown)", R"({"arch":"Unknown"})", false},
      {R"(status: Unknown)", R"({"status":"Unknown"})", true},
      {R"(status: unknown)", R"({"status":"unknown"})", false},
      {R"(status: OK arch: amd64)", R"({"status":"OK","arch":"amd64"})", true},
      {R"(status: Ok)", R"({"status":"Ok"})", false},
  };
  // A parser of its own, so rejected cases report to the collector below instead of logging parse
  // errors.
  pb::TextFormat::Parser quiet;
  // Drops every error it is given; the test checks only whether parsing succeeded.
  class Silent : public pb::io::ErrorCollector {
    void AddError(int, int, const std::string&) override {}
  } silent;
  quiet.RecordErrorsTo(&silent);
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    robot_api_server::Version from_text;
    // Each parse uses a fresh message declared inside the loop, so a value accepted in one case
    // cannot carry into the next.
    EXPECT_EQ(quiet.ParseFromString(c.text, &from_text), c.accepted);
    robot_api_server::Version from_json;
    // Default JSON parse options. The expected result matches the text parse, so an enum name in
    // the wrong case must fail in both.
    EXPECT_EQ(pb::util::JsonStringToMessage(c.json, &from_json).ok(), c.accepted);
  }
}

// A decoder takes repeated numbers packed or not; the encoder always packs.
TEST(RobotApiWire, UnpackedRepeatedNumbersAreAcceptedAndRepacked) {
  // The same values three ways: the unpacked encoding fed to the decoder, the text they must
  // equal, and the packed encoding the encoder must write.
  struct Case {
    const char* type;
    const char* unpacked_hex;
    const char* text;
    const char* packed_hex;
  };
  // For Image.data, three varint records with key 30 (field 6, wire type 0) repack under key 32
  // (field 6, wire type 2). The length is 4 = 1 + 2 + 1 bytes, and the 0 is written, unlike a
  // singular zero. For MapMetaData.origin, two records with key 11 (field 2, 64-bit) become key 12
  // with length 0x10 = 16.
  const Case cases[] = {
      {"robot_api_server.Image", "30 01 30 AC02 30 00", "data: 1 data: 300 data: 0", "32 04 01 AC02 00"},
      {"robot_api_server.MapMetaData", "11 000000000000F03F 11 00000000000024C0", "origin: 1 origin: -10",
       "12 10 000000000000F03F 00000000000024C0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto decoded = NewMessage(c.type);
    ASSERT_NE(decoded, nullptr);
    // The decoder must take each number as its own record, even though proto3 packs repeated
    // numbers by default.
    ASSERT_TRUE(decoded->ParseFromString(HexToBytes(c.unpacked_hex)));
    auto expected = FromText(c.type, c.text);
    // Messages are compared first, so a decoding error can be told apart from an encoding one.
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*decoded, *expected));
    // Encoded through golden::SerializeDeterministic and compared as normalised hex.
    EXPECT_EQ(BytesToHex(SerializeDeterministic(*decoded)), NormaliseHex(c.packed_hex));
  }
}

// Zero values that are real outcomes read back by name from an empty encoding.
TEST(RobotApiWire, AbsentEnumsReadAsTheirNamedZeroValue) {
  // Enum fields whose zero value is a named outcome, each with the name expected for that zero,
  // spelled exactly as declared.
  const struct {
    const char* type;
    const char* field;
    const char* zero_name;
  } cases[] = {
      {"robot_api_server.VersionConf", "version_type", "devel"},
      {"robot_api_server.VersionConf", "arch", "unknown"},
      {"robot_api_server.AppVersionInfo", "status", "Unknown"},
      {"robot_api_server.AddMsgRemindReq", "level", "MsgRemindLevelNone"},
      {"robot_api_server.UploadRobotInfoReq", "deviceStatus", "DeviceStatusTypeUnknow"},
      {"robot_api_server.ResourceDesc", "type", "ResourceTypeUnknown"},
      {"robot_api_server.WatchACK", "status", "AckStatusUnknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.field);
    auto m = NewMessage(c.type);
    ASSERT_NE(m, nullptr);
    // An empty input parses to a message with no field set. That is the same as a message in which
    // each of these enums was zero, since a zero is not written.
    ASSERT_TRUE(m->ParseFromString(std::string()));
    const pb::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    // GetEnum on an unset proto3 enum field gives the field's default value, number 0, so the name
    // read is the zero value's: for example, devel for VersionConf.version_type.
    EXPECT_EQ(m->GetReflection()->GetEnum(*m, f)->name(), c.zero_name);
  }
}

// The service descriptions as the route table and any client see them: full
// method names, streaming directions, cross-package types and HTTP rules.
TEST(RobotApiServices, MethodsCarryStreamingTypesAndHttpRules) {
  const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
  const pb::FieldDescriptor* http = pool->FindExtensionByName("google.api.http");
  ASSERT_NE(http, nullptr);

  const struct {
    const char* method;
    const char* input;
    const char* output;
    bool client_streaming;
    bool server_streaming;
    const char* verb;  // nullptr: no HTTP rule
    // Path expected in the rule; unused when verb is nullptr.
    const char* path;
  } cases[] = {
      {"robot_api_server.QuellmirCanalServer.StartWatchEvent", "robot_api_server.WatchACK",
       "robot_api_server.WatchEvent", true, true, nullptr, nullptr},
      {"robot_api_server.RobotApiServer.AvailableBaseStation", "quellmir_base_station_cloud.AvailableBaseStationReq",
       "quellmir_base_station_cloud.AvailableBaseStationRsp", false, false, nullptr, nullptr},
      {"robot_api_server.RobotApiServer.GetResources", "robot_api_server.ListResourceReq",
       "robot_api_server.ListResourceResp", false, true, nullptr, nullptr},
      {"robot_api_server.RobotApiServer.UploadWorkMap", "robot_api_server.UploadworkMapReq",
       "robot_api_server.UploadworkMapResp", false, false, nullptr, nullptr},
      {"robot_api_server.RobotApiServer.RobotStatusTopic", "robot_api_server.RobotTopicReq",
       "robot_api_server.RobotTopicResp", true, true, "get", "/api/v1/server/robot/robot_topic"},
      {"robot_api_server.RobotApiServer.DoAction", "robot_api_server.DoReq", "robot_api_server.EmptyResp", false, false,
       "post", "/api/v1/server/robot/do"},
      {"robot_api_server.RobotApiServer.GetTrashList", "robot_api_server.TrashListReq",
       "robot_api_server.TrashListResp", false, false, "get", "/api/v1/server/robot/waste_list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Methods are found by the service's full name plus the method name.
    const pb::MethodDescriptor* m = pool->FindMethodByName(c.method);
    ASSERT_NE(m, nullptr);
    // Input and output types may come from another package, as the quellmir_base_station_cloud
    // types of AvailableBaseStation show.
    EXPECT_EQ(m->input_type()->full_name(), c.input);
    EXPECT_EQ(m->output_type()->full_name(), c.output);
    // StartWatchEvent and RobotStatusTopic stream both ways, GetResources streams only its
    // replies, and the rest are unary.
    EXPECT_EQ(m->client_streaming(), c.client_streaming);
    EXPECT_EQ(m->server_streaming(), c.server_streaming);

    // The HTTP rule is an extension of the method's options, so it is read through the options
    // message's reflection with the extension's descriptor.
    const pb::MethodOptions& opts = m->options();
    const pb::Reflection* refl = opts.GetReflection();
    if (c.verb == nullptr) {
      // A method without a rule must not carry the extension at all, not even as an empty rule.
      EXPECT_FALSE(refl->HasField(opts, http));
      continue;
    }
    ASSERT_TRUE(refl->HasField(opts, http));
    const pb::Message& rule = refl->GetMessage(opts, http);
    const pb::Descriptor* rd = rule.GetDescriptor();
    // HttpRule keeps its verbs in the oneof pattern, one field per verb, each holding the path.
    // The name of the set field is the verb, such as get or post.
    const pb::OneofDescriptor* pattern = rd->FindOneofByName("pattern");
    ASSERT_NE(pattern, nullptr);
    // Null when the rule sets none of the oneof's fields.
    const pb::FieldDescriptor* set = rule.GetReflection()->GetOneofFieldDescriptor(rule, pattern);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->name(), c.verb);
    EXPECT_EQ(rule.GetReflection()->GetString(rule, set), c.path);
    // The rules carry no body, no response_body and no additional bindings: one verb and one path
    // each, DoAction's post included.
    EXPECT_EQ(rule.GetReflection()->GetString(rule, rd->FindFieldByName("body")), "");
    EXPECT_EQ(rule.GetReflection()->GetString(rule, rd->FindFieldByName("response_body")), "");
    EXPECT_EQ(rule.GetReflection()->FieldSize(rule, rd->FindFieldByName("additional_bindings")), 0);
  }
}

}  // namespace
