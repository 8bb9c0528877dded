// Query-string binding: sets the fields of a request message from the query
// string of an HTTP request, by field name, through protobuf reflection.
//
// The query string ("a=1&b=x+y", without the leading '?') is split at '&'
// into parameters and each at its first '=' into key and value; both are
// percent-decoded and '+' stands for a space. A parameter without '=' has
// the empty value; empty parameters ("a=1&&b=2") are skipped.
//
// A key names a field of the request by its name as declared, in case
// ("g_id", "Gid"; not the JSON name "gId"). Keys that name no field are
// ignored, as HTTP clients and proxies add parameters of their own (cache
// busters, tracking tags) that must not make a request fail; so are keys
// that the route's filter excludes, as those fields are bound elsewhere.
//
// Binding fails, and the error names the field, when the field's value is
// not valid percent-encoding or does not parse as the field's type, when
// one field is given twice (which value was meant is unknown), or when the
// field is of a kind that a query string cannot set. Settable are singular
// string fields (valid UTF-8) and singular int32 fields (decimal, optional
// '-', within range): the kinds of every field that the robot API server's
// routes take from the query string. A key that is not valid
// percent-encoding fails too, since it cannot be told apart from a field's
// name. Errors repeat field names only, never the request's bytes.
//
// Thread-safe: a filter is immutable, binding touches only its message.
#ifndef HWINFO_SCHEMA_QUERY_BINDING_H_
#define HWINFO_SCHEMA_QUERY_BINDING_H_

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

namespace google::protobuf {
class Message;
}

namespace schema {

// The request field paths that a route binds from elsewhere (a path
// variable, the request body) and so are not taken from the query string.
class QueryParameterFilter {
 public:
  QueryParameterFilter() = default;
  explicit QueryParameterFilter(std::set<std::string, std::less<>> excluded) : excluded_(std::move(excluded)) {}

  bool Excludes(std::string_view field_path) const { return excluded_.count(field_path) != 0; }
  const std::set<std::string, std::less<>>& excluded() const { return excluded_; }

 private:
  std::set<std::string, std::less<>> excluded_;
};

// Sets fields of `request` from `query` as described above. On an error
// (INVALID_ARGUMENT) `request` may hold the fields that were set before the
// failing parameter.
base::Status BindQueryString(std::string_view query, const QueryParameterFilter& filter,
                             google::protobuf::Message* request);

}  // namespace schema

#endif  // HWINFO_SCHEMA_QUERY_BINDING_H_
