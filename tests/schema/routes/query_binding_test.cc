// Binding a query string into a new request of a route's method.

#include "schema/query_binding.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/robot_api_server.pb.h"
#include "schema/route_table.h"

namespace schema {
namespace {

using robot_api_server::CleanListReq;
using robot_api_server::DoReq;
using robot_api_server::MapPGMReq;

// The installed route that `http_method` and the route's path reach.
const Route& RouteOf(std::string_view http_method, std::string_view final_segment) {
  const Route* route = RobotApiRouteTable().Find(http_method, "/api/v1/server/robot/" + std::string(final_segment));
  EXPECT_NE(route, nullptr) << http_method << " " << final_segment;
  static const Route* const kFirst = &RobotApiRouteTable().routes().front();
  return route ? *route : *kFirst;
}

// Binds `query` on the route and returns the request as the generated type.
template <typename Request>
Request Bind(std::string_view http_method, std::string_view final_segment, std::string_view query) {
  base::StatusOr<std::unique_ptr<google::protobuf::Message>> bound =
      NewRequestFromQuery(RouteOf(http_method, final_segment), query);
  EXPECT_TRUE(bound.ok()) << bound.status().message();
  Request out;
  if (bound.ok()) {
    EXPECT_EQ((*bound)->GetDescriptor(), Request::descriptor());
    out.CopyFrom(**bound);
  }
  return out;
}

TEST(QueryBindingTest, GetMapTakesItsFieldsFromTheQueryString) {
  MapPGMReq request = Bind<MapPGMReq>("GET", "get_map", "g_id=R1&map_id=3");
  EXPECT_EQ(request.g_id(), "R1");
  EXPECT_EQ(request.map_id(), 3);
  EXPECT_EQ(request.map_id_str(), "");
}

// A POST that names no body: the query string is the only source of fields,
// so a POST with an empty query string calls DoAction with an empty DoReq.
TEST(QueryBindingTest, DoActionTakesAllItsFieldsFromTheQueryString) {
  DoReq request = Bind<DoReq>("POST", "do", "Gid=R7&OperationCode=-2&Operation=start+now%21");
  EXPECT_EQ(request.gid(), "R7");
  EXPECT_EQ(request.operationcode(), -2);
  EXPECT_EQ(request.operation(), "start now!");

  EXPECT_EQ(Bind<DoReq>("POST", "do", "").ByteSizeLong(), 0u);
}

TEST(QueryBindingTest, DecodingAndKeyRules) {
  struct Case {
    std::string_view query;
    std::string_view g_id;
    int page;
  };
  const Case cases[] = {
      {"g_id=a%20b+c%2Bd", "a b c+d", 0},        // %20 and + are spaces, %2B is a plus
      {"g%5Fid=R1&pa%67e=4", "R1", 4},           // keys are decoded too
      {"g_id=%C3%A9", "\xC3\xA9", 0},            // UTF-8 from bytes
      {"gId=R1&G_ID=R2&foo=bar", "", 0},         // names as declared, in case; others ignored
      {"unknown=%zz&page=5", "", 5},             // an ignored value is not decoded
      {"g_id&page=-2147483648", "", INT32_MIN},  // no '=' is the empty value
      {"&&g_id=x=y&&", "x=y", 0},                // empty parameters skipped; the first '=' splits
      {"page=2147483647", "", INT32_MAX},
      {"page=007", "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query));
    CleanListReq request = Bind<CleanListReq>("GET", "clean_list", c.query);
    EXPECT_EQ(request.g_id(), c.g_id);
    EXPECT_EQ(request.page(), c.page);
    EXPECT_EQ(request.page_size(), 0);
  }
}

TEST(QueryBindingTest, AValueThatDoesNotParseIsAnErrorNamingTheField) {
  struct Case {
    std::string_view final_segment;
    std::string_view query;
    std::string_view says;
  };
  const Case cases[] = {
      {"get_map", "g_id=R1&map_id=abc", "map_id: the value is not an int32"},
      {"get_map", "map_id=", "map_id: the value is not an int32"},
      {"get_map", "map_id=3.5", "map_id: the value is not an int32"},
      {"get_map", "map_id=+3", "map_id: the value is not an int32"},
      {"get_map", "map_id=%203", "map_id: the value is not an int32"},
      {"get_map", "map_id=2147483648", "map_id: the value is not an int32"},
      {"get_map", "map_id=-2147483649", "map_id: the value is not an int32"},
      {"clean_list", "page_size=1e3", "page_size: the value is not an int32"},
      {"get_map", "map_id_str=%4", "map_id_str: the value is not valid percent-encoding"},
      {"get_map", "g_id=%zz", "g_id: the value is not valid percent-encoding"},
      {"get_map", "g_id=%FF", "g_id: the value is not valid UTF-8"},
      {"get_map", "g_id=a&g_id=b", "g_id: given more than once"},
      {"get_map", "g_id=a&g%5Fid=a", "g_id: given more than once"},
      {"get_map", "g%_id=a", "key is not valid percent-encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query));
    base::StatusOr<std::unique_ptr<google::protobuf::Message>> bound =
        NewRequestFromQuery(RouteOf("GET", c.final_segment), c.query);
    EXPECT_FALSE(bound.ok());
    EXPECT_EQ(bound.status().code(), base::StatusCode::kInvalidArgument);
    EXPECT_NE(bound.status().message().find(c.says), std::string::npos) << bound.status().message();
  }
}

TEST(QueryBindingTest, RoutesWithoutAFilterBindNothing) {
  for (std::string_view segment : {"list", "default", "robot_topic"}) {
    SCOPED_TRACE(std::string(segment));
    base::StatusOr<std::unique_ptr<google::protobuf::Message>> bound =
        NewRequestFromQuery(RouteOf("GET", segment), "g_id=R1&topicName=t&cmd=%zz");
    ASSERT_TRUE(bound.ok()) << bound.status().message();
    EXPECT_EQ((*bound)->ByteSizeLong(), 0u);
  }
}

// Every field of every request that a filter governs can be set from the
// query string: none is of a kind the binding cannot take.
TEST(QueryBindingTest, EveryFieldOfAFilteredRequestCanBeSet) {
  for (const Route& route : RobotApiRouteTable().routes()) {
    if (!route.query_filter) continue;
    base::StatusOr<std::unique_ptr<google::protobuf::Message>> empty = NewRequestFromQuery(route, "");
    ASSERT_TRUE(empty.ok()) << route.method << ": " << empty.status().message();
    const google::protobuf::Descriptor* type = (*empty)->GetDescriptor();
    ASSERT_GT(type->field_count(), 0) << route.method;
    for (int i = 0; i < type->field_count(); ++i) {
      const google::protobuf::FieldDescriptor* field = type->field(i);
      SCOPED_TRACE(route.method + " " + field->name());
      base::StatusOr<std::unique_ptr<google::protobuf::Message>> bound =
          NewRequestFromQuery(route, field->name() + "=7");
      ASSERT_TRUE(bound.ok()) << bound.status().message();
      EXPECT_TRUE((*bound)->GetReflection()->HasField(**bound, field));
    }
  }
}

// The filter's job: a field bound elsewhere is not taken from the query.
TEST(QueryBindingTest, AnExcludedFieldIsLeftAlone) {
  MapPGMReq request;
  EXPECT_TRUE(BindQueryString("g_id=R1&map_id=3", QueryParameterFilter({"g_id"}), &request).ok());
  EXPECT_EQ(request.g_id(), "");
  EXPECT_EQ(request.map_id(), 3);
}

TEST(QueryBindingTest, FieldsThatAQueryCannotSetAreRefusedByName) {
  robot_api_server::UploadMapReq with_message;
  EXPECT_EQ(BindQueryString("meta=x", {}, &with_message).message(),
            "query parameter meta: a message field cannot be set from the query string");
  robot_api_server::MapMetaData with_repeated;
  EXPECT_EQ(BindQueryString("origin=1", {}, &with_repeated).message(),
            "query parameter origin: a repeated field cannot be set from the query string");
  robot_api_server::MapMetaData with_double;
  EXPECT_EQ(BindQueryString("resolution=0.5", {}, &with_double).message(),
            "query parameter resolution: a field of type double cannot be set from the query string");
}

}  // namespace
}  // namespace schema
