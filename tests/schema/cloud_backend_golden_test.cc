// Golden wire encodings of the cloud back-end and robot remote-access schemas:
// object metadata, cron tasks, actions, coverage planning, task records, the
// PTY service, the robot tunnel registry, ping, record and file upload.
//
// Each case names a message by its full name, gives its content in text
// format and the exact bytes it must encode to. The expected bytes were worked
// out by hand from the field numbers and types, so a renumbered field, a
// changed type or a renamed value breaks a case here even when everything
// still compiles. Where a case also gives a JSON form, the message must print
// to exactly that JSON (64-bit integers as quoted decimals, bytes as base64,
// field names in their default JSON spelling) and parse back from it.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "cloud/action_backend.pb.h"
#include "cloud/coverageplanninng.pb.h"
#include "cloud/cron_service.pb.h"
#include "cloud/meta_backend.pb.h"
#include "cloud/robot_api_server.pb.h"
#include "cloud/robot_ping.pb.h"
#include "cloud/robot_pty.pb.h"
#include "cloud/robot_record.pb.h"
#include "cloud/robot_tunnel.pb.h"
#include "cloud/robot_upload_data.pb.h"
#include "cloud/task_manage.pb.h"
#include "proto/task_center.pb.h"
#include "tests/schema/golden_encoding.h"
#include "tests/schema/wire_bytes.h"

namespace {

using golden::HexToBytes;
using golden::GoldenCase;
using golden::GoldenEncoding;
using golden::NewMessage;

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;

// clang-format off
const GoldenCase kCases[] = {
    // ---- meta_backend ----
    // Every field set: identifiers are bytes, collectTime a Timestamp,
    // contentLength an int64 (300 takes two bytes), type and state enums.
    {"MetadataAllFields", "meta_backend.Metadata",
     "description: \"d\" robotId: \"\\001\\002\" metaId: \"m\""
     " collectTime { seconds: 1 nanos: 2 } etag: \"e\" contentLength: 300"
     " type: MODEL state: READY s3Endpoint: \"h\" s3ObjKey: \"k\""
     " s3Bucket: \"b\" expandFields: \"x\" metaPath: \"p\"",
     "0a0164 12020102 1a016d 220408011002 2a0165 30ac02 3802 4002"
     " 4a0168 52016b 5a0162 620178 6a0170",
     "{\"description\":\"d\",\"robotId\":\"AQI=\",\"metaId\":\"bQ==\","
     "\"collectTime\":\"1970-01-01T00:00:01.000000002Z\",\"etag\":\"e\","
     "\"contentLength\":\"300\",\"type\":\"MODEL\",\"state\":\"READY\","
     "\"s3Endpoint\":\"h\",\"s3ObjKey\":\"k\",\"s3Bucket\":\"b\","
     "\"expandFields\":\"eA==\",\"metaPath\":\"p\"}"},
    // The zero values ROSBAG and INIT are real outcomes and are not written.
    {"MetadataZeroEnumsNotWritten", "meta_backend.Metadata",
     "type: ROSBAG state: INIT s3ObjKey: \"k\"",
     "52016b",
     "{\"s3ObjKey\":\"k\"}"},
    // The map entry: key is field 1, the S3Token value field 2.
    {"ListS3ServersOneEntry", "meta_backend.ListS3ServersResponse",
     "s3Servers { key: \"a\" value { ak: \"k\" sk: \"s\" endpoint: \"e\""
     " bucket: \"b\" } }",
     "0a11 0a0161 120c 0a016b 120173 1a0165 220162",
     "{\"s3Servers\":{\"a\":{\"ak\":\"k\",\"sk\":\"s\",\"endpoint\":\"e\","
     "\"bucket\":\"b\"}}}"},
    // A present but empty token is written with length 0; a negative int64
    // takes ten bytes and is a quoted decimal in JSON.
    {"GetObjResponseEmptyTokenNegativeLength", "meta_backend.GetObjResponse",
     "s3Token { } objKey: \"o\" contentLength: -2 state: DELETED"
     " hostname: \"h\"",
     "0a00 12016f 18feffffffffffffffff01 2003 2a0168",
     "{\"s3Token\":{},\"objKey\":\"o\",\"contentLength\":\"-2\","
     "\"state\":\"DELETED\",\"hostname\":\"h\"}"},
    // limitNum and sinceTime are int32: negative values sign-extend to ten
    // bytes.
    {"ListObjRequestInt32Fields", "meta_backend.ListObjRequest",
     "robotId: \"r\" description: \"d\" s3Endpoint: \"e\" s3Bucket: \"b\""
     " limitNum: -1 sinceTime: -150",
     "0a0172 120164 1a0165 220162 28ffffffffffffffffff01"
     " 30eafeffffffffffffff01",
     nullptr},
    {"ListObjResponseRepeatedContents", "meta_backend.ListObjResponse",
     "contents { type: OTHER } contents { }",
     "0a023803 0a00",
     nullptr},
    {"FinishUplodRequest", "meta_backend.FinishUplodRequest",
     "meta { state: UPLOADING }",
     "0a024001",
     nullptr},
    {"UpdateStateRequest", "meta_backend.UpdateStateRequest",
     "metaId: \"\\377\" state: DELETED",
     "0a01ff 1003",
     "{\"metaId\":\"/w==\",\"state\":\"DELETED\"}"},

    // ---- crond_service ----
    // Number 4 is skipped: Desc is 5 (tag 2a), Zone 6, UserID 7, RobotID 8.
    // CrondCreateTime is an int64 (2^35 takes six bytes).
    {"CreateCronTaskReqSkipsFour", "crond_service.CreateCronTaskReq",
     "Name: \"n\" CrondCreateTime: 34359738368 Cron: \"* * * * *\""
     " Desc: \"d\" Zone: \"z\" UserID: 7 RobotID: \"r\"",
     "0a016e 10808080808001 1a092a202a202a202a202a 2a0164 32017a 3807"
     " 420172",
     "{\"Name\":\"n\",\"CrondCreateTime\":\"34359738368\","
     "\"Cron\":\"* * * * *\",\"Desc\":\"d\",\"Zone\":\"z\",\"UserID\":7,"
     "\"RobotID\":\"r\"}"},
    // Here RobotID is number 7 and there is no UserID.
    {"UpdateCronTaskReqRobotIdSeven", "crond_service.UpdateCronTaskReq",
     "CronID: 1 Name: \"n\" Cron: \"c\" Desc: \"d\" Zone: \"z\" RobotID: \"r\"",
     "0801 12016e 1a0163 2a0164 32017a 3a0172",
     nullptr},
    // Only the numbers 5, 6 and 8.
    {"CreateRepeatTestReqStartsAtFive", "crond_service.CreateRepeatTestReq",
     "Desc: \"d\" Zone: \"z\" RobotID: \"r\"",
     "2a0164 32017a 420172",
     "{\"Desc\":\"d\",\"Zone\":\"z\",\"RobotID\":\"r\"}"},
    // Asc is an int32, not a bool.
    {"ReadCronTasksReqNegativeAsc", "crond_service.ReadCronTasksReq",
     "Page: 2 PageSize: 20 OrderField: \"id\" Asc: -1",
     "0802 1014 1a026964 20ffffffffffffffffff01",
     "{\"Page\":2,\"PageSize\":20,\"OrderField\":\"id\",\"Asc\":-1}"},
    // Total is an int64; in CronTaskBaseInfo the creation time is number 3
    // and RobotID number 5.
    {"ReadCronTasksRespWithBaseInfo", "crond_service.ReadCronTasksResp",
     "Total: 5000000000 BaseInfo { CronID: 1 Name: \"n\" CrondCreateTime: 2"
     " UserID: 3 RobotID: \"r\" Cron: \"c\" }",
     "0880e497d012 120f 0801 12016e 1802 2003 2a0172 320163",
     "{\"Total\":\"5000000000\",\"BaseInfo\":[{\"CronID\":1,\"Name\":\"n\","
     "\"CrondCreateTime\":\"2\",\"UserID\":3,\"RobotID\":\"r\","
     "\"Cron\":\"c\"}]}"},
    // CronCreateTime (no "d") is number 2 of the detail response.
    {"ReadCronTaskDetailResp", "crond_service.ReadCronTaskDetailResp",
     "Name: \"n\" CronCreateTime: 1 Cron: \"c\" Desc: \"d\" Zone: \"z\""
     " UserID: 4 RobotID: \"r\"",
     "0a016e 1001 1a0163 2a0164 32017a 3804 420172",
     "{\"Name\":\"n\",\"CronCreateTime\":\"1\",\"Cron\":\"c\",\"Desc\":\"d\","
     "\"Zone\":\"z\",\"UserID\":4,\"RobotID\":\"r\"}"},
    {"DelRepeatTestReq", "crond_service.DelRepeatTestReq",
     "RobotID: \"r\"",
     "0a0172",
     nullptr},

    // ---- action_backend ----
    // task_center.TaskDesc shared from the robot side: id 1, name 2,
    // cron_id 5.
    {"DoTaskReqSharedTaskDesc", "action_backend.DoTaskReq",
     "task_desc { id: \"t\" name: \"n\" cron_id: 9 } robot_id: \"r\"",
     "0a08 0a0174 12016e 2809 120172",
     "{\"taskDesc\":{\"id\":\"t\",\"name\":\"n\",\"cronId\":9},"
     "\"robotId\":\"r\"}"},
    {"SimpleTaskDescResp", "action_backend.SimpleTaskDescResp",
     "task_desc { } robot_id: \"r\"",
     "0a00 120172",
     nullptr},
    // g_id is number 3 here ...
    {"DoActionReqGidThree", "action_backend.DoActionReq",
     "action_type: 3 action_param: \"p\" g_id: \"g\"",
     "0803 120170 1a0167",
     "{\"actionType\":3,\"actionParam\":\"p\",\"gId\":\"g\"}"},
    // ... and number 2 here.
    {"GetDataReqGidTwo", "action_backend.GetDataReq",
     "data_type: 4 g_id: \"g\" param: \"p\"",
     "0804 120167 1a0170",
     "{\"dataType\":4,\"gId\":\"g\",\"param\":\"p\"}"},
    {"GetDataRespNegativeCode", "action_backend.GetDataResp",
     "code: -5 msg: \"m\"",
     "08fbffffffffffffffff01 12016d",
     nullptr},

    // ---- coverageplanning ----
    // Doubles are eight little-endian bytes (wire type 1); z = 0 of the
    // origin is not written.
    {"CovMapAllFields", "coverageplanning.CovMap",
     "image_data: \"\\000\\377\" resolution: 0.5 origin { x: 1 y: -2 }"
     " negate: 1 occupied_thresh: 0.75 free_thresh: 0.25",
     "0a0200ff 11000000000000e03f"
     " 1a12 09000000000000f03f 1100000000000000c0"
     " 2001 29000000000000e83f 31000000000000d03f",
     "{\"imageData\":\"AP8=\",\"resolution\":0.5,\"origin\":{\"x\":1,\"y\":-2},"
     "\"negate\":1,\"occupiedThresh\":0.75,\"freeThresh\":0.25}"},
    {"CovPathRequestNested", "coverageplanning.CovPathRequest",
     "map { resolution: 0.5 }"
     " polygonVec { polygon { polygonId: 1 vertex { x: 1 } vertex { }"
     " polygonIdStr: \"p1\" } }"
     " length: 2 width: 1 overlappingWidth: 0.5 marginWidth: 0.25",
     "0a09 11000000000000e03f"
     " 1215 0a13 0801 1209 09000000000000f03f 1200 1a027031"
     " 190000000000000040 21000000000000f03f 29000000000000e03f"
     " 31000000000000d03f",
     "{\"map\":{\"resolution\":0.5},\"polygonVec\":{\"polygon\":[{"
     "\"polygonId\":1,\"vertex\":[{\"x\":1},{}],\"polygonIdStr\":\"p1\"}]},"
     "\"length\":2,\"width\":1,\"overlappingWidth\":0.5,\"marginWidth\":0.25}"},
    {"CovPathVecWithPose", "coverageplanning.CovPathVec",
     "covPath { polygonId: 2 pose { theta: -2 edgeFlg: 1 }"
     " polygonIdStr: \"a\" }",
     "0a12 0802 120b 2100000000000000c0 2801 1a0161",
     "{\"covPath\":[{\"polygonId\":2,\"pose\":[{\"theta\":-2,\"edgeFlg\":1}],"
     "\"polygonIdStr\":\"a\"}]}"},

    // ---- task_manage ----
    // No oneof: all three sub-messages ride together. BsRecordData carries
    // the shared task_center.SupplyTag; its costs and times are int64.
    {"TaskDataManageReqAllParts", "task_manage.TaskDataManageReq",
     "Cmd: CMD_UPLOAD_BS_RECORD"
     " BsRecordData { BsId: \"b\" Tag: DEEP_SELF_CLEAN_FINAL Status: 2"
     " FailMsg: \"f\" StartAt: 1 EndAt: 2 WaterCost: 300 PowerCost: -3 }"
     " TaskDesc { id: \"t\" }"
     " UpdateRecordStatusReq { RecordId: \"r\""
     " RecordStatus: TaskRecordStatusCFail }",
     "0803"
     " 121c 0a0162 1003 1802 220166 2801 3002 38ac02"
     " 40fdffffffffffffffff01"
     " 1a03 0a0174"
     " 2205 0a0172 1005",
     "{\"Cmd\":\"CMD_UPLOAD_BS_RECORD\",\"BsRecordData\":{\"BsId\":\"b\","
     "\"Tag\":\"DEEP_SELF_CLEAN_FINAL\",\"Status\":2,\"FailMsg\":\"f\","
     "\"StartAt\":\"1\",\"EndAt\":\"2\",\"WaterCost\":\"300\","
     "\"PowerCost\":\"-3\"},\"TaskDesc\":{\"id\":\"t\"},"
     "\"UpdateRecordStatusReq\":{\"RecordId\":\"r\","
     "\"RecordStatus\":\"TaskRecordStatusCFail\"}}"},
    // TaskRecordStatusWait is 0 and is not written.
    {"UpdateRecordStatusReqWaitNotWritten", "task_manage.UpdateRecordStatusReq",
     "RecordId: \"x\" RecordStatus: TaskRecordStatusWait",
     "0a0178",
     nullptr},
    {"SyncCronTaskReqIsEmpty", "task_manage.SyncCronTaskReq", "", "", "{}"},

    // ---- robot_pty ----
    {"PtyMsgWinch", "robot_pty.PtyMsg",
     "type: WINCH win { rows: 24 cols: 80 }",
     "0806 2a04 0818 1050",
     "{\"type\":\"WINCH\",\"win\":{\"rows\":24,\"cols\":80}}"},
    // A oneof member is written even at its zero value (error = SUCCESS).
    {"PtyMsgErrorSuccessIsWritten", "robot_pty.PtyMsg",
     "type: ATTACH_RESPONSE error: SUCCESS",
     "0802 1000",
     "{\"type\":\"ATTACH_RESPONSE\",\"error\":\"SUCCESS\"}"},
    // Empty data is still written; type ERROR (0) is not.
    {"PtyMsgEmptyDataIsWritten", "robot_pty.PtyMsg",
     "type: ERROR data: \"\"",
     "2200",
     "{\"data\":\"\"}"},
    {"PtyMsgData", "robot_pty.PtyMsg",
     "type: DATA data: \"ls\\n\"",
     "0805 2203 6c730a",
     "{\"type\":\"DATA\",\"data\":\"bHMK\"}"},
    {"PtyMsgSessionId", "robot_pty.PtyMsg",
     "type: CLOSE sessionid: \"s\"",
     "0803 1a0173",
     "{\"type\":\"CLOSE\",\"sessionid\":\"cw==\"}"},
    // The enumeration is open: an undeclared number is kept as it is.
    {"PtyMsgUndeclaredType", "robot_pty.PtyMsg",
     "type: 17",
     "0811",
     nullptr},
    // rows is a uint32: its maximum takes five bytes.
    {"CreateSessionsRequestEnvAndWin", "robot_pty.CreateSessionsRequest",
     "envs { key: \"TERM\" value: \"xterm\" } win { rows: 4294967295 cols: 1 }",
     "0a0d 0a045445524d 1205787465726d 1208 08ffffffff0f 1001",
     "{\"envs\":{\"TERM\":\"xterm\"},\"win\":{\"rows\":4294967295,\"cols\":1}}"},
    // result SUCCESS is not written.
    {"CreateSessionsResponseSuccess", "robot_pty.CreateSessionsResponse",
     "result: SUCCESS sessionid: \"s\"",
     "120173",
     nullptr},
    {"CloseSessionResponseFail", "robot_pty.CloseSessionResponse",
     "result: FAIL",
     "0801",
     "{\"result\":\"FAIL\"}"},
    {"SessionWithCreateTime", "robot_pty.Session",
     "sessionid: \"\\001\" create_time { seconds: 1600000000 nanos: 5 }",
     "0a0101 1208 0880a0f8fa05 1005",
     "{\"sessionid\":\"AQ==\","
     "\"createTime\":\"2020-09-13T12:26:40.000000005Z\"}"},
    {"ListSessionsResponse", "robot_pty.ListSessionsResponse",
     "activeSessions { sessionid: \"a\" } activeSessions { }",
     "0a03 0a0161 0a00",
     "{\"activeSessions\":[{\"sessionid\":\"YQ==\"},{}]}"},

    // ---- robot_tunnel ----
    {"GetRobotsStatusRequest", "robot_tunnel.GetRobotsStatusRequest",
     "robot_keys: \"a\" robot_keys: \"b\"",
     "0a0161 0a0162",
     "{\"robotKeys\":[\"a\",\"b\"]}"},
    {"GetRobotsStatusResponse", "robot_tunnel.GetRobotsStatusResponse",
     "active_robot_keys: \"a\"",
     "0a0161",
     "{\"activeRobotKeys\":[\"a\"]}"},
    // A map of Robot whose own map of ServiceDesc holds a method and a
    // stream; the map key and Robot.key are separate values.
    {"GetRobotsServicesResponseNestedMaps",
     "robot_tunnel.GetRobotsServicesResponse",
     "robots { key: \"r1\" value { key: \"r2\" services { key: \"s\""
     " value { name: \"n\" version: \"v\" methods { name: \"m\" }"
     " streams { name: \"st\" ServerStreams: true } } } } }",
     "0a24 0a027231 121e 0a027232 1218 0a0173 1213"
     " 0a016e 120176 1a03 0a016d 2206 0a027374 1001",
     "{\"robots\":{\"r1\":{\"key\":\"r2\",\"services\":{\"s\":{\"name\":\"n\","
     "\"version\":\"v\",\"methods\":[{\"name\":\"m\"}],\"streams\":[{"
     "\"name\":\"st\",\"ServerStreams\":true}]}}}}}"},
    {"ListRobotsResponse", "robot_tunnel.ListRobotsResponse",
     "robots { key: \"k\" value { } }",
     "0a05 0a016b 1200",
     nullptr},
    {"StreamDescClientStreams", "robot_tunnel.StreamDesc",
     "name: \"x\" ServerStreams: false ClientStreams: true",
     "0a0178 1801",
     "{\"name\":\"x\",\"ClientStreams\":true}"},

    // ---- robot_ping, robot_record, robot_upload_data ----
    {"PingRequest", "robot_ping.PingRequest",
     "data: \"\\000\\001\"", "0a020001", "{\"data\":\"AAE=\"}"},
    {"PingResponse", "robot_ping.PingResponse",
     "data: \"pong\"", "0a04706f6e67", nullptr},
    {"RecordRequest", "robot_record.RecordRequest",
     "name: \"n\"", "0a016e", nullptr},
    {"RecordReply", "robot_record.RecordReply",
     "message: \"ok\"", "0a026f6b", nullptr},
    // meta_backend.S3Token shared across packages.
    {"UploadFileRequestSharedToken", "robot_upload_data.UploadFileRequest",
     "metaFilePath: \"/f\" metaId: \"\\007\" s3Token { ak: \"a\" bucket: \"b\" }",
     "0a022f66 120107 1a06 0a0161 220162",
     "{\"metaFilePath\":\"/f\",\"metaId\":\"Bw==\","
     "\"s3Token\":{\"ak\":\"a\",\"bucket\":\"b\"}}"},
    // exist = false is not written.
    {"UploadFileResponseFalseIsEmpty", "robot_upload_data.UploadFileResponse",
     "exist: false", "", "{}"},
    {"UploadFileResponseTrue", "robot_upload_data.UploadFileResponse",
     "exist: true", "0801", "{\"exist\":true}"},

    // ---- robot_api_server ----
    // Auth is field 255: its key (255 << 3 | 2 = 2042) takes the two bytes
    // fa 0f.
    {"GenRobotInitConfigRespAuth255", "robot_api_server.GenRobotInitConfigResp",
     "RobotId: \"r\" Mac: \"m\" Auth: \"\\001\\002\"",
     "0a0172 12016d fa0f020102",
     "{\"RobotId\":\"r\",\"Mac\":\"m\",\"Auth\":\"AQI=\"}"},
};

// Inputs that the encoder never produces but a decoder must accept: a field
// or oneof member that occurs more than once keeps its last occurrence.
struct DecodeCase {
  const char* label;
  const char* type;
  const char* hex;   // input wire bytes
  const char* text;  // expected content after decoding
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

const DecodeCase kDecodeCases[] = {
    // error = FAIL, then data = "x": only data remains.
    {"PtyMsgLastMemberWinsData", "robot_pty.PtyMsg",
     "1001 220178", "data: \"x\""},
    // data = "x", then error = SUCCESS: only error remains.
    {"PtyMsgLastMemberWinsError", "robot_pty.PtyMsg",
     "220178 1000", "error: SUCCESS"},
    // win, then sessionid, with a type in between.
    {"PtyMsgLastMemberWinsSessionId", "robot_pty.PtyMsg",
     "2a020818 0806 1a0173", "type: WINCH sessionid: \"s\""},
    // Key "a" twice: the later entry wins as a whole.
    {"S3ServersDuplicateKeyLaterWins", "meta_backend.ListS3ServersResponse",
     "0a0b 0a0161 1206 0a0131 120178 0a08 0a0161 1203 0a0132",
     "s3Servers { key: \"a\" value { ak: \"2\" } }"},
    {"EnvsDuplicateKeyLaterWins", "robot_pty.CreateSessionsRequest",
     "0a06 0a016b 120131 0a06 0a016b 120132",
     "envs { key: \"k\" value: \"2\" }"},
    // A plain field twice: the later value counts.
    {"CronIdLastValueWins", "crond_service.DelCronTaskReq",
     "0801 0802", "CronID: 2"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CloudBackend, GoldenEncoding, ::testing::ValuesIn(kCases), golden::GoldenCaseName);

class CloudBackendDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CloudBackendDecodeTest, LaterOccurrenceWins) {
  const DecodeCase& c = GetParam();

  std::unique_ptr<Message> expected = NewMessage(c.type);
  ASSERT_NE(expected, nullptr) << "no generated type " << c.type;
  ASSERT_TRUE(TextFormat::ParseFromString(c.text, expected.get()));

  std::unique_ptr<Message> decoded = NewMessage(c.type);
  ASSERT_TRUE(decoded->ParseFromString(HexToBytes(c.hex)));
  EXPECT_TRUE(MessageDifferencer::Equals(*expected, *decoded)) << "decoded:\n"
                                                               << decoded->DebugString() << "expected:\n"
                                                               << expected->DebugString();
}

INSTANTIATE_TEST_SUITE_P(AllFiles, CloudBackendDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                           return std::string(info.param.label);
                         });

// The names that a client puts on the wire: the file each type is
// registered under, and the method path with its request and response types
// and streaming directions. Several are spelt unusually on purpose.
struct MethodCase {
  const char* path;      // "/package.Service/Method"
  const char* request;   // full name
  const char* response;  // full name
  bool client_streaming;
  bool server_streaming;
};

TEST(CloudBackendNames, MethodsKeepTheirWireNames) {
  const MethodCase kMethods[] = {
      {"/meta_backend.MetaService/FinishUplod", "meta_backend.FinishUplodRequest", "meta_backend.FinishUplodResponse",
       false, false},
      {"/meta_backend.MetaService/ListS3Servers", "meta_backend.ListS3ServersRequest",
       "meta_backend.ListS3ServersResponse", false, false},
      {"/crond_service.CronService/ReadCronTaskDetail", "crond_service.ReadCronTaskDetailReq",
       "crond_service.ReadCronTaskDetailResp", false, false},
      {"/action_backend.ActionBackend/GetSimpleTaskDescByName", "action_backend.SimpleTaskDescReq",
       "action_backend.SimpleTaskDescResp", false, false},
      {"/coverageplanning.Coverage/getRoomSegmentation", "coverageplanning.CovMap", "coverageplanning.CovPolygonVec",
       false, false},
      {"/coverageplanning.Coverage/getRoomExploration", "coverageplanning.CovPathRequest",
       "coverageplanning.CovPathVec", false, false},
      {"/task_manage.TaskManage/SyncCronTask", "task_manage.SyncCronTaskReq", "task_manage.SyncCronTaskResp", false,
       false},
      {"/robot_pty.PtyService/CreateSession", "robot_pty.CreateSessionsRequest", "robot_pty.CreateSessionsResponse",
       false, false},
      {"/robot_pty.PtyService/AttachSession", "robot_pty.PtyMsg", "robot_pty.PtyMsg", true, true},
      {"/robot_pty.PtyService/ListSessions", "google.protobuf.Empty", "robot_pty.ListSessionsResponse", false, false},
      {"/robot_tunnel.RobotService/ListRobots", "robot_tunnel.ListRobotsRequest", "robot_tunnel.ListRobotsResponse",
       false, false},
      {"/robot_ping.RobotPingService/Ping", "robot_ping.PingRequest", "robot_ping.PingResponse", false, false},
      {"/robot_record.RobotRecordService/StartService", "robot_record.RecordRequest", "robot_record.RecordReply", false,
       false},
      {"/robot_upload_data.RobotUploadDataService/UploadFile", "robot_upload_data.UploadFileRequest",
       "robot_upload_data.UploadFileResponse", false, false},
  };
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(m.path);
    const std::string path = m.path;
    const size_t slash = path.rfind('/');
    const ServiceDescriptor* service = pool->FindServiceByName(path.substr(1, slash - 1));
    ASSERT_NE(service, nullptr);
    const MethodDescriptor* method = service->FindMethodByName(path.substr(slash + 1));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->input_type()->full_name(), m.request);
    EXPECT_EQ(method->output_type()->full_name(), m.response);
    EXPECT_EQ(method->client_streaming(), m.client_streaming);
    EXPECT_EQ(method->server_streaming(), m.server_streaming);
  }
}

TEST(CloudBackendNames, TypesAreRegisteredUnderTheirFiles) {
  const struct {
    const Descriptor* type;
    const char* file;
  } kFiles[] = {
      {meta_backend::Metadata::descriptor(), "cloud/meta_backend.proto"},
      {crond_service::CronTaskBaseInfo::descriptor(), "cloud/cron_service.proto"},
      {action_backend::DoTaskReq::descriptor(), "cloud/action_backend.proto"},
      {coverageplanning::CovMap::descriptor(), "cloud/coverageplanninng.proto"},
      {task_manage::BsRecordData::descriptor(), "cloud/task_manage.proto"},
      {robot_pty::PtyMsg::descriptor(), "cloud/robot_pty.proto"},
      {robot_tunnel::Robot::descriptor(), "cloud/robot_tunnel.proto"},
      {robot_ping::PingRequest::descriptor(), "cloud/robot_ping.proto"},
      {robot_record::RecordRequest::descriptor(), "cloud/robot_record.proto"},
      {robot_upload_data::UploadFileRequest::descriptor(), "cloud/robot_upload_data.proto"},
      {robot_api_server::GenRobotInitConfigResp::descriptor(), "cloud/robot_api_server.proto"},
      {task_center::TaskDesc::descriptor(), "proto/task_center.proto"},
      {google::protobuf::Empty::descriptor(), "google/protobuf/empty.proto"},
  };
  for (const auto& f : kFiles) {
    EXPECT_EQ(f.type->file()->name(), f.file) << f.type->full_name();
  }
}

}  // namespace
