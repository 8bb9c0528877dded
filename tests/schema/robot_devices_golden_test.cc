// Golden wire encodings of the robot device schemas: cleaning components,
// sensor data, the robot snapshot and the base station exchanges.
//
// Each case names a message by its full name, gives its content in text
// format and the exact bytes it must encode to. The expected bytes were worked
// out by hand from the field numbers and types, so a renumbered field, a
// changed type or a renamed value breaks a case here even when everything
// still compiles.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "proto/base_station_cloud.pb.h"
#include "proto/base_station_common.pb.h"
#include "proto/base_station_manager.pb.h"
#include "proto/base_station_mqtt.pb.h"
#include "proto/cleaning_component.pb.h"
#include "proto/robot.pb.h"
#include "proto/sensor_data.pb.h"
#include "tests/schema/golden_encoding.h"
#include "tests/schema/wire_bytes.h"

namespace {

using golden::GoldenCase;
using golden::GoldenEncoding;


// clang-format off
const GoldenCase kCases[] = {
    // ---- cleaning_component ----
    // cmd is a plain int32; a negative duty takes ten bytes.
    {"MotorCommandNegativeDuty", "cleaning_component.MotorCommand",
     "cmd: 3 duty: -1",
     "0803 10ffffffffffffffffff01"},
    // uint32 at its maximum takes five bytes; mode is an enumeration.
    {"LedBaseCommandFull", "cleaning_component.LedBaseCommand",
     "r_g_b_duty: 4294967295 mode: LED_MODE_FLOW interval: 300",
     "08ffffffff0f 1004 18ac02"},
    // Only the components that are set are carried; squeegee_lift is present
    // but empty (field 10, length 0); fields 16..19 take two-byte tags.
    {"CleaningComponentRequestSomeComponents",
     "cleaning_component.CleaningComponentRequest",
     "request_id: 7 plt_cmd: 2 main_swp { cmd: 1 duty: 80 } squeegee_lift { }"
     " station { cmd: 1 } led_cmd { turn_right { mode: LED_MODE_BLINK } }"
     " wheel_cmd { cmd: WheelCmd_PowerOff } dust_collection { duty: 50 }",
     "0807 1002 1a0408011050 5200 7a020801 82010422021003 9201020803"
     " 9a01021032"},
    // station here is field 5 and a ChargingStationResponse; plt_status 0 is
    // not written.
    {"CleaningComponentResponse", "cleaning_component.CleaningComponentResponse",
     "response_id: -2 version { release_version: \"v1.2\" } plt_status: 0"
     " error { err_code: 2 err_msg: \"bump\" } station { is_abutment: true }",
     "08feffffffffffffffff01 12060a0476312e32 2208080212046275 6d70"
     " 2a020801"},
    {"CleanRobotReportAllSet", "cleaning_component.CleanRobotReport",
     "emergency_btn: EmergencyStop work_status { status: 5 }"
     " pause_btn: ReturnBaseStation bumper_status: BumperTrig"
     " wheel_power_status: WheelPowerStatus_PowerOn",
     "0802 12020805 1803 2002 2802"},
    // Every value is the zero of its enumeration and work_status is absent.
    {"CleanRobotReportIdleIsEmpty", "cleaning_component.CleanRobotReport",
     "emergency_btn: EmergencyNone pause_btn: Nothing bumper_status: BumperNone"
     " wheel_power_status: WheelPowerStatus_None",
     ""},
    // A number that WheelCommandEnum does not declare is kept as is.
    {"WheelCommandUndeclaredNumber", "cleaning_component.WheelCommand",
     "cmd: 9",
     "0809"},
    {"SelfCleanCommand", "cleaning_component.SelfCleanCommand",
     "cmd: 2 time: 120",
     "0802 1078"},

    // ---- bottom_internal (proto/sensor_data.proto) ----
    {"BatteryDataFull", "bottom_internal.BatteryData",
     "status: SensorData_Valid remain_ratio: 87 voltage: 25200 current: -1500"
     " charge_circle: 12 temp: 31 charge_status: Charging",
     "0801 1057 18f0c401 20a4f4ffffffffffffff01 280c 301f 3801"},
    // Inplace_Detect_Exist is the zero value and is not written.
    {"InplaceDetectDataMixed", "bottom_internal.InplaceDetectData",
     "main_swp: Inplace_Detect_Exist side_swp: Inplace_Detect_None"
     " filter: Inplace_Detect_Not_Exist right_cover: Inplace_Detect_None",
     "1002 2801 4802"},
    {"InplaceDetectDataAllExistIsEmpty", "bottom_internal.InplaceDetectData",
     "main_swp: Inplace_Detect_Exist side_swp: Inplace_Detect_Exist"
     " roll_mop: Inplace_Detect_Exist squeegee: Inplace_Detect_Exist"
     " filter: Inplace_Detect_Exist dust_box: Inplace_Detect_Exist"
     " top_cover: Inplace_Detect_Exist left_cover: Inplace_Detect_Exist"
     " right_cover: Inplace_Detect_Exist",
     ""},
    // clean_water_can (3) and clean_water_tank (13) are distinct fields of
    // different types; ebd_err is field 12.
    {"SensorDataProtoMixed", "bottom_internal.SensorDataProto",
     "battery { charge_status: NotCharging }"
     " power { status: SensorData_Absence value: -3 }"
     " clean_water_can { value: 40 }"
     " devices_status { fan { status: DevStatus_Err_Overload val: 2 }"
     "                  dust_collect { status: DevStatus_Working } }"
     " ebd_err: BoardStatus_OVER_CURRENT_CHARGE"
     " clean_water_tank { status: SensorData_Invalid upper_limit: 90"
     "                    lower_limit: 10 }",
     "0a023802 120d0803 10fdffffffffffffffff01 1a021028"
     " 5a0a 320408041002 5a020801 6007 6a06 0802 105a 180a"},
    // No board error: field 12 is absent; an empty dust_box is still written.
    {"SensorDataProtoNoBoardError", "bottom_internal.SensorDataProto",
     "ebd_err: BoardStatus_NO_ERR dust_box { }",
     "3a00"},

    // ---- robot ----
    {"RobotInfoEmpty", "robot.RobotInfo", "", ""},
    {"RobotInfoEmptyReportPresent", "robot.RobotInfo",
     "clean_robot_report { }",
     "0a00"},
    {"RobotInfoBothPackages", "robot.RobotInfo",
     "clean_robot_report { bumper_status: BumperResume }"
     " sensor_data { inplace_data { top_cover: Inplace_Detect_Not_Exist } }",
     "0a022001 1204 52023801"},

    // ---- quellmir_base_station_common ----
    {"ResponseHeaderFull", "quellmir_base_station_common.ResponseHeader",
     "msg_id { uuid: \"m1\" } robot_id { uuid: \"r-7\" }"
     " err_code: ENUM_ERROR_UNKNOW err_msg: \"boom\"",
     "0a040a026d31 12050a03722d37 1801 2204626f6f6d"},
    // Success with no text writes only the identifiers.
    {"ResponseHeaderSuccess", "quellmir_base_station_common.ResponseHeader",
     "msg_id { uuid: \"a\" } err_code: ENUM_SUCCESS err_msg: \"\"",
     "0a030a0161"},
    {"DeviceResponseHeader", "quellmir_base_station_common.DeviceResponseHeader",
     "device_id { uuid: \"bs\" } err_code: ENUM_MESSAGE_EMPTY",
     "12040a026273 1804"},

    // ---- quellmir_base_station_cloud ----
    // Device headers, a nested ReadyState, a uint32 above 2^31 and a list of
    // two sensors; the sensor count is a field of its own.
    {"BaseStationInfoReportReqFull",
     "quellmir_base_station_cloud.BaseStationInfoReportReq",
     "req_header { msg_id { uuid: \"q\" } device_id { uuid: \"d\" } }"
     " state_info { ready_state { ntp_state: 1 self_test_state: -1 }"
     "              online_time: 3600 occupy_state: 2"
     "              current_time: 4000000000 }"
     " consumables_state { disinfectant_tables: 5 tap_water: 0 dust_bag: 1 }"
     " abnormal_info { emergency_stop: 1 abnormal_sensor_num: 3"
     "   abnormal_sensor_list { name: \"ir\" data: \"0\" msg: \"low\" }"
     "   abnormal_sensor_list { name: \"us\" } }",
     "0a0a 0a030a0171 12030a0164"
     " 121a 0a0d0801 20ffffffffffffffffff01 10901c 1802 2080d0acf30e"
     " 1a04 0805 1801"
     " 2218 0801 1003 1a0c 0a026972 120130 1a036c6f77 1a04 0a027573"},
    // A header present but empty is still written as field 1 of length 0.
    {"BaseStationInfoReportRspEmptyHeader",
     "quellmir_base_station_cloud.BaseStationInfoReportRsp",
     "rsp_header { err_code: ENUM_SUCCESS err_msg: \"\" } result: 1",
     "0a00 1001"},
    // Doubles are little-endian fixed64; z 0 is not written.
    {"AvailableBaseStationReq",
     "quellmir_base_station_cloud.AvailableBaseStationReq",
     "req_header { robot_id { uuid: \"R\" } } map_id { uuid: \"M\" }"
     " point { x: 1.5 y: -2 z: 0 yaw: 3.25 }",
     "0a05 12030a0152 12030a014d"
     " 1a1b 09000000000000f83f 11000000000000 00c0 21000000000000 0a40"},
    {"AvailableBaseStationRsp",
     "quellmir_base_station_cloud.AvailableBaseStationRsp",
     "rsp_header { msg_id { uuid: \"x\" } }"
     " base_station_info { base_station_id { uuid: \"B1\" } point { z: -0.5 } }",
     "0a05 0a030a0178 1211 0a040a024231 1a09 19000000000000e0bf"},

    // ---- quellmir_base_station_manager ----
    // map_id is a plain string here; pose.Pose and google.protobuf.Timestamp
    // come from other packages.
    {"AllocBaseStationRspFull",
     "quellmir_base_station_manager.AllocBaseStationRsp",
     "rsp_header { err_code: ENUM_DESERIALIZE_DATA_FAILED }"
     " alloc_status: true station_id: \"S9\""
     " station_meta { map_id: \"floor2\" pose { X: 1 Y: 0 yaw: -1 } }"
     " valid_time { seconds: 1700000000 nanos: 500 }",
     "0a021803 1001 1a025339"
     " 221c 0a06666c6f6f7232 1212 09000000000000f03f 19000000000000f0bf"
     " 2a09 0880e2cfaa06 10f403"},
    {"AliveBaseStationReq", "quellmir_base_station_manager.AliveBaseStationReq",
     "req_header { msg_id { uuid: \"k\" } } station_id: \"S9\""
     " already_in_station: true",
     "0a05 0a030a016b 12025339 1801"},
    // valid_time at the epoch is present and differs from an absent one.
    {"AliveBaseStationRspEpochValidTime",
     "quellmir_base_station_manager.AliveBaseStationRsp",
     "alive_status: true valid_time { }",
     "1001 1a00"},
    {"FreeBaseStationRspFalse", "quellmir_base_station_manager.FreeBaseStationRsp",
     "rsp_header { } free_status: false",
     "0a00"},

    // ---- quellmir_base_station_mqtt ----
    // Not ready for ENUM_IN_POSE: both enumerations are zero and not written.
    {"StationCheckRspNotReadyInPose", "quellmir_base_station_mqtt.StationCheckRsp",
     "rsp_header { } robot_check: ENUM_NOT_READY check_type: ENUM_IN_POSE",
     "0a00"},
    {"StationCheckRspReady", "quellmir_base_station_mqtt.StationCheckRsp",
     "robot_check: ENUM_READY check_type: ENUM_WATER_FINISH",
     "1001 1802"},
    {"PositionConfirmRsp", "quellmir_base_station_mqtt.PositionConfirmRsp",
     "rsp_header { err_code: ENUM_SERIALIZE_DATA_FAILED err_msg: \"x\" }"
     " robot_state: ENUM_IN_STATION robot_desire: ENUM_ROBOT_DESIRE_GO_OUT",
     "0a05 1802 220178 1002 1802"},
    {"PrepareDisinfectantReq", "quellmir_base_station_mqtt.PrepareDisinfectantReq",
     "req_header { msg_id { uuid: \"p\" } }"
     " cmd { action_cmd { action: ENUM_ACTION_STRONG"
     "                    supply_type: ENUM_SUPPLY_PREPARE_DISINFECTANT"
     "                    duration: 60 }"
     "       disinfection_tablets_num: 2 water_volume: 500 }",
     "0a05 0a030a0170 120d 0a06 0803 1001 183c 1002 18f403"},
    {"SupplyWaterReq", "quellmir_base_station_mqtt.SupplyWaterReq",
     "cmd { action_cmd { action: ENUM_ACTION_STOP"
     "                   supply_type: ENUM_SUPPLY_WATER_NO_LIMIT }"
     "      water_volume: 1000 water_type: ENUM_PURE_WATER }",
     "120b 0a04 0804 100a 10e807 1802"},
    {"SupplyMaterialReqNegativeDuration",
     "quellmir_base_station_mqtt.SupplyMaterialReq",
     "cmd { supply_type: ENUM_SUPPLY_COLLECT_DUST duration: -5 }",
     "120d 1007 18fbffffffffffffffff01"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(RobotDevices, GoldenEncoding, ::testing::ValuesIn(kCases), golden::GoldenCaseName);

}  // namespace
