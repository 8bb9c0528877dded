/*
 * Renders a message as one line of text: each present field as name:value, separated by single
 * spaces, nested messages in braces, and one name:value per element of a repeated field.
 * TextWriter walks the declared fields in declaration order through reflection, then the unknown
 * fields sorted by number, appending everything to one buffer. BeginField and the at_start_ flag
 * decide where the separating spaces go. Map entries are sorted by key and enumeration values are
 * named through the enumeration tables, so one map always renders the same way. Strings and bytes
 * are quoted and escaped so the output never holds a raw line break.
 */
#include "schema/message_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <numeric>
#include <vector>

#include "schema/enum_names.h"
#include "schema/utf8.h"

namespace schema {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;

// The code point of a well-formed sequence of `length` bytes.
uint32_t CodePoint(std::string_view sequence, size_t length) {
  // Indexed by sequence length 1 to 4, each entry keeps the bits of the lead byte that carry the
  // code point; index 0 is unused.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t code = static_cast<unsigned char>(sequence[0]) & kLeadMask[length];
  // Each continuation byte adds its low six bits: for C3 A9, (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F)
  // gives 0xE9.
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return code;
}

void AppendHexEscape(unsigned char c, std::string& out) {
  // Lowercase digits, high nibble first: byte 0x1B becomes \x1b.
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

// Appends `value` in double quotes. Text keeps its printable UTF-8 as it is;
// bytes, and text that is not UTF-8, show every byte outside printable ASCII
// as \xHH. Nothing that could end the line is left unescaped.
void AppendQuoted(std::string_view value, bool is_text, std::string& out) {
  out += '"';
  for (size_t i = 0; i < value.size();) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    // Printable ASCII passes through as is; this test comes after the switch so that the quote and
    // backslash, though printable, are escaped first.
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Only text bytes from 0x80 up are tried as UTF-8. Controls below 0x20, DEL and every
    // non-printable byte of a bytes field get length 0 and one \xHH escape each, as does a text
    // byte for which Utf8SequenceLength gives 0.
    size_t length = (is_text && c >= 0x80) ? Utf8SequenceLength(value.substr(i)) : 0;
    if (length == 0) {
      AppendHexEscape(c, out);
      ++i;
      continue;
    }
    uint32_t code = CodePoint(value.substr(i), length);
    if (code <= 0x9F || code == 0x2028 || code == 0x2029) {
      // C1 controls and the Unicode line and paragraph separators.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04" PRIx32, code);
      out += escaped;
    } else {
      out.append(value.substr(i, length));
    }
    i += length;
  }
  out += '"';
}

template <typename Number>
void AppendNumber(Number value, std::string& out) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest exact form
  (void)error;                                                               // 64 characters hold any number
  out.append(buffer, end);
}

class TextWriter {
 public:
  // Moves the buffer out, so one TextWriter renders only once; MessageText makes a fresh one for
  // each call.
  std::string Render(const Message& message) {
    WriteFields(message);
    return std::move(out_);
  }

 private:
  void WriteFields(const Message& message) {
    const Descriptor* type = message.GetDescriptor();
    const Reflection* reflection = message.GetReflection();
    // A map entry shows its key and value even when they are zero.
    const bool is_map_entry = type->map_key() != nullptr;
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      if (field->is_map()) {
        WriteMap(message, field);
      } else if (field->is_repeated()) {
        for (int j = 0, n = reflection->FieldSize(message, field); j < n; ++j) {
          BeginField(field->name());
          WriteValue(message, field, j);
        }
      } else if (is_map_entry || reflection->HasField(message, field)) {
        BeginField(field->name());
        WriteValue(message, field, -1);
      }
    }
    // Unknown fields always come after all declared ones, whatever their numbers.
    WriteUnknown(reflection->GetUnknownFields(message));
  }

  // Writes the value of `field`: element `index` if it is repeated, the
  // field itself if `index` is -1.
  void WriteValue(const Message& message, const FieldDescriptor* field, int index) {
    const Reflection* r = message.GetReflection();
    // An index of -1 selects the singular getters; any index from 0 up selects the repeated ones.
    const bool single = index < 0;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        AppendNumber(single ? r->GetInt32(message, field) : r->GetRepeatedInt32(message, field, index), out_);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        AppendNumber(single ? r->GetInt64(message, field) : r->GetRepeatedInt64(message, field, index), out_);
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        AppendNumber(single ? r->GetUInt32(message, field) : r->GetRepeatedUInt32(message, field, index), out_);
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        AppendNumber(single ? r->GetUInt64(message, field) : r->GetRepeatedUInt64(message, field, index), out_);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        AppendNumber(single ? r->GetFloat(message, field) : r->GetRepeatedFloat(message, field, index), out_);
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        AppendNumber(single ? r->GetDouble(message, field) : r->GetRepeatedDouble(message, field, index), out_);
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        out_ += (single ? r->GetBool(message, field) : r->GetRepeatedBool(message, field, index)) ? "true" : "false";
        break;
      case FieldDescriptor::CPPTYPE_ENUM: {
        // An open enumeration's undeclared number comes back in decimal, for example 10015.
        int number = single ? r->GetEnumValue(message, field) : r->GetRepeatedEnumValue(message, field, index);
        out_ += EnumValueName(field->enum_type(), number);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        // `scratch` backs the returned reference when the value is not held as a std::string, so
        // it must live until AppendQuoted returns.
        std::string scratch;
        const std::string& value = single ? r->GetStringReference(message, field, &scratch)
                                          : r->GetRepeatedStringReference(message, field, index, &scratch);
        // Only TYPE_STRING is treated as text; a bytes field is escaped byte by byte.
        AppendQuoted(value, field->type() == FieldDescriptor::TYPE_STRING, out_);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        WriteBraced(single ? r->GetMessage(message, field) : r->GetRepeatedMessage(message, field, index));
        break;
    }
  }

  // Map entries by key, so that one map always renders the same way.
  void WriteMap(const Message& message, const FieldDescriptor* field) {
    const Reflection* reflection = message.GetReflection();
    // Pointers into the message are sorted, not copies of the entries; stable_sort keeps entries
    // with equal keys in their reflection order.
    std::vector<const Message*> entries;
    for (int j = 0, n = reflection->FieldSize(message, field); j < n; ++j) {
      entries.push_back(&reflection->GetRepeatedMessage(message, field, j));
    }
    const FieldDescriptor* key = field->message_type()->map_key();
    std::stable_sort(entries.begin(), entries.end(),
                     [key](const Message* a, const Message* b) { return KeyLess(*a, *b, key); });
    for (const Message* entry : entries) {
      BeginField(field->name());
      WriteBraced(*entry);
    }
  }

  // Orders two entries by their key field; bool keys put false before true, and string keys use
  // std::string's operator<.
  static bool KeyLess(const Message& a, const Message& b, const FieldDescriptor* key) {
    const Reflection* ra = a.GetReflection();
    const Reflection* rb = b.GetReflection();
    switch (key->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return ra->GetInt32(a, key) < rb->GetInt32(b, key);
      case FieldDescriptor::CPPTYPE_INT64:
        return ra->GetInt64(a, key) < rb->GetInt64(b, key);
      case FieldDescriptor::CPPTYPE_UINT32:
        return ra->GetUInt32(a, key) < rb->GetUInt32(b, key);
      case FieldDescriptor::CPPTYPE_UINT64:
        return ra->GetUInt64(a, key) < rb->GetUInt64(b, key);
      case FieldDescriptor::CPPTYPE_BOOL:
        return ra->GetBool(a, key) < rb->GetBool(b, key);
      case FieldDescriptor::CPPTYPE_STRING:
        return ra->GetString(a, key) < rb->GetString(b, key);
      default:
        return false;  // no other type can be a map key
    }
  }

  // Setting at_start_ makes the first field inside the braces follow '{' without a space, and
  // clearing it after '}' gives the next field its space: a:{b:1 c:2} d:3. An empty message
  // renders as {}.
  void WriteBraced(const Message& message) {
    out_ += '{';
    at_start_ = true;
    WriteFields(message);
    out_ += '}';
    at_start_ = false;
  }

  // Undeclared fields by number; fields of one number keep their wire order.
  void WriteUnknown(const UnknownFieldSet& unknown) {
    // Indices into the set are sorted, not the fields, since the set is read only here.
    std::vector<int> order(unknown.field_count());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return unknown.field(a).number() < unknown.field(b).number(); });
    for (int i : order) {
      const UnknownField& field = unknown.field(i);
      BeginField(std::to_string(field.number()));
      char hex[24];
      switch (field.type()) {
        case UnknownField::TYPE_VARINT:
          // A varint prints as its raw unsigned 64-bit value: an int32 of -3 sent as a varint
          // shows as 18446744073709551613.
          AppendNumber(field.varint(), out_);
          break;
        case UnknownField::TYPE_FIXED32:
          // Fixed-width values print as zero-padded hex, 0x0000002a for 42; the 24-byte buffer
          // holds 0x, 16 digits and the terminator.
          std::snprintf(hex, sizeof hex, "0x%08" PRIx32, field.fixed32());
          out_ += hex;
          break;
        case UnknownField::TYPE_FIXED64:
          std::snprintf(hex, sizeof hex, "0x%016" PRIx64, field.fixed64());
          out_ += hex;
          break;
        case UnknownField::TYPE_LENGTH_DELIMITED:
          // Length-delimited data of an unknown field may be a string, bytes or a message, so it
          // is always escaped as bytes.
          AppendQuoted(field.length_delimited(), /*is_text=*/false, out_);
          break;
        // A group's own unknown fields are sorted the same way and written inside braces, with the
        // same spacing as a nested message.
        case UnknownField::TYPE_GROUP:
          out_ += '{';
          at_start_ = true;
          WriteUnknown(field.group());
          out_ += '}';
          at_start_ = false;
          break;
      }
    }
  }

  // Every name:value pair starts here; a space precedes each pair except the first of the output
  // and the first right after '{'.
  void BeginField(std::string_view name) {
    if (!at_start_) out_ += ' ';
    at_start_ = false;
    out_ += name;
    out_ += ':';
  }

  std::string out_;
  // True before the first field of the output or of a braced message, false after any field or
  // closing brace.
  bool at_start_ = true;
};

}  // namespace

std::string MessageText(const Message& message) {
  return TextWriter().Render(message);
}

std::string MessageText(const Message* message) {
  // A null pointer renders as <nil> instead of being dereferenced.
  if (message == nullptr) return "<nil>";
  return MessageText(*message);
}

}  // namespace schema
