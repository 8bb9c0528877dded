// Golden wire encodings of the update schemas (ota_server, robot_ota_server)
// and the ROS proxy schema (rosproxy): each case pins the exact bytes and,
// where it matters, the JSON form of a message given in text form.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "cloud/ota_server.pb.h"
#include "cloud/robot_ota_server.pb.h"
#include "cloud/rosproxy.pb.h"
#include "tests/schema/golden_encoding.h"
#include "tests/schema/wire_bytes.h"

namespace {

using golden::BytesToHex;
using golden::HexToBytes;
using golden::GoldenCase;
using golden::GoldenEncoding;
using golden::SerializeDeterministic;

namespace pb = google::protobuf;

// With kEncode, the text-form message, serialized deterministically, must give exactly the hex
// bytes, in addition to the decode check every case runs. Hex reads as wire records. In "0801" the
// tag 0x08 is (field 1 << 3) | wire type 0 (a varint), and 01 is its value. In "18ac02", field 3
// holds 0xac, whose low seven bits give 44, then 0x02 gives 2 × 128 = 256, for 300 in all.
constexpr bool kEncode = true;
// With kReadOnly, the bytes only have to decode to the text message, and writing it back may give
// other bytes. MapPGM2 uses it: each "19" record is field 3 as wire type 1, one fixed 8-byte
// double per record. The writer instead packs the repeated doubles into one length-delimited
// record, as MapPGM1 shows: "1a18" is field 3 with 0x18 = 24 bytes, so three doubles.
constexpr bool kReadOnly = false;

// Doubles used below, little-endian: 1 = 000000000000f03f, 2 = 0000000000000040,
// 0.5 = 000000000000e03f, 0.25 = 000000000000d03f, 1.5 = 000000000000f83f,
// -2.5 = 00000000000004c0; float 0.25 = 0000803e.
const GoldenCase kCases[] = {
    // ---- ota_server ----
    {"UpdatePackageReq1", "ota_server.UpdatePackageReq",
     R"(module_name: "nav" version: "1.2" packages { name: "core" version: "1.2" }
        packages { name: "map" } branch: "dev" default_branch: "main")",
     "0a036e6176 1203312e32 1a0b0a04636f72651203312e32 1a050a036d6170 2203646576 2a046d61696e", nullptr, nullptr, kEncode},
    {"GetRobotReleaseResp1", "ota_server.GetRobotReleaseResp",
     R"(channel_name: "beta" version: "2.0" force_update: true
        modules { name: "nav" packages { name: "a" version: "1" } })",
     "0a0462657461 1203322e30 1801 220d0a036e6176 12060a0161120131",
     R"({"channelName":"beta","version":"2.0","forceUpdate":true,)"
     R"("modules":[{"name":"nav","packages":[{"name":"a","version":"1"}]}]})", nullptr,
     kEncode},
    // int64 beyond 32 bits; quoted decimal in JSON.
    {"RobotUpgradeReq1", "ota_server.RobotUpgradeReq",
     R"(upgrade_type: UpgradeFinish upgrade_uuid: "u1" robot_uuid: "r1"
        upgrade_time: 1700000000000 modules_to_upgrade { name: "a" }
        modules_upgrade_success { name: "b" } modules_upgrade_failed { name: "c" })",
     "0801 12027531 1a027231 2080d095ffbc31 2a030a0161 32030a0162 3a030a0163",
     R"({"upgradeType":"UpgradeFinish","upgradeUuid":"u1","robotUuid":"r1",)"
     R"("upgradeTime":"1700000000000","modulesToUpgrade":[{"name":"a"}],)"
     R"("modulesUpgradeSuccess":[{"name":"b"}],"modulesUpgradeFailed":[{"name":"c"}]})", nullptr,
     kEncode},
    // UpgradeBegin is the zero value: no upgrade_type on the wire. A negative
    // int64 takes ten varint bytes.
    {"RobotUpgradeReq2", "ota_server.RobotUpgradeReq", R"(upgrade_type: UpgradeBegin robot_uuid: "r1" upgrade_time: -1)",
     "1a027231 20ffffffffffffffffff01", R"({"robotUuid":"r1","upgradeTime":"-1"})", nullptr, kEncode},
    {"GetUpgradeHistoryResp1", "ota_server.GetUpgradeHistoryResp",
     R"(history { upgrade_uuid: "u1" robot_uuid: "r1" upgrade_time: 300
                  modules_to_upgrade { name: "a" } modules_upgrade_failed { name: "c" } })",
     "0a15 0a027531 12027231 18ac02 22030a0161 32030a0163",
     R"({"history":[{"upgradeUuid":"u1","robotUuid":"r1","upgradeTime":"300",)"
     R"("modulesToUpgrade":[{"name":"a"}],"modulesUpgradeFailed":[{"name":"c"}]}]})", nullptr,
     kEncode},
    // Sister messages number like-named fields differently: the same bytes
    // mean other fields in each of the two.
    {"UpgradeHistory1", "ota_server.UpgradeHistory",
     R"(robot_uuid: "r" modules_upgrade_success { name: "m" } modules_upgrade_failed { name: "f" })",
     "120172 2a030a016d 32030a0166", nullptr, nullptr, kEncode},
    {"RobotUpgradeReq3", "ota_server.RobotUpgradeReq",
     R"(upgrade_uuid: "r" modules_to_upgrade { name: "m" } modules_upgrade_success { name: "f" })",
     "120172 2a030a016d 32030a0166", nullptr, nullptr, kEncode},
    {"CreateChannelReleaseReq1", "ota_server.CreateChannelReleaseReq",
     R"(channel_name: "c" channel_clone_name: "k" module_version { module_name: "m" version: "1" }
        version: "2" name: "n")",
     "0a0163 12016b 1a060a016d120131 220132 2a016e", nullptr, nullptr, kEncode},
    {"UpdateChannelReleaseReq1", "ota_server.UpdateChannelReleaseReq",
     R"(channel_name: "c" module_version { module_name: "m" version: "1" } version: "2" name: "n")",
     "0a0163 12060a016d120131 1a0132 22016e", nullptr, nullptr, kEncode},
    {"CreateChannelReleaseReq2", "ota_server.CreateChannelReleaseReq", R"(channel_name: "c" version: "2")", "0a0163 220132", nullptr, nullptr, kEncode},
    {"UpdateChannelReleaseReq2", "ota_server.UpdateChannelReleaseReq", R"(channel_name: "c" name: "2")", "0a0163 220132", nullptr, nullptr, kEncode},
    {"CreateChannelReq1", "ota_server.CreateChannelReq",
     R"(default_branch: "main" channel_name: "c" module_branch { module_name: "m" branch: "b" })",
     "0a046d61696e 120163 1a060a016d120162", nullptr, nullptr, kEncode},
    {"GetChannelListResp1", "ota_server.GetChannelListResp",
     R"(list { channel_name: "c" module_branch { module_name: "m" branch: "b" } default_branch: "d" })",
     "0a0e 0a0163 12060a016d120162 1a0164",
     R"({"list":[{"channelName":"c","moduleBranch":[{"moduleName":"m","branch":"b"}],)"
     R"("defaultBranch":"d"}]})", nullptr,
     kEncode},
    // module_name is repeated here (one record per string), single elsewhere.
    {"Release1", "ota_server.Release", R"(channel_name: "c" version: "1" name: "n" module_name: "a" module_name: "b")",
     "0a0163 120131 1a016e 220161 220162", R"({"channelName":"c","version":"1","name":"n","moduleName":["a","b"]})", nullptr,
     kEncode},
    {"ModuleVersion1", "ota_server.ModuleVersion", R"(module_name: "m" version: "1")", "0a016d 120131", nullptr, nullptr, kEncode},
    {"Configuration1", "ota_server.Configuration", R"(file_path: "f" version: "1" content: "x")", "0a0166 120131 1a0178",
     R"({"filePath":"f","version":"1","content":"x"})", nullptr, kEncode},
    {"GetChannelListReq1", "ota_server.GetChannelListReq", "", "", "{}", nullptr, kEncode},
    {"CreateModuleResp1", "ota_server.CreateModuleResp", "", "", "{}", nullptr, kEncode},

    // ---- robot_ota_server: the zero values are outcomes and are not written ----
    {"InstallResp1", "robot_ota_server.InstallResp", "result: SUCCESS", "", "{}", nullptr, kEncode},
    {"InstallResp2", "robot_ota_server.InstallResp", "result: FAIL", "0801", R"({"result":"FAIL"})", nullptr, kEncode},
    {"WhetherOTAResp1", "robot_ota_server.WhetherOTAResp", "result: OK", "", "{}", nullptr, kEncode},
    {"WhetherOTAResp2", "robot_ota_server.WhetherOTAResp", "result: NOT_OK", "0801", R"({"result":"NOT_OK"})", nullptr, kEncode},
    {"GetOTAStatusResp1", "robot_ota_server.GetOTAStatusResp", "result: IN_OTA", "", "{}", nullptr, kEncode},
    {"GetOTAStatusResp2", "robot_ota_server.GetOTAStatusResp", "result: NOT_IN_OTA", "0801", R"({"result":"NOT_IN_OTA"})", nullptr, kEncode},
    // Open enumeration: an undeclared number is kept as is.
    {"InstallResp3", "robot_ota_server.InstallResp", "result: 7", "0807", R"({"result":7})", nullptr, kEncode},
    {"WhetherOTAReq1", "robot_ota_server.WhetherOTAReq", "", "", "{}", nullptr, kEncode},

    // ---- rosproxy ----
    {"LaserScan1", "rosproxy.LaserScan",
     R"(dir_pose { X: 1 Y: 2 yaw: 0.5 } laser_pose { X: -2.5 } scans { X: 1 } scans { yaw: 0.25 })",
     "0a1b 09000000000000f03f 110000000000000040 19000000000000e03f"
     " 1209 0900000000000004c0 1a09 09000000000000f03f 1a09 19000000000000d03f",
     R"({"dirPose":{"X":1,"Y":2,"yaw":0.5},"laserPose":{"X":-2.5},"scans":[{"X":1},{"yaw":0.25}]})", nullptr, kEncode},
    // float resolution; packed doubles, a zero element included.
    {"MapPGM1", "rosproxy.MapPGM", R"(map: "P5" resolution: 0.25 origin: -2.5 origin: 1.5 origin: 0)",
     "0a025035 150000803e 1a18 00000000000004c0 000000000000f83f 0000000000000000",
     R"({"map":"P5","resolution":0.25,"origin":[-2.5,1.5,0]})", nullptr, kEncode},
    // The reader also takes one record per element.
    {"MapPGM2", "rosproxy.MapPGM", "origin: -2.5 origin: 1.5", "1900000000000004c0 19000000000000f83f", nullptr, nullptr, kReadOnly},
    // Numbering starts at 2; resolution is a double here; delay is int64.
    {"DataConf1", "rosproxy.DataConf", "origin: 1 origin: 2 resolution: 0.5 delay: 5000000000",
     "1210 000000000000f03f 0000000000000040 19000000000000e03f 2080e497d012",
     R"({"origin":[1,2],"resolution":0.5,"delay":"5000000000"})", nullptr, kEncode},
    {"RequireTopicReq1", "rosproxy.RequireTopicReq", "topicName: tele_keyboard_www dataConf { delay: 100 }", "0806 12022064",
     R"({"topicName":"tele_keyboard_www","dataConf":{"delay":"100"}})", nullptr, kEncode},
    {"RequireTopicResp1", "rosproxy.RequireTopicResp", "status: Running", "", "{}", nullptr, kEncode},
    {"RequireTopicResp2", "rosproxy.RequireTopicResp", "status: Not_Ready", "0801", R"({"status":"Not_Ready"})", nullptr, kEncode},
    {"ReleaseTopicResp1", "rosproxy.ReleaseTopicResp", "status: Error", "0803", R"({"status":"Error"})", nullptr, kEncode},
    {"ReleaseTopicReq1", "rosproxy.ReleaseTopicReq", "topicName: covered_points", "080d", R"({"topicName":"covered_points"})", nullptr, kEncode},
    {"ReleaseTopicReq2", "rosproxy.ReleaseTopicReq", "topicName: taskid_and_mapid", "080a", R"({"topicName":"taskid_and_mapid"})", nullptr, kEncode},
    // Field 1, then 10 to 14; a present empty path is written with length 0.
    {"TopicDataResp1", "rosproxy.TopicDataResp",
     R"(topicName: map robotPose { X: 1 } laserScan { laser_pose { Y: 2 } } mapPGM { map: "m" }
        localPath { pose { X: 1 } } globalPath { })",
     "0802 5209 09000000000000f03f 5a0b 1209 110000000000000040 6203 0a016d"
     " 6a0b 0a09 09000000000000f03f 7200",
     R"({"topicName":"map","robotPose":{"X":1},"laserScan":{"laserPose":{"Y":2}},)"
     R"("mapPGM":{"map":"m"},"localPath":{"pose":[{"X":1}]},"globalPath":{}})", nullptr,
     kEncode},
    {"TopicStatusDataResp1", "rosproxy.TopicStatusDataResp",
     R"(topicName: fsm_status score: 0.5 fsmStatus { status: FSM_WORKING }
        taskIdInfo { task_id: "t" map_id: 3 map_id_str: "3" }
        robotInfoLevelZero { power: 80 emergency_stop: true })",
     "0808 11000000000000e03f 1a020802 2208 0a0174 1003 1a0133 2a04 0850 5001",
     R"({"topicName":"fsm_status","score":0.5,"fsmStatus":{"status":"FSM_WORKING"},)"
     R"("taskIdInfo":{"taskId":"t","mapId":3,"mapIdStr":"3"},)"
     R"("robotInfoLevelZero":{"power":80,"emergencyStop":true}})", nullptr,
     kEncode},
    // One field under number 2; JSON names keep the leading capital.
    {"CurMapResp1", "rosproxy.CurMapResp", R"(MapInfo { map_id: 7 map_id_str: "7" })", "1205 0807 120137",
     R"({"MapInfo":{"mapId":7,"mapIdStr":"7"}})", nullptr, kEncode},
    {"SetCurMapReq1", "rosproxy.SetCurMapReq", "MapInfo { map_id: -1 }", "120b 08ffffffffffffffffff01", R"({"MapInfo":{"mapId":-1}})", nullptr,
     kEncode},
    {"FsmStatusResp1", "rosproxy.FsmStatusResp", "FsmStatus { status: FSM_IDLE }", "1202 0801", R"({"FsmStatus":{"status":"FSM_IDLE"}})", nullptr,
     kEncode},
    // The same base station under number 2 in the answer, number 1 in the request.
    {"GetBaseStationResp1", "rosproxy.GetBaseStationResp", "bs { bs_pose { map_id: 1 x: 0.5 } }", "120d 0a0b 0801 11000000000000e03f", nullptr, nullptr,
     kEncode},
    {"SetBaseStationReq1", "rosproxy.SetBaseStationReq", "bs { bs_pose { map_id: 1 x: 0.5 } }", "0a0d 0a0b 0801 11000000000000e03f", nullptr, nullptr,
     kEncode},
    {"ReturnBSReq1", "rosproxy.ReturnBSReq", "tag { tag: DEEP_SELF_CLEAN_FINAL }", "0a020803", nullptr, nullptr, kEncode},
    {"InitLocationReq1", "rosproxy.InitLocationReq", R"(poseRequest { map_id: 1 dims: 1 dims: 2 euler { psi: 0.5 } map_id_str: "1" })",
     "0a22 0801 1210 000000000000f03f 0000000000000040 1a09 19000000000000e03f 220131", nullptr, nullptr, kEncode},
    {"StartMappingResp1", "rosproxy.StartMappingResp", R"(MappingStatus: "ok")", "0a026f6b", R"({"MappingStatus":"ok"})", nullptr, kEncode},
    {"CompleteMappingReq1", "rosproxy.CompleteMappingReq", R"(slamwork { map_id: 2 map_id_str: "2" })", "0a05 0802 120132", nullptr, nullptr, kEncode},
    // map_id is an int32 here and a string in OptimizeMapReq.
    {"ContinueMappingReq1", "rosproxy.ContinueMappingReq", R"(map_id: 12 map_id_str: "12")", "080c 12023132",
     R"({"mapId":12,"mapIdStr":"12"})", nullptr, kEncode},
    {"OptimizeMapReq1", "rosproxy.OptimizeMapReq", R"(map_id: "12")", "0a023132", R"({"mapId":"12"})", nullptr, kEncode},
    {"TeleControlReq1", "rosproxy.TeleControlReq", "linear_speed: 0.5 angular_speed: -2.5", "09000000000000e03f 1100000000000004c0",
     R"({"linearSpeed":0.5,"angularSpeed":-2.5})", nullptr, kEncode},
    {"PositionScoreResp1", "rosproxy.PositionScoreResp", "locationScore { score: 0.5 time_stamp: 1700000000000 }",
     "0a10 09000000000000e03f 1080d095ffbc31", R"({"locationScore":{"score":0.5,"timeStamp":"1700000000000"}})", nullptr,
     kEncode},
    {"CurTaskOpResp1", "rosproxy.CurTaskOpResp",
     R"(taskDesc { id: "t1" task_type: TASK_TYPE_PATROL_CLEANING cron_id: 4 }
        taskIdInfo { task_id: "t1" map_id: 3 })",
     "0a08 0a027431 2014 2804 1206 0a027431 1003",
     R"({"taskDesc":{"id":"t1","taskType":"TASK_TYPE_PATROL_CLEANING","cronId":4},)"
     R"("taskIdInfo":{"taskId":"t1","mapId":3}})", nullptr,
     kEncode},
    {"TakeElevatorReq1", "rosproxy.TakeElevatorReq",
     R"(takeElevatorInfo { origin_map: 1 target_map: 2 origin_map_str: "a" target_map_str: "b" })",
     "0a0a 0801 1002 1a0161 220162", nullptr, nullptr, kEncode},
    {"GetLiftConfigResp1", "rosproxy.GetLiftConfigResp", R"(id: WANGLONG config { wl_robot_id: "r" wl_appcode: "c" })",
     "0801 1206 0a0172 320163", R"({"id":"WANGLONG","config":{"wlRobotId":"r","wlAppcode":"c"}})", nullptr, kEncode},
    // An enumeration of another package.
    {"OperationOTAResp1", "rosproxy.OperationOTAResp", "code: FAIL", "0801", R"({"code":"FAIL"})", nullptr, kEncode},
    {"OperationOTAResp2", "rosproxy.OperationOTAResp", "code: SUCCESS", "", "{}", nullptr, kEncode},
    {"CurTaskOpReq1", "rosproxy.CurTaskOpReq", "", "", "{}", nullptr, kEncode},
    {"TopicDataReq1", "rosproxy.TopicDataReq", "", "", "{}", nullptr, kEncode},
};

// Runs the GoldenEncoding check once per element of kCases, and GoldenCaseName names each instance
// by its label, so labels must be unique and made of letters, digits and underscores. The JSON
// strings are compared with the default printer output. That output drops fields equal to their
// zero value, turns snake_case names into lowerCamelCase while leaving a leading capital as
// declared, quotes int64 values, and prints enumerations by name, or by number when undeclared.
// Hence "{}" and empty hex for every zero-valued enumeration or empty message.
INSTANTIATE_TEST_SUITE_P(CloudOtaRosproxy, GoldenEncoding, ::testing::ValuesIn(kCases), golden::GoldenCaseName);

// Numbers 2 to 9 of TopicDataResp are free: a record under one of them is
// kept as an undeclared field and written back after the declared ones.
TEST(CloudOtaRosproxyGolden, TopicDataRespKeepsRecordInNumberingGap) {
  // Parsed directly through the generated type rather than as a GoldenCase, because the
  // table-driven check fails any case whose bytes leave undeclared fields after decoding.
  rosproxy::TopicDataResp msg;
  // Three records. 08 01 is field 1 as varint 1. 28 07 is field 5 (0x28 >> 3 = 5, wire type 0)
  // with value 7. 52 00 is field 10 (0x52 = 82, 82 >> 3 = 10, wire type 2) with length 0. Parsing
  // must succeed although field 5 is not declared.
  ASSERT_TRUE(msg.ParseFromString(HexToBytes("0801 2807 5200")));
  // Field 1 with value 1 decodes to scan_pose, so that enumerator carries number 1.
  EXPECT_EQ(msg.topicname(), rosproxy::scan_pose);
  // A zero-length record still makes the sub-message present: presence comes from the record
  // itself, while the content stays all defaults.
  EXPECT_TRUE(msg.has_robotpose());
  // Reflection exposes the records the parser kept without a matching declared field.
  const pb::UnknownFieldSet& unknown = msg.GetReflection()->GetUnknownFields(msg);
  // Only the field-5 record lands here; fields 1 and 10 are declared and so are absent from this
  // set.
  ASSERT_EQ(unknown.field_count(), 1);
  // The number is kept as read from the tag, 5, and is not mapped onto any nearby declared field.
  EXPECT_EQ(unknown.field(0).number(), 5);
  // A varint record keeps its decoded value; 7 comes from the single byte 07, whose high bit is
  // clear, so no further byte belongs to it.
  EXPECT_EQ(unknown.field(0).varint(), 7u);
  // Deterministic serialization writes the declared fields in number order, 1 then 10, and only
  // then the kept undeclared record. So "2807" moves from the middle of the input to the end,
  // giving 0801 5200 2807 rather than the input order.
  EXPECT_EQ(BytesToHex(SerializeDeterministic(msg)), "080152002807");
}

}  // namespace
