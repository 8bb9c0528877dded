// UTF-8 checks for proto3 string fields, which must hold valid UTF-8 text.
//
// The protobuf runtime refuses invalid UTF-8 when decoding but only logs it
// when encoding; the library's encoding refuses it too, since the fleet's
// peers reject such messages. Thread-safe.
#ifndef HWINFO_SCHEMA_UTF8_H_
#define HWINFO_SCHEMA_UTF8_H_

#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

namespace schema {

bool IsValidUtf8(std::string_view text);

// The full name of the first string field of `message` (nested, repeated and
// map fields included) that holds invalid UTF-8, or empty if there is none.
std::string FindInvalidUtf8Field(const google::protobuf::Message& message);

// Appends the encoding of `message` to `out`, unless a string field holds
// invalid UTF-8: then `out` is left as it was and the result names the field.
// Empty on success.
std::string AppendEncodedChecked(const google::protobuf::Message& message, std::string* out);

}  // namespace schema

#endif  // HWINFO_SCHEMA_UTF8_H_
