// The robot API server's route table: lookup of a request line and the
// binding of its query string into the route's request message, with what
// every outcome must satisfy:
//   - a route found for a verb and path has that verb, and its pattern
//     matches the path;
//   - a bound request is of the route's request type, and its encoding
//     decodes again as that type;
//   - a refused query says why and yields no request.
// The input is a request line: the verb, a blank, then the path with an
// optional '?' and query string. With the first byte '#' the second byte
// picks a route directly and the rest is the query, so the binding is
// reached without first finding a path.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "schema/registration.h"
#include "schema/route_table.h"

namespace {

void Bind(const schema::Route& route, std::string_view query) {
  base::StatusOr<std::unique_ptr<google::protobuf::Message>> bound = schema::NewRequestFromQuery(route, query);
  if (!bound.ok()) {
    CHECK(bound.status().code() == base::StatusCode::kInvalidArgument);
    CHECK(!route.query_filter || !query.empty());
    return;
  }
  CHECK(*bound != nullptr);
  const google::protobuf::MethodDescriptor* method =
      google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(
          route.method.substr(1, route.method.rfind('/') - 1) + "." + route.method.substr(route.method.rfind('/') + 1));
  CHECK(method != nullptr && (*bound)->GetDescriptor() == method->input_type());
  if (!route.query_filter) CHECK((*bound)->ByteSizeLong() == 0);
  std::string encoded = (*bound)->SerializeAsString();
  std::unique_ptr<google::protobuf::Message> decoded((*bound)->New());
  CHECK(decoded->ParseFromString(encoded));
  CHECK(decoded->SerializeAsString() == encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const schema::RouteTable& table = [&]() -> const schema::RouteTable& {
    schema::InitializeSchemaLibraryOrDie();
    return schema::RobotApiRouteTable();
  }();
  CHECK(!table.routes().empty());
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (input.size() >= 2 && input[0] == '#') {
    const schema::Route& route = table.routes()[static_cast<uint8_t>(input[1]) % table.routes().size()];
    Bind(route, input.substr(2));
    return 0;
  }
  size_t blank = input.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view verb = input.substr(0, blank), target = input.substr(blank + 1);
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  const schema::Route* route = table.Find(verb, path);
  if (route == nullptr) return 0;
  CHECK(route->http_method == verb);
  CHECK(route->pattern.Matches(path));
  CHECK(route->pattern.PathTemplate() == path);
  Bind(*route, query);
  return 0;
}
