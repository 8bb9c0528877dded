// UTF-8 checks for proto3 string fields, which must hold valid UTF-8 text,
// and the library's one UTF-8 validator (the text rendering uses it too).
//
// Valid means well-formed: no stray continuation byte, no overlong form, no
// surrogate, nothing beyond U+10FFFF, no sequence cut short.
//
// The protobuf runtime refuses invalid UTF-8 when decoding but only logs it
// when encoding; the library's encoding refuses it too, since the fleet's
// peers reject such messages. Thread-safe.
#ifndef HWINFO_SCHEMA_UTF8_H_
#define HWINFO_SCHEMA_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace google::protobuf {
class Message;
}

namespace schema {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 for
// ASCII), or 0 if it does not start with one or is empty.
size_t Utf8SequenceLength(std::string_view text);

bool IsValidUtf8(std::string_view text);

// The full name of the first string field of `message` (nested, repeated and
// map fields included) that holds invalid UTF-8, or empty if there is none.
std::string FindInvalidUtf8Field(const google::protobuf::Message& message);

// Appends the encoding of `message` to `out`, unless a string field holds
// invalid UTF-8: then `out` is left as it was and the INTERNAL status names
// the field ("string field pkg.Type.name contains invalid UTF-8").
base::Status AppendEncodedChecked(const google::protobuf::Message& message, std::string* out);

}  // namespace schema

#endif  // HWINFO_SCHEMA_UTF8_H_
