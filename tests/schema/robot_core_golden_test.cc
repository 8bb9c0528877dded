// Golden wire encodings of the robot core schemas: pose, task center, inner
// task center, lift system, data center and monitor, plus the value tables of
// the enumerations that no message field uses.
//
// Each expected byte string was worked out by hand from the field numbers,
// wire types and values; a mismatch means the schema (or the runtime) puts
// different bytes on the wire than peers expect.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "proto/bottom_interact_center.pb.h"
#include "proto/data_center.pb.h"
#include "proto/execute_engine.pb.h"
#include "proto/inner_task_center.pb.h"
#include "proto/lift_system.pb.h"
#include "proto/monitor.pb.h"
#include "proto/pose.pb.h"
#include "proto/robot_common.pb.h"
#include "proto/task_center.pb.h"
#include "tests/schema/golden_encoding.h"
#include "tests/schema/wire_bytes.h"

namespace {

using golden::GoldenCase;
using golden::GoldenEncoding;

using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;

const GoldenCase kWireCases[] = {
    // ---- pose.Pose: X, Y upper case, yaw lower case; all doubles.
    {"PoseAllFields", "pose.Pose", "X: 1.5 Y: -2 yaw: 0.25",
     "09 000000000000f83f  11 00000000000000c0  19 000000000000d03f", nullptr, nullptr},
    {"PoseOriginIsEmpty", "pose.Pose", "X: 0 Y: 0 yaw: 0", "", nullptr, nullptr},
    {"PoseYawOnlyIsField3Fixed64", "pose.Pose", "yaw: 1", "19 000000000000f03f", nullptr, nullptr},

    // ---- task_center (proto/task_center.proto)
    // Declared out of number order (13 between 7 and 8, 14 last); the wire is
    // in number order. vacuum holds CLEAN_TYPE_OFF (0) and is not written.
    {"ActionZoneEveryKind", "task_center.ActionZone",
     R"(map_id: 7
        action_data {
          num_of_points: 1
          action_pts { x: 1 work_mode: WORK_MODE_NORMAL_CLEAN edgeflg: 1 }
        }
        zone { X: 1 } zone { Y: 2 }
        sweep: CLEAN_TYPE_STRONG vacuum: CLEAN_TYPE_OFF mop: CLEAN_TYPE_SOFT
        self_clean_in_clean_start: true dynamic_nav: true
        name: "z" rectangle_hash: "h" disinfectant_mgL: 300
        HAIC_level: HAICLevel_semi_polluted map_id_str: "m" edgeflg: -1)",
     "08 07"
     "12 11  08 01  12 0d 11 000000000000f03f 30 01 40 01"
     "1a 09 09 000000000000f03f"
     "1a 09 11 0000000000000040"
     "20 03  30 01  38 01  42 01 7a  4a 01 68  50 ac 02  58 02  62 01 6d"
     "68 01  70 ffffffffffffffffff 01", nullptr,
     // Same content with dynamic_nav (13) sent in declaration position and
     // vacuum written explicitly as zero: decodes to the same message.
     "08 07"
     "12 11  08 01  12 0d 11 000000000000f03f 30 01 40 01"
     "1a 09 09 000000000000f03f"
     "1a 09 11 0000000000000040"
     "20 03  28 00  30 01  38 01  68 01  42 01 7a  4a 01 68  50 ac 02  58 02"
     "62 01 6d  70 ffffffffffffffffff 01"},
    // int32 -5 takes ten varint bytes; dims is packed.
    {"PoseRequestPackedDims", "task_center.PoseRequest",
     R"(map_id: -5 dims: 1 dims: 2 euler { phi: 0.5 psi: -1 } map_id_str: "F1")",
     "08 fbffffffffffffffff 01"
     "12 10 000000000000f03f 0000000000000040"
     "1a 12 09 000000000000e03f 19 000000000000f0bf"
     "22 02 46 31", nullptr,
     // dims unpacked, one record per element.
     "08 fbffffffffffffffff 01"
     "11 000000000000f03f 11 0000000000000040"
     "1a 12 09 000000000000e03f 19 000000000000f0bf"
     "22 02 46 31"},
    {"FsmStatusLiftStates", "task_center.FsmStatus", "status: FSM_LIFT sub_status: FSM_TAKE_LIFT", "08 08  10 99 03", nullptr, nullptr},
    {"FsmStatusDoubleNSpelling", "task_center.FsmStatus", "status: FSM_STATION sub_status: FSM_SUB_STATUS_RETURNNING",
     "08 07  10 ac 02", nullptr, nullptr},
    // 250 lies in a gap of EnumFsmSubStatus: kept and written back as is.
    {"FsmStatusUndeclaredSubStatusKept", "task_center.FsmStatus", "sub_status: 250", "10 fa 01", nullptr, nullptr},
    {"TaskDescWithStationSubTask", "task_center.TaskDesc",
     R"(id: "t1" name: "n" action_zone { map_id: 1 }
        task_type: TASK_TYPE_PATROL_CLEANING cron_id: 9
        sub_task {
          uuid: "u" type: SubTaskDescTypeStation
          station_desc { clean_time_sec: 60 disinfectant: 1.5
                         tag: DEEP_SELF_CLEAN_FINAL }
        })",
     "0a 02 74 31  12 01 6e  1a 02 08 01  20 14  28 09"
     "32 10 0a 01 75  10 01  22 09 08 3c 15 0000c03f 18 03", nullptr, nullptr},
    // TASK_TYPE_CRON is the zero value: a real choice that is not written.
    {"TaskDescCronTypeNotWritten", "task_center.TaskDesc", R"(id: "c" task_type: TASK_TYPE_CRON)", "0a 01 63", nullptr, nullptr},
    {"SupplyTagMessageSupplyAllIsEmpty", "task_center.SupplyTagMessage", "tag: SUPPLY_ALL", "", nullptr, nullptr},
    {"SupplyTagMessageDeepSelfCleanInsert", "task_center.SupplyTagMessage", "tag: DEEP_SELF_CLEAN_INSERT", "08 02", nullptr, nullptr},
    // time_stamp is uint64: the maximum takes ten varint bytes.
    {"LocationScoreUint64Max", "task_center.LocationScore", "score: 0.75 time_stamp: 18446744073709551615",
     "09 000000000000e83f  10 ffffffffffffffffff 01", nullptr, nullptr},
    {"TaskListResponseOnePage", "task_center.TaskListResponse",
     R"(task_list { task_id: "a" task_status: TASK_PENDING complete_rate: 100
                    commit_time: 1700000000 committer: "bob" }
        total: 1 has_more: true)",
     "0a 12 0a 01 61  10 02  18 64  20 80 e2 cf aa 06  3a 03 62 6f 62"
     "10 01  18 01", nullptr, nullptr},
    // in_charge is int32, current a signed int32 (negative: ten bytes).
    {"RobotInfoLevelZeroReadings", "task_center.RobotInfoLevelZero",
     "power: 80 in_charge: 1 voltage: 24000 current: -3 charge_circle: 2 "
     "emergency_stop: true bumper_trig: false",
     "08 50  30 01  38 c0 bb 01  40 fdffffffffffffffff 01  48 02  50 01", nullptr, nullptr},
    {"EmcRequestModuleField", "task_center.EmcRequest", "action: EMC_ACTION_CLOSE module: EMC_MODULE_CHARGING",
     "08 02  10 02", nullptr, nullptr},
    {"TakeElevatorInfoIntAndStringMaps", "task_center.TakeElevatorInfo",
     R"(origin_map: 1 target_map: 2 origin_map_str: "a" target_map_str: "b")", "08 01  10 02  1a 01 61  22 01 62", nullptr, nullptr},

    // ---- task_center (proto/inner_task_center.proto)
    {"ElevatorPointSetFirstAndLast", "task_center.ElevatorPointSet",
     "ori_map_wait_lift_point { x: 1 } tar_map_wait_lift_point { yaw: -1 }",
     "0a 09 09 000000000000f03f  22 09 19 000000000000f0bf", nullptr, nullptr},
    // A present but empty sub-message is written with length zero.
    {"InnerNavigationPointEmptyPointPresent", "task_center.InnerNavigationPoint",
     R"(station_type: INNER_STATION_TYPE_EG point {} map_path: "/m")", "08 03  12 00  1a 02 2f 6d", nullptr, nullptr},

    // ---- lift_system (proto/lift_system.proto)
    {"GetLiftInfoRespWithPointSet", "lift_system.GetLiftInfoResp",
     R"(status_code: LACK_FLOOR_INFOMATION
        point_set { ori_map_take_lift_point { y: 2 } }
        lift_device_id: "L1")",
     "08 06  12 0b 12 09 11 0000000000000040  1a 02 4c 31", nullptr, nullptr},
    {"GetLiftSystemIdRespWanglong", "lift_system.GetLiftSystemIdResp",
     R"(id: WANGLONG config { wl_robot_id: "r" wl_appcode: "c" })", "08 01  12 06 0a 01 72 32 01 63", nullptr, nullptr},
    // timestamp is int64.
    {"WanglongConfigNegativeTimestamp", "lift_system.WanglongConfig",
     R"(timestamp: -2 project_id: "p" appid: "a" appcode: "b")",
     "08 feffffffffffffffff 01  12 01 70  42 01 61  4a 01 62", nullptr, nullptr},
    // status_code SUCCESS is the zero value and is not written.
    {"QueryMapSwitchingModeRespGuard", "lift_system.QueryMapSwitchingModeResp",
     R"(status_code: SUCCESS mode: MODE_GUARD id: "g"
        pose_set { target_map_end_pose { X: -1 } })",
     "10 02  1a 01 67  22 0b 22 09 09 000000000000f0bf", nullptr, nullptr},
    {"OperateDoorRespSuccessIsEmpty", "lift_system.OperateDoorResp", "status_code: SUCCESS", "", nullptr, nullptr},
    {"OperateEntranceGuardRespNodeError", "lift_system.OperateEntranceGuardResp", "status_code: LIFT_NODE_ERROR",
     "08 02", nullptr, nullptr},
    {"OperateDoorReqFalseNotWritten", "lift_system.OperateDoorReq",
     R"(robot_in_lift: true lift_device_id: "d" open_door: false
        open_door_time: 15)",
     "08 01  12 01 64  20 0f", nullptr, nullptr},
    // Three poses (3, 4, 5); the middle one is left out here.
    {"GetEntranceGuardInfoRespPoses", "lift_system.GetEntranceGuardInfoResp",
     R"(status_code: ORDER_IN_QUEUE guard_id: "G"
        origin_map_begin_pose { X: 1 } target_map_begin_pose { yaw: 0.5 })",
     "08 01  12 01 47  1a 09 09 000000000000f03f  2a 09 19 000000000000e03f", nullptr, nullptr},
    {"GetLiftDeviceStatusRespNegativeFloor", "lift_system.GetLiftDeviceStatusResp",
     "status_code: LIFT_SYSTEM_ERROR current_floor: -2 "
     "lift_door_status: OPEN_OVER",
     "08 03  10 feffffffffffffffff 01  18 05", nullptr, nullptr},
    {"GetLiftStatusRespArrived", "lift_system.GetLiftStatusResp",
     R"(lift_device_id: "x" lift_status: ARRIVE_TARGET_FLOOR)", "12 01 78  18 03", nullptr, nullptr},
    {"OperateEntranceGuardReqOpen", "lift_system.OperateEntranceGuardReq",
     R"(guard_id: "e" open: true duration_time_sec: 30)", "0a 01 65  10 01  18 1e", nullptr, nullptr},

    // ---- data_center (proto/data_center.proto)
    // map_id and map_id_str are fields 1 and 4 in BsPose.
    {"BsPoseAllFields", "data_center.BsPose", R"(map_id: 2 x: 1 y: -2 map_id_str: "B")",
     "08 02  11 000000000000f03f  19 00000000000000c0  22 01 42", nullptr, nullptr},
    {"BaseStationInfoTwoPoses", "data_center.BaseStationInfo", R"(bs_pose { map_id: 1 } bs_pose { map_id_str: "s" })",
     "0a 02 08 01  0a 03 22 01 73", nullptr, nullptr},
    {"RobotInfoRespJobFigures", "data_center.RobotInfoResp",
     "job_info { work_hours: 1 completed_tasks: 200 clean_areas: 3 }", "0a 07 08 01 10 c8 01 18 03", nullptr, nullptr},
    {"RobotInfoRespEmptyJobPresent", "data_center.RobotInfoResp", "job_info {}", "0a 00", nullptr, nullptr},
    {"MapInfoUtf8Name", "data_center.MapInfo", "map_id: 3 map_id_str: \"\xe4\xb8\x89\"", "08 03  12 03 e4 b8 89", nullptr, nullptr},

    // ---- monitor (proto/monitor.proto)
    {"RestartNodeReqRobotBase", "monitor.RestartNodeReq", "node_id: NODE_ID_ROBOT_BASE", "08 01", nullptr, nullptr},
    {"CheckNodeExistReqIgnoreIsEmpty", "monitor.CheckNodeExistReq", "node_id: NODE_ID_IGNORE", "", nullptr, nullptr},
    {"CheckNodeExistRspTrue", "monitor.CheckNodeExistRsp", "is_exist: true", "08 01", nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(RobotCore, GoldenEncoding, ::testing::ValuesIn(kWireCases), golden::GoldenCaseName);

// Enumerations that no message field carries cannot be pinned through a
// message encoding; their name and number tables are what peers depend on.
struct EnumCase {
  const char* enum_type;  // full name
  int number;
  const char* name;  // empty: the number has no name
};

const EnumCase kEnumCases[] = {
    {"robot_common.RobotCmd", 30002, "CMD_OTA_FINISH"},
    {"robot_common.RobotCmd", 202, "CMD_MOP_REPLACE"},
    {"robot_common.RobotCmd", 1007, "CMD_QUERY_ROBOT_LEVEL_ZERO"},
    {"robot_common.RobotModelID", 1001, "MODEL_CANCEL_PATROL_CLEAN"},
    {"robot_common.RobotModelID", 11, ""},
    {"robot_common.ErrCode", 0, "SUCCESS"},
    {"robot_common.ErrCode", 20004, "ROBOT_IN_BUMPER_TRIG"},
    {"robot_common.ErrCode", 30001, ""},
    {"robot_common.ErrCode", 30002, ""},
    {"robot_common.ErrCode", 30003, "UNDEFINED_BASESTATION"},
    {"robot_common.ErrCode", 40001, "OTA_NOT_READY"},
    {"robot_common.RobotEventId", 10014, "LOCATION_LOST"},
    {"robot_common.RobotEventId", 10015, ""},
    {"robot_common.RobotEventId", 10016, "EMERGENCY_STOP_PRESSED"},
    {"robot_common.RobotEventId", 50011, "PERSON_AROUND_DETECT"},
    {"robot_common.RobotEventSource", 0, "TASK_CENTER_SOURCE"},
    {"robot_common.RobotEventSource", 2, "ROBOT_SELF"},
    {"common_pack.BottomCmd", 0, "CMD_PROCTER"},
    {"common_pack.BottomCmd", 1, "CMD_MOP_REPLACE"},
    {"common_pack.BottomCmd", 5, "CMD_DISTRIBUTE_PLTCMD"},
    {"common_pack.BottomCenterRetCode", 1000, "STATUS_INNER_FAIL"},
    {"common_pack.BottomCenterRetCode", 999, ""},
    {"execute_engine.NavigationRunMode", 1, "NAVIGATION_WORK_MOVE"},
    {"lift_system.LiftControlCmd", 6, "CMD_GET_DEVICE_STATUS"},
    {"lift_system.LiftControlCmd", 7, ""},
    {"lift_system.LiftControlCmd", 100, "CMD_QUERY_MAP_SWITCHING_MODE"},
    {"lift_system.LiftControlCmd", 10001, "CMD_GET_LIFT_SYSTEM_ID"},
    {"task_center.EnumTaskType", 20, "TASK_TYPE_PATROL_CLEANING"},
    {"task_center.EnumTaskType", 4, ""},
};

TEST(RobotCoreEnumTables, NamesAndNumbersMatchBothWays) {
  for (const EnumCase& c : kEnumCases) {
    SCOPED_TRACE(std::string(c.enum_type) + " " + std::to_string(c.number));
    const EnumDescriptor* e = DescriptorPool::generated_pool()->FindEnumTypeByName(c.enum_type);
    ASSERT_NE(e, nullptr);
    const auto* by_number = e->FindValueByNumber(c.number);
    if (c.name[0] == '\0') {
      EXPECT_EQ(by_number, nullptr) << "unexpected name " << by_number->name();
      continue;
    }
    ASSERT_NE(by_number, nullptr);
    EXPECT_EQ(by_number->name(), c.name);
    const auto* by_name = e->FindValueByName(c.name);
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->number(), c.number);
  }
}

// Value names are scoped to the package: the same short name in two packages
// gives two distinct full names with their own numbers.
TEST(RobotCoreEnumTables, SameValueNameInTwoPackagesStaysDistinct) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  const auto* robot = pool->FindEnumValueByName("robot_common.CMD_MOP_REPLACE");
  const auto* bottom = pool->FindEnumValueByName("common_pack.CMD_MOP_REPLACE");
  ASSERT_NE(robot, nullptr);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(robot->number(), 202);
  EXPECT_EQ(bottom->number(), 1);
  EXPECT_EQ(robot->type()->full_name(), "robot_common.RobotCmd");
  EXPECT_EQ(bottom->type()->full_name(), "common_pack.BottomCmd");

  const auto* lift_ok = pool->FindEnumValueByName("lift_system.SUCCESS");
  const auto* err_ok = pool->FindEnumValueByName("robot_common.SUCCESS");
  ASSERT_NE(lift_ok, nullptr);
  ASSERT_NE(err_ok, nullptr);
  EXPECT_EQ(lift_ok->type()->full_name(), "lift_system.StatusCode");
  EXPECT_EQ(err_ok->type()->full_name(), "robot_common.ErrCode");
}

}  // namespace
