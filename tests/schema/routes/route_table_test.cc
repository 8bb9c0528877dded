// The robot API server's route table as start-up installs it: which request
// reaches which route, and agreement with the google.api.http options of the
// registered cloud/robot_api_server.proto.

#include "schema/route_table.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cloud/robot_api_server.pb.h"
#include "google/api/annotations.pb.h"

namespace schema {
namespace {

constexpr std::string_view kNone = "";

struct RequestCase {
  std::string_view http_method;
  std::string_view path;
  std::string_view reaches;  // wire path of the method, or kNone
};

constexpr RequestCase kRequests[] = {
    // The fifteen routes.
    {"GET", "/api/v1/server/robot/list", "/robot_api_server.RobotApiServer/GetRobotList"},
    {"GET", "/api/v1/server/robot/default", "/robot_api_server.RobotApiServer/GetDefaultRobot"},
    {"GET", "/api/v1/server/robot/info", "/robot_api_server.RobotApiServer/GetRobotInfo"},
    {"GET", "/api/v1/server/robot/status", "/robot_api_server.RobotApiServer/GetRobotStatus"},
    {"GET", "/api/v1/server/robot/get_cur_map", "/robot_api_server.RobotApiServer/GetCurMapPGM"},
    {"GET", "/api/v1/server/robot/get_map", "/robot_api_server.RobotApiServer/GetMapPGM"},
    {"GET", "/api/v1/server/robot/get_cur_task_paths", "/robot_api_server.RobotApiServer/GetCurTaskPaths"},
    {"GET", "/api/v1/server/robot/login", "/robot_api_server.RobotApiServer/LoginRobot"},
    {"GET", "/api/v1/server/robot/clean_sum", "/robot_api_server.RobotApiServer/GetCleanSum"},
    {"GET", "/api/v1/server/robot/clean_info", "/robot_api_server.RobotApiServer/GetCleanInfo"},
    {"GET", "/api/v1/server/robot/task_info", "/robot_api_server.RobotApiServer/GetTaskRecordInfo"},
    {"POST", "/api/v1/server/robot/do", "/robot_api_server.RobotApiServer/DoAction"},
    {"GET", "/api/v1/server/robot/clean_list", "/robot_api_server.RobotApiServer/GetCleanList"},
    {"GET", "/api/v1/server/robot/robot_topic", "/robot_api_server.RobotApiServer/RobotStatusTopic"},
    {"GET", "/api/v1/server/robot/waste_list", "/robot_api_server.RobotApiServer/GetTrashList"},
    // The verb is part of the match, and compared in case.
    {"POST", "/api/v1/server/robot/list", kNone},
    {"GET", "/api/v1/server/robot/do", kNone},
    {"get", "/api/v1/server/robot/list", kNone},
    // Segments compare in case and undecoded.
    {"GET", "/api/v1/server/robot/LIST", kNone},
    {"GET", "/API/v1/server/robot/list", kNone},
    {"GET", "/api/v1/server/robot/%6Cist", kNone},
    // Exactly five segments: no trailing empty one, no fewer, no more, none empty.
    {"GET", "/api/v1/server/robot/list/", kNone},
    {"GET", "/api/v1/server/robot", kNone},
    {"GET", "/api/v1/server/robot/list/x", kNone},
    {"GET", "/api/v1//server/robot/list", kNone},
    {"GET", "/x/api/v1/server/robot/list", kNone},
    {"GET", "api/v1/server/robot/list", kNone},
    {"GET", "", kNone},
    // A colon in the final segment starts a verb, and no route declares one.
    {"GET", "/api/v1/server/robot/list:all", kNone},
    {"GET", "/api/v1/server/robot/list:", kNone},
    {"POST", "/api/v1/server/robot/do:run", kNone},
    // The final segments are the declared ones, not the method names.
    {"GET", "/api/v1/server/robot/GetTrashList", kNone},
    {"GET", "/api/v1/server/robot/trash_list", kNone},
    {"POST", "/api/v1/server/robot/login", kNone},
};

TEST(RouteTableTest, EachRequestReachesItsRouteOrNone) {
  const RouteTable& table = RobotApiRouteTable();
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(std::string(c.http_method) + " " + std::string(c.path));
    const Route* route = table.Find(c.http_method, c.path);
    if (c.reaches.empty()) {
      EXPECT_EQ(route, nullptr) << "reached " << route->method;
    } else {
      ASSERT_NE(route, nullptr);
      EXPECT_EQ(route->method, c.reaches);
    }
  }
}

// The table is its own data; the schema file declares the same bindings.
// Neither may change without the other.
TEST(RouteTableTest, AgreesWithTheHttpOptionsOfTheRegisteredSchema) {
  const google::protobuf::ServiceDescriptor* service =
      google::protobuf::DescriptorPool::generated_pool()->FindServiceByName("robot_api_server.RobotApiServer");
  ASSERT_NE(service, nullptr);

  std::vector<const google::protobuf::MethodDescriptor*> bound;
  for (int i = 0; i < service->method_count(); ++i) {
    if (service->method(i)->options().HasExtension(google::api::http)) bound.push_back(service->method(i));
  }
  const std::vector<Route>& routes = RobotApiRouteTable().routes();
  ASSERT_EQ(bound.size(), 15u);
  ASSERT_EQ(routes.size(), bound.size());

  int with_filter = 0;
  for (size_t i = 0; i < bound.size(); ++i) {
    const google::protobuf::MethodDescriptor* method = bound[i];
    const google::api::HttpRule& rule = method->options().GetExtension(google::api::http);
    const Route& route = routes[i];
    SCOPED_TRACE("route " + std::to_string(i + 1) + ": " + method->name());

    EXPECT_EQ(route.method, "/" + service->full_name() + "/" + method->name());
    std::string verb, path;
    switch (rule.pattern_case()) {
      case google::api::HttpRule::kGet:
        verb = "GET", path = rule.get();
        break;
      case google::api::HttpRule::kPost:
        verb = "POST", path = rule.post();
        break;
      default:
        ADD_FAILURE() << "binding is neither get nor post";
    }
    EXPECT_EQ(route.http_method, verb);
    EXPECT_EQ(route.pattern.PathTemplate(), path);
    EXPECT_TRUE(route.pattern.Matches(path));

    // The compiled form: version 1, one literal per segment, no verb, colon-verb on.
    EXPECT_EQ(route.pattern.version(), 1);
    ASSERT_EQ(route.pattern.operations().size(), 5u);
    for (int op = 0; op < 5; ++op) {
      EXPECT_EQ(route.pattern.operations()[op], (PatternOperation{PatternOpCode::kLiteral, op}));
    }
    EXPECT_EQ(route.pattern.verb(), "");
    EXPECT_EQ(route.pattern.colon_verb(), ColonVerb::kOn);

    // Empty filters stand only while no rule names a body or binds a
    // variable; a filter exists exactly for the methods that are not
    // client-streaming and whose request has fields.
    EXPECT_EQ(rule.body(), "");
    EXPECT_EQ(rule.response_body(), "");
    EXPECT_EQ(rule.additional_bindings_size(), 0);
    EXPECT_EQ(path.find('{'), std::string::npos);
    const bool wants_filter = !method->client_streaming() && method->input_type()->field_count() > 0;
    EXPECT_EQ(route.query_filter.has_value(), wants_filter);
    if (route.query_filter) {
      EXPECT_TRUE(route.query_filter->excluded().empty());
    }
    with_filter += route.query_filter.has_value();
  }
  EXPECT_EQ(with_filter, 12);
}

// An invalid pattern stops start-up: building reports which route it is.
TEST(RouteTableTest, BuildingReportsTheRouteWhosePatternIsInvalid) {
  struct Case {
    std::string_view final_segment;
    std::string_view says;
  };
  const Case cases[] = {
      {"", "literal is empty"},
      {"a/b", "slash"},
      {"list:all", "colon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.final_segment));
    const RouteDefinition definitions[] = {
        {"/s.S/Good", "GET", "good", true},
        {"/s.S/Bad", "GET", c.final_segment, false},
    };
    base::StatusOr<RouteTable> built = BuildRouteTable(definitions);
    EXPECT_FALSE(built.ok());
    EXPECT_EQ(built.status().code(), base::StatusCode::kInvalidArgument);
    EXPECT_NE(built.status().message().find("route 2 (/s.S/Bad)"), std::string::npos) << built.status().message();
    EXPECT_NE(built.status().message().find(c.says), std::string::npos) << built.status().message();
  }
}

TEST(RouteTableTest, InstallingAgainKeepsTheTableInPlace) {
  const Route* before = &RobotApiRouteTable().routes().front();
  EXPECT_TRUE(InstallRobotApiRouteTable().ok());
  EXPECT_EQ(&RobotApiRouteTable().routes().front(), before);
}

}  // namespace
}  // namespace schema
