/*
 * Binds an HTTP query string onto a request message through protobuf reflection. BindQueryString
 * walks the query one '&'-separated parameter at a time and decodes each key. It looks the key up
 * among the request type's fields, skips unknown or filtered keys, and passes the decoded value to
 * SetField, which parses it by field type and writes it. A set of the fields already bound, local
 * to one call, rejects a second parameter for the same field. The first failing parameter ends the
 * walk and leaves the earlier fields set.
 */
#include "schema/query_binding.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "base/percent_encoding.h"
#include "schema/utf8.h"

namespace schema {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The form-encoded text decoded: "%XX" is the byte XX, '+' a space. Empty
// when a '%' is not followed by two hex digits.
std::optional<std::string> FormDecode(std::string_view text) {
  return base::PercentDecode(text, base::MalformedEscape::kFail, /*plus_is_space=*/true);
}

// Sets the singular scalar `field` from `value`.
base::Status SetField(const FieldDescriptor* field, const std::string& value, Message* request) {
  const std::string label = "query parameter " + field->name() + ": ";
  switch (field->type()) {
    case FieldDescriptor::TYPE_STRING:
      // Checked after percent-decoding, since an escape can decode to a byte that is not UTF-8 on
      // its own.
      if (!IsValidUtf8(value)) return base::InvalidArgumentError(label + "the value is not valid UTF-8");
      request->GetReflection()->SetString(request, field, value);
      return base::Status::Ok();
    case FieldDescriptor::TYPE_INT32: {
      int32_t number = 0;
      const char* end = value.data() + value.size();
      // from_chars takes no '+' and no blanks, and reports overflow.
      auto [stop, error] = std::from_chars(value.data(), end, number, 10);
      // The empty check makes "g=" an error rather than zero; "-12" parses whole, "12a" stops
      // early (stop != end) and "2147483648" reports out of range.
      if (value.empty() || error != std::errc() || stop != end) {
        return base::InvalidArgumentError(label +
                                          "the value is not an int32 (a decimal from -2147483648 to 2147483647)");
      }
      request->GetReflection()->SetInt32(request, field, number);
      return base::Status::Ok();
    }
    default:
      // type_name() is the protobuf type name, such as "int64" or "bool", so the error says which
      // kind was refused.
      return base::InvalidArgumentError(label + "a field of type " + std::string(field->type_name()) +
                                        " cannot be set from the query string");
  }
}

}  // namespace

base::Status BindQueryString(std::string_view query, const QueryParameterFilter& filter, Message* request) {
  const google::protobuf::Descriptor* type = request->GetDescriptor();
  std::set<const FieldDescriptor*> seen;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view parameter = query.substr(0, amp);
    // With no '&' left the rest is taken whole and the loop ends after it; "a=1&" also ends there,
    // since the rest after the final '&' is empty.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (parameter.empty()) continue;

    const size_t eq = parameter.find('=');
    const std::string_view raw_key = parameter.substr(0, eq);
    const std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : parameter.substr(eq + 1);
    const std::optional<std::string> key = FormDecode(raw_key);
    // The key is decoded before the field lookup, so even a key that would name no field fails
    // here when its escapes are broken.
    if (!key) return base::InvalidArgumentError("a query parameter's key is not valid percent-encoding");
    const FieldDescriptor* field = type->FindFieldByName(*key);
    // Unknown and filtered keys are dropped before the kind check below, so they never fail,
    // whatever their value holds.
    if (field == nullptr || filter.Excludes(*key)) continue;

    // From here on errors name the field, never echo the request's bytes.
    const std::string label = "query parameter " + field->name() + ": ";
    if (field->is_repeated() || field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      return base::InvalidArgumentError(label + "a " + (field->is_repeated() ? "repeated" : "message") +
                                        " field cannot be set from the query string");
    }
    // Only fields that passed the kind check reach this set, and it is keyed by descriptor, so two
    // parameters that decode to one field name count as a duplicate.
    if (!seen.insert(field).second) return base::InvalidArgumentError(label + "given more than once");
    const std::optional<std::string> value = FormDecode(raw_value);
    if (!value) return base::InvalidArgumentError(label + "the value is not valid percent-encoding");
    if (base::Status set = SetField(field, *value, request); !set.ok()) return set;
  }
  return base::Status::Ok();
}

}  // namespace schema
