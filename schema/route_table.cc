/*
 * Builds the robot API server's route table from a constant list of definitions and turns a
 * matched route plus its query string into a request message. BuildRouteTable gives each
 * definition five literal segments, the four common ones and its own final one, compiles them into
 * a RoutePattern and pairs it with an empty filter when the definition asks for one.
 * InstallRobotApiRouteTable stores the result in a function-local static, which RobotApiRouteTable
 * returns. NewRequestFromQuery resolves the route's method in the generated descriptor pool,
 * creates its request from the generated prototype and binds the query through BindQueryString.
 */
#include "schema/route_table.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <utility>

namespace schema {
namespace {

// Each entry holds the wire path, the HTTP verb, the final path segment, and whether the query
// string binds the request. A false entry gives a route whose query is ignored.
constexpr RouteDefinition kRobotApiRoutes[] = {
    {"/robot_api_server.RobotApiServer/GetRobotList", "GET", "list", false},
    {"/robot_api_server.RobotApiServer/GetDefaultRobot", "GET", "default", false},
    {"/robot_api_server.RobotApiServer/GetRobotInfo", "GET", "info", true},
    {"/robot_api_server.RobotApiServer/GetRobotStatus", "GET", "status", true},
    {"/robot_api_server.RobotApiServer/GetCurMapPGM", "GET", "get_cur_map", true},
    {"/robot_api_server.RobotApiServer/GetMapPGM", "GET", "get_map", true},
    {"/robot_api_server.RobotApiServer/GetCurTaskPaths", "GET", "get_cur_task_paths", true},
    {"/robot_api_server.RobotApiServer/LoginRobot", "GET", "login", true},
    {"/robot_api_server.RobotApiServer/GetCleanSum", "GET", "clean_sum", true},
    {"/robot_api_server.RobotApiServer/GetCleanInfo", "GET", "clean_info", true},
    {"/robot_api_server.RobotApiServer/GetTaskRecordInfo", "GET", "task_info", true},
    {"/robot_api_server.RobotApiServer/DoAction", "POST", "do", true},
    {"/robot_api_server.RobotApiServer/GetCleanList", "GET", "clean_list", true},
    // Streams in both directions, so nothing is bound from the query string.
    {"/robot_api_server.RobotApiServer/RobotStatusTopic", "GET", "robot_topic", false},
    {"/robot_api_server.RobotApiServer/GetTrashList", "GET", "waste_list", true},
};

// The segments that every route's path begins with.
constexpr std::string_view kCommonSegments[] = {"api", "v1", "server", "robot"};

RouteTable& InstalledTable() {
  // The table is initialized on the first call, so it exists, empty, before installation.
  static RouteTable table;
  return table;
}

}  // namespace

std::span<const RouteDefinition> RobotApiRouteDefinitions() {
  return kRobotApiRoutes;
}

const Route* RouteTable::Find(std::string_view http_method, std::string_view path) const {
  // No two routes share verb and path, so the first match is the only one.
  for (const Route& route : routes_) {
    // The verb is compared exactly, so "get" finds nothing; routes are tried in definition order.
    if (route.http_method == http_method && route.pattern.Matches(path)) return &route;
  }
  return nullptr;
}

base::StatusOr<RouteTable> BuildRouteTable(std::span<const RouteDefinition> definitions) {
  // A definition without a filter keeps std::nullopt, which NewRequestFromQuery reads as binding
  // nothing.
  std::vector<std::optional<QueryParameterFilter>> filters(definitions.size());
  for (size_t i = 0; i < definitions.size(); ++i) {
    // No route binds a path variable or names a body: nothing is excluded.
    if (definitions[i].has_query_filter) filters[i].emplace();
  }

  std::vector<Route> routes;
  routes.reserve(definitions.size());
  for (size_t i = 0; i < definitions.size(); ++i) {
    const RouteDefinition& definition = definitions[i];
    std::vector<std::string> pool(std::begin(kCommonSegments), std::end(kCommonSegments));
    pool.emplace_back(definition.final_segment);
    std::vector<PatternOperation> operations;
    for (size_t segment = 0; segment < pool.size(); ++segment) {
      // Operand i names pool entry i, so the operations keep the pool's order, and "info" yields
      // the path "/api/v1/server/robot/info".
      operations.push_back({PatternOpCode::kLiteral, static_cast<int>(segment)});
    }
    base::StatusOr<RoutePattern> built =
        RoutePattern::Build(kRoutePatternFormatVersion, std::move(operations), std::move(pool),
                            /*verb=*/"", ColonVerb::kOn);
    if (!built.ok()) {
      // Routes are numbered from 1 in the error, followed by the method's wire path.
      return base::Status(built.status().code(), "route " + std::to_string(i + 1) + " (" +
                                                     std::string(definition.method) +
                                                     "): invalid route pattern: " + built.status().message());
    }
    routes.push_back(Route{std::string(definition.method), std::string(definition.http_method), std::move(*built),
                           std::move(filters[i])});
  }
  return RouteTable(std::move(routes));
}

base::Status InstallRobotApiRouteTable() {
  // A non-empty installed table counts as installed, so a second call returns at once without
  // rebuilding.
  if (!InstalledTable().routes().empty()) return base::Status::Ok();
  base::StatusOr<RouteTable> built = BuildRouteTable(kRobotApiRoutes);
  if (!built.ok()) return base::Status(built.status().code(), "route table: " + built.status().message());
  // The slot is assigned only after a fully successful build, so an error leaves it as it was.
  InstalledTable() = std::move(*built);
  return base::Status::Ok();
}

const RouteTable& RobotApiRouteTable() {
  return InstalledTable();
}

base::StatusOr<std::unique_ptr<google::protobuf::Message>> NewRequestFromQuery(const Route& route,
                                                                               std::string_view query) {
  // "/package.Service/Method" is the method "package.Service.Method".
  std::string full_name = route.method.substr(route.method.empty() ? 0 : 1);
  // "/robot_api_server.RobotApiServer/GetRobotList" loses its leading slash and has its last slash
  // replaced, giving "robot_api_server.RobotApiServer.GetRobotList" for FindMethodByName. An empty
  // method stays empty and is not found.
  if (size_t slash = full_name.rfind('/'); slash != std::string::npos) full_name[slash] = '.';
  const google::protobuf::MethodDescriptor* method =
      google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(full_name);
  if (method == nullptr) return base::NotFoundError("method " + route.method + " is not registered");
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type());
  if (prototype == nullptr) {
    return base::NotFoundError("the request type of " + route.method + " has no generated class");
  }

  // New() yields a fresh message of the request type, owned by the unique_ptr, and leaves the
  // shared prototype untouched.
  std::unique_ptr<google::protobuf::Message> request(prototype->New());
  // Without a filter the query is never read, so even malformed percent-encoding yields the empty
  // request.
  if (route.query_filter) {
    if (base::Status bound = BindQueryString(query, *route.query_filter, request.get()); !bound.ok()) return bound;
  }
  return request;
}

}  // namespace schema
