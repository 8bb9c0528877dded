// The HTTP route table of robot_api_server.RobotApiServer: for each of the
// fifteen methods that cloud/robot_api_server.proto binds with
// google.api.http, in the order the service declares them, the method's gRPC
// wire path, the HTTP verb, the route pattern of the path and the
// query-parameter filter, if the method has one.
//
// A method gets a filter when it is not client-streaming and its request has
// at least one field; since no route has a path variable and none names a
// body, every filter is empty and every field of such a request comes from
// the query string, POST "do" included (the request body sets nothing).
// Routes without a filter (GetRobotList, GetDefaultRobot, RobotStatusTopic)
// take nothing from the query string.
//
// The table is data of its own, not read from the descriptor registry; a
// test keeps the two in agreement. InstallRobotApiRouteTable builds it once
// during the library's start-up, on one thread; afterwards it is read-only
// and RobotApiRouteTable may be read from any thread without a lock.
#ifndef HWINFO_SCHEMA_ROUTE_TABLE_H_
#define HWINFO_SCHEMA_ROUTE_TABLE_H_

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/status_or.h"
#include "schema/query_binding.h"
#include "schema/route_pattern.h"

namespace google::protobuf {
class Message;
}

namespace schema {

struct Route {
  std::string method;       // gRPC wire path, "/robot_api_server.RobotApiServer/GetRobotList"
  std::string http_method;  // "GET" or "POST"
  RoutePattern pattern;
  std::optional<QueryParameterFilter> query_filter;  // none: the query string sets nothing
};

// What a route is built from: every route's path is "/api/v1/server/robot/"
// and its final segment.
struct RouteDefinition {
  std::string_view method;
  std::string_view http_method;
  std::string_view final_segment;
  bool has_query_filter;
};

// The fifteen routes of RobotApiServer, in the service's order.
std::span<const RouteDefinition> RobotApiRouteDefinitions();

class RouteTable {
 public:
  RouteTable() = default;
  explicit RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {}

  const std::vector<Route>& routes() const { return routes_; }

  // The route that a request of `http_method` (in case: "GET", not "get")
  // for `path` (without the query string) reaches, or null.
  const Route* Find(std::string_view http_method, std::string_view path) const;

 private:
  std::vector<Route> routes_;
};

// Builds a table from `definitions`: first the filters, in route order, then
// each route's pattern (version 1, one literal operation per segment, no
// verb, colon-verb setting on), validated. The error names the route whose
// pattern is invalid.
base::StatusOr<RouteTable> BuildRouteTable(std::span<const RouteDefinition> definitions);

// Builds the robot API server's table into the process-wide slot. Called by
// the library's start-up; a second call finds it built and does nothing.
// Start-up ends the process on an error.
base::Status InstallRobotApiRouteTable();

// The table installed at start; empty before that.
const RouteTable& RobotApiRouteTable();

// A new request message of `route`'s method, with the fields that `query`
// (the part after '?') sets, as schema/query_binding.h describes; a route
// without a filter yields an empty request whatever the query. Needs the
// schema library registered, since the request type is found by reflection
// (NOT_FOUND when it is not); a query that does not bind is
// INVALID_ARGUMENT.
base::StatusOr<std::unique_ptr<google::protobuf::Message>> NewRequestFromQuery(const Route& route,
                                                                               std::string_view query);

}  // namespace schema

#endif  // HWINFO_SCHEMA_ROUTE_TABLE_H_
