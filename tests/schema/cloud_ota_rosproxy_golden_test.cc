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
#include "tests/schema/wire_bytes.h"

namespace {

using golden::BytesToHex;
using golden::HexToBytes;
using golden::SerializeDeterministic;

namespace pb = google::protobuf;

struct GoldenCase {
  const char* type;  // full message name
  const char* text;  // content in protobuf text format
  const char* hex;   // expected wire bytes; blanks are ignored
  const char* json;  // expected JSON form, or nullptr when not pinned
  bool canonical;    // false: the bytes are only read, never produced
};

constexpr bool kEncode = true;
constexpr bool kReadOnly = false;

// Doubles used below, little-endian: 1 = 000000000000f03f, 2 = 0000000000000040,
// 0.5 = 000000000000e03f, 0.25 = 000000000000d03f, 1.5 = 000000000000f83f,
// -2.5 = 00000000000004c0; float 0.25 = 0000803e.
const GoldenCase kCases[] = {
    // ---- ota_server ----
    {"ota_server.UpdatePackageReq",
     R"(module_name: "nav" version: "1.2" packages { name: "core" version: "1.2" }
        packages { name: "map" } branch: "dev" default_branch: "main")",
     "0a036e6176 1203312e32 1a0b0a04636f72651203312e32 1a050a036d6170 2203646576 2a046d61696e", nullptr, kEncode},
    {"ota_server.GetRobotReleaseResp",
     R"(channel_name: "beta" version: "2.0" force_update: true
        modules { name: "nav" packages { name: "a" version: "1" } })",
     "0a0462657461 1203322e30 1801 220d0a036e6176 12060a0161120131",
     R"({"channelName":"beta","version":"2.0","forceUpdate":true,)"
     R"("modules":[{"name":"nav","packages":[{"name":"a","version":"1"}]}]})",
     kEncode},
    // int64 beyond 32 bits; quoted decimal in JSON.
    {"ota_server.RobotUpgradeReq",
     R"(upgrade_type: UpgradeFinish upgrade_uuid: "u1" robot_uuid: "r1"
        upgrade_time: 1700000000000 modules_to_upgrade { name: "a" }
        modules_upgrade_success { name: "b" } modules_upgrade_failed { name: "c" })",
     "0801 12027531 1a027231 2080d095ffbc31 2a030a0161 32030a0162 3a030a0163",
     R"({"upgradeType":"UpgradeFinish","upgradeUuid":"u1","robotUuid":"r1",)"
     R"("upgradeTime":"1700000000000","modulesToUpgrade":[{"name":"a"}],)"
     R"("modulesUpgradeSuccess":[{"name":"b"}],"modulesUpgradeFailed":[{"name":"c"}]})",
     kEncode},
    // UpgradeBegin is the zero value: no upgrade_type on the wire. A negative
    // int64 takes ten varint bytes.
    {"ota_server.RobotUpgradeReq", R"(upgrade_type: UpgradeBegin robot_uuid: "r1" upgrade_time: -1)",
     "1a027231 20ffffffffffffffffff01", R"({"robotUuid":"r1","upgradeTime":"-1"})", kEncode},
    {"ota_server.GetUpgradeHistoryResp",
     R"(history { upgrade_uuid: "u1" robot_uuid: "r1" upgrade_time: 300
                  modules_to_upgrade { name: "a" } modules_upgrade_failed { name: "c" } })",
     "0a15 0a027531 12027231 18ac02 22030a0161 32030a0163",
     R"({"history":[{"upgradeUuid":"u1","robotUuid":"r1","upgradeTime":"300",)"
     R"("modulesToUpgrade":[{"name":"a"}],"modulesUpgradeFailed":[{"name":"c"}]}]})",
     kEncode},
    // Sister messages number like-named fields differently: the same bytes
    // mean other fields in each of the two.
    {"ota_server.UpgradeHistory",
     R"(robot_uuid: "r" modules_upgrade_success { name: "m" } modules_upgrade_failed { name: "f" })",
     "120172 2a030a016d 32030a0166", nullptr, kEncode},
    {"ota_server.RobotUpgradeReq",
     R"(upgrade_uuid: "r" modules_to_upgrade { name: "m" } modules_upgrade_success { name: "f" })",
     "120172 2a030a016d 32030a0166", nullptr, kEncode},
    {"ota_server.CreateChannelReleaseReq",
     R"(channel_name: "c" channel_clone_name: "k" module_version { module_name: "m" version: "1" }
        version: "2" name: "n")",
     "0a0163 12016b 1a060a016d120131 220132 2a016e", nullptr, kEncode},
    {"ota_server.UpdateChannelReleaseReq",
     R"(channel_name: "c" module_version { module_name: "m" version: "1" } version: "2" name: "n")",
     "0a0163 12060a016d120131 1a0132 22016e", nullptr, kEncode},
    {"ota_server.CreateChannelReleaseReq", R"(channel_name: "c" version: "2")", "0a0163 220132", nullptr, kEncode},
    {"ota_server.UpdateChannelReleaseReq", R"(channel_name: "c" name: "2")", "0a0163 220132", nullptr, kEncode},
    {"ota_server.CreateChannelReq",
     R"(default_branch: "main" channel_name: "c" module_branch { module_name: "m" branch: "b" })",
     "0a046d61696e 120163 1a060a016d120162", nullptr, kEncode},
    {"ota_server.GetChannelListResp",
     R"(list { channel_name: "c" module_branch { module_name: "m" branch: "b" } default_branch: "d" })",
     "0a0e 0a0163 12060a016d120162 1a0164",
     R"({"list":[{"channelName":"c","moduleBranch":[{"moduleName":"m","branch":"b"}],)"
     R"("defaultBranch":"d"}]})",
     kEncode},
    // module_name is repeated here (one record per string), single elsewhere.
    {"ota_server.Release", R"(channel_name: "c" version: "1" name: "n" module_name: "a" module_name: "b")",
     "0a0163 120131 1a016e 220161 220162", R"({"channelName":"c","version":"1","name":"n","moduleName":["a","b"]})",
     kEncode},
    {"ota_server.ModuleVersion", R"(module_name: "m" version: "1")", "0a016d 120131", nullptr, kEncode},
    {"ota_server.Configuration", R"(file_path: "f" version: "1" content: "x")", "0a0166 120131 1a0178",
     R"({"filePath":"f","version":"1","content":"x"})", kEncode},
    {"ota_server.GetChannelListReq", "", "", "{}", kEncode},
    {"ota_server.CreateModuleResp", "", "", "{}", kEncode},

    // ---- robot_ota_server: the zero values are outcomes and are not written ----
    {"robot_ota_server.InstallResp", "result: SUCCESS", "", "{}", kEncode},
    {"robot_ota_server.InstallResp", "result: FAIL", "0801", R"({"result":"FAIL"})", kEncode},
    {"robot_ota_server.WhetherOTAResp", "result: OK", "", "{}", kEncode},
    {"robot_ota_server.WhetherOTAResp", "result: NOT_OK", "0801", R"({"result":"NOT_OK"})", kEncode},
    {"robot_ota_server.GetOTAStatusResp", "result: IN_OTA", "", "{}", kEncode},
    {"robot_ota_server.GetOTAStatusResp", "result: NOT_IN_OTA", "0801", R"({"result":"NOT_IN_OTA"})", kEncode},
    // Open enumeration: an undeclared number is kept as is.
    {"robot_ota_server.InstallResp", "result: 7", "0807", R"({"result":7})", kEncode},
    {"robot_ota_server.WhetherOTAReq", "", "", "{}", kEncode},

    // ---- rosproxy ----
    {"rosproxy.LaserScan",
     R"(dir_pose { X: 1 Y: 2 yaw: 0.5 } laser_pose { X: -2.5 } scans { X: 1 } scans { yaw: 0.25 })",
     "0a1b 09000000000000f03f 110000000000000040 19000000000000e03f"
     " 1209 0900000000000004c0 1a09 09000000000000f03f 1a09 19000000000000d03f",
     R"({"dirPose":{"X":1,"Y":2,"yaw":0.5},"laserPose":{"X":-2.5},"scans":[{"X":1},{"yaw":0.25}]})", kEncode},
    // float resolution; packed doubles, a zero element included.
    {"rosproxy.MapPGM", R"(map: "P5" resolution: 0.25 origin: -2.5 origin: 1.5 origin: 0)",
     "0a025035 150000803e 1a18 00000000000004c0 000000000000f83f 0000000000000000",
     R"({"map":"P5","resolution":0.25,"origin":[-2.5,1.5,0]})", kEncode},
    // The reader also takes one record per element.
    {"rosproxy.MapPGM", "origin: -2.5 origin: 1.5", "1900000000000004c0 19000000000000f83f", nullptr, kReadOnly},
    // Numbering starts at 2; resolution is a double here; delay is int64.
    {"rosproxy.DataConf", "origin: 1 origin: 2 resolution: 0.5 delay: 5000000000",
     "1210 000000000000f03f 0000000000000040 19000000000000e03f 2080e497d012",
     R"({"origin":[1,2],"resolution":0.5,"delay":"5000000000"})", kEncode},
    {"rosproxy.RequireTopicReq", "topicName: tele_keyboard_www dataConf { delay: 100 }", "0806 12022064",
     R"({"topicName":"tele_keyboard_www","dataConf":{"delay":"100"}})", kEncode},
    {"rosproxy.RequireTopicResp", "status: Running", "", "{}", kEncode},
    {"rosproxy.RequireTopicResp", "status: Not_Ready", "0801", R"({"status":"Not_Ready"})", kEncode},
    {"rosproxy.ReleaseTopicResp", "status: Error", "0803", R"({"status":"Error"})", kEncode},
    {"rosproxy.ReleaseTopicReq", "topicName: covered_points", "080d", R"({"topicName":"covered_points"})", kEncode},
    {"rosproxy.ReleaseTopicReq", "topicName: taskid_and_mapid", "080a", R"({"topicName":"taskid_and_mapid"})", kEncode},
    // Field 1, then 10 to 14; a present empty path is written with length 0.
    {"rosproxy.TopicDataResp",
     R"(topicName: map robotPose { X: 1 } laserScan { laser_pose { Y: 2 } } mapPGM { map: "m" }
        localPath { pose { X: 1 } } globalPath { })",
     "0802 5209 09000000000000f03f 5a0b 1209 110000000000000040 6203 0a016d"
     " 6a0b 0a09 09000000000000f03f 7200",
     R"({"topicName":"map","robotPose":{"X":1},"laserScan":{"laserPose":{"Y":2}},)"
     R"("mapPGM":{"map":"m"},"localPath":{"pose":[{"X":1}]},"globalPath":{}})",
     kEncode},
    {"rosproxy.TopicStatusDataResp",
     R"(topicName: fsm_status score: 0.5 fsmStatus { status: FSM_WORKING }
        taskIdInfo { task_id: "t" map_id: 3 map_id_str: "3" }
        robotInfoLevelZero { power: 80 emergency_stop: true })",
     "0808 11000000000000e03f 1a020802 2208 0a0174 1003 1a0133 2a04 0850 5001",
     R"({"topicName":"fsm_status","score":0.5,"fsmStatus":{"status":"FSM_WORKING"},)"
     R"("taskIdInfo":{"taskId":"t","mapId":3,"mapIdStr":"3"},)"
     R"("robotInfoLevelZero":{"power":80,"emergencyStop":true}})",
     kEncode},
    // One field under number 2; JSON names keep the leading capital.
    {"rosproxy.CurMapResp", R"(MapInfo { map_id: 7 map_id_str: "7" })", "1205 0807 120137",
     R"({"MapInfo":{"mapId":7,"mapIdStr":"7"}})", kEncode},
    {"rosproxy.SetCurMapReq", "MapInfo { map_id: -1 }", "120b 08ffffffffffffffffff01", R"({"MapInfo":{"mapId":-1}})",
     kEncode},
    {"rosproxy.FsmStatusResp", "FsmStatus { status: FSM_IDLE }", "1202 0801", R"({"FsmStatus":{"status":"FSM_IDLE"}})",
     kEncode},
    // The same base station under number 2 in the answer, number 1 in the request.
    {"rosproxy.GetBaseStationResp", "bs { bs_pose { map_id: 1 x: 0.5 } }", "120d 0a0b 0801 11000000000000e03f", nullptr,
     kEncode},
    {"rosproxy.SetBaseStationReq", "bs { bs_pose { map_id: 1 x: 0.5 } }", "0a0d 0a0b 0801 11000000000000e03f", nullptr,
     kEncode},
    {"rosproxy.ReturnBSReq", "tag { tag: DEEP_SELF_CLEAN_FINAL }", "0a020803", nullptr, kEncode},
    {"rosproxy.InitLocationReq", R"(poseRequest { map_id: 1 dims: 1 dims: 2 euler { psi: 0.5 } map_id_str: "1" })",
     "0a22 0801 1210 000000000000f03f 0000000000000040 1a09 19000000000000e03f 220131", nullptr, kEncode},
    {"rosproxy.StartMappingResp", R"(MappingStatus: "ok")", "0a026f6b", R"({"MappingStatus":"ok"})", kEncode},
    {"rosproxy.CompleteMappingReq", R"(slamwork { map_id: 2 map_id_str: "2" })", "0a05 0802 120132", nullptr, kEncode},
    // map_id is an int32 here and a string in OptimizeMapReq.
    {"rosproxy.ContinueMappingReq", R"(map_id: 12 map_id_str: "12")", "080c 12023132",
     R"({"mapId":12,"mapIdStr":"12"})", kEncode},
    {"rosproxy.OptimizeMapReq", R"(map_id: "12")", "0a023132", R"({"mapId":"12"})", kEncode},
    {"rosproxy.TeleControlReq", "linear_speed: 0.5 angular_speed: -2.5", "09000000000000e03f 1100000000000004c0",
     R"({"linearSpeed":0.5,"angularSpeed":-2.5})", kEncode},
    {"rosproxy.PositionScoreResp", "locationScore { score: 0.5 time_stamp: 1700000000000 }",
     "0a10 09000000000000e03f 1080d095ffbc31", R"({"locationScore":{"score":0.5,"timeStamp":"1700000000000"}})",
     kEncode},
    {"rosproxy.CurTaskOpResp",
     R"(taskDesc { id: "t1" task_type: TASK_TYPE_PATROL_CLEANING cron_id: 4 }
        taskIdInfo { task_id: "t1" map_id: 3 })",
     "0a08 0a027431 2014 2804 1206 0a027431 1003",
     R"({"taskDesc":{"id":"t1","taskType":"TASK_TYPE_PATROL_CLEANING","cronId":4},)"
     R"("taskIdInfo":{"taskId":"t1","mapId":3}})",
     kEncode},
    {"rosproxy.TakeElevatorReq",
     R"(takeElevatorInfo { origin_map: 1 target_map: 2 origin_map_str: "a" target_map_str: "b" })",
     "0a0a 0801 1002 1a0161 220162", nullptr, kEncode},
    {"rosproxy.GetLiftConfigResp", R"(id: WANGLONG config { wl_robot_id: "r" wl_appcode: "c" })",
     "0801 1206 0a0172 320163", R"({"id":"WANGLONG","config":{"wlRobotId":"r","wlAppcode":"c"}})", kEncode},
    // An enumeration of another package.
    {"rosproxy.OperationOTAResp", "code: FAIL", "0801", R"({"code":"FAIL"})", kEncode},
    {"rosproxy.OperationOTAResp", "code: SUCCESS", "", "{}", kEncode},
    {"rosproxy.CurTaskOpReq", "", "", "{}", kEncode},
    {"rosproxy.TopicDataReq", "", "", "{}", kEncode},
};

std::unique_ptr<pb::Message> NewMessage(const std::string& full_name) {
  const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

void CheckCase(const GoldenCase& c) {
  std::unique_ptr<pb::Message> from_text = NewMessage(c.type);
  ASSERT_NE(from_text, nullptr) << "type not in the generated pool";
  ASSERT_TRUE(pb::TextFormat::ParseFromString(c.text, from_text.get()));
  const std::string want = HexToBytes(c.hex);

  if (c.canonical) {
    EXPECT_EQ(BytesToHex(SerializeDeterministic(*from_text)), BytesToHex(want));
  }

  std::unique_ptr<pb::Message> from_wire = NewMessage(c.type);
  ASSERT_TRUE(from_wire->ParseFromString(want));
  EXPECT_EQ(from_wire->GetReflection()->GetUnknownFields(*from_wire).field_count(), 0)
      << "bytes carry a number the type does not declare";
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*from_text, *from_wire))
      << "decoded: " << from_wire->ShortDebugString();

  if (c.json != nullptr) {
    std::string json;
    ASSERT_TRUE(pb::util::MessageToJsonString(*from_text, &json).ok());
    EXPECT_EQ(json, c.json);
    std::unique_ptr<pb::Message> from_json = NewMessage(c.type);
    ASSERT_TRUE(pb::util::JsonStringToMessage(c.json, from_json.get()).ok());
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*from_text, *from_json))
        << "from JSON: " << from_json->ShortDebugString();
  }
}

TEST(CloudOtaRosproxyGolden, EncodingsAndJsonMatchTable) {
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " { " + c.text + " }");
    CheckCase(c);
  }
}

// Numbers 2 to 9 of TopicDataResp are free: a record under one of them is
// kept as an undeclared field and written back after the declared ones.
TEST(CloudOtaRosproxyGolden, TopicDataRespKeepsRecordInNumberingGap) {
  rosproxy::TopicDataResp msg;
  ASSERT_TRUE(msg.ParseFromString(HexToBytes("0801 2807 5200")));
  EXPECT_EQ(msg.topicname(), rosproxy::scan_pose);
  EXPECT_TRUE(msg.has_robotpose());
  const pb::UnknownFieldSet& unknown = msg.GetReflection()->GetUnknownFields(msg);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 5);
  EXPECT_EQ(unknown.field(0).varint(), 7u);
  EXPECT_EQ(BytesToHex(SerializeDeterministic(msg)), "080152002807");
}

}  // namespace
