/*
 * Validates UTF-8 from each lead byte's allowed continuation ranges, with a fast skip over ASCII,
 * and walks a message's set fields by reflection so that encoding can refuse a bad string.
 * AppendEncodedChecked calls FindInvalidUtf8Field, which recurses depth first into submessages and
 * calls IsValidUtf8 on each string field, which steps through the text with Utf8SequenceLength.
 */
#include "schema/utf8.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace schema {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  // Narrowing the second byte's range rejects overlong forms, surrogates and code points past
  // U+10FFFF; for example E0 80 80 fails because its second byte 0x80 is below the raised low of
  // 0xA0.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool IsValidUtf8(std::string_view text) {
  // Most text is ASCII: skip it eight bytes at a time.
  const char* p = text.data();
  const char* end = p + text.size();
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    // Any byte with its high bit set stops the fast path; the checking loop then starts at this
    // word's first byte, so no byte is skipped.
    if (word & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p != end) {
    const size_t length = Utf8SequenceLength(std::string_view(p, static_cast<size_t>(end - p)));
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::string FindInvalidUtf8Field(const Message& message) {
  const Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  std::string scratch;
  // Only fields that are set are listed, and the first invalid one in this order is returned.
  for (const FieldDescriptor* field : fields) {
    // TYPE_STRING excludes bytes fields, which may hold any bytes and are not checked.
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

base::Status AppendEncodedChecked(const Message& message, std::string* out) {
  std::string bad = FindInvalidUtf8Field(message);
  if (!bad.empty()) return base::InternalError("string field " + bad + " contains invalid UTF-8");
  message.AppendToString(out);
  return base::Status::Ok();
}

}  // namespace schema
