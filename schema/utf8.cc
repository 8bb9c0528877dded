#include "schema/utf8.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/stubs/common.h>

#include <cstring>

namespace schema {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool IsValidUtf8(std::string_view text) {
  // Most text is ASCII: skip it eight bytes at a time.
  const char* p = text.data();
  const char* end = p + text.size();
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    if (word & 0x8080808080808080ull) break;
    p += 8;
  }
  return google::protobuf::internal::IsStructurallyValidUTF8(p, static_cast<int>(end - p));
}

std::string FindInvalidUtf8Field(const Message& message) {
  const Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  std::string scratch;
  for (const FieldDescriptor* field : fields) {
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      if (field->is_repeated()) {
        for (int i = 0, n = reflection->FieldSize(message, field); i < n; ++i) {
          if (!IsValidUtf8(reflection->GetRepeatedStringReference(message, field, i, &scratch))) {
            return field->full_name();
          }
        }
      } else if (!IsValidUtf8(reflection->GetStringReference(message, field, &scratch))) {
        return field->full_name();
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // Map entries are messages too, so map keys and values are covered.
      if (field->is_repeated()) {
        for (int i = 0, n = reflection->FieldSize(message, field); i < n; ++i) {
          std::string bad = FindInvalidUtf8Field(reflection->GetRepeatedMessage(message, field, i));
          if (!bad.empty()) return bad;
        }
      } else {
        std::string bad = FindInvalidUtf8Field(reflection->GetMessage(message, field));
        if (!bad.empty()) return bad;
      }
    }
  }
  return {};
}

std::string AppendEncodedChecked(const Message& message, std::string* out) {
  std::string bad = FindInvalidUtf8Field(message);
  if (!bad.empty()) return "string field " + bad + " contains invalid UTF-8";
  message.AppendToString(out);
  return {};
}

}  // namespace schema
