/*
 * Turns protobuf file descriptors into text with one fact per line, reads that text back into a
 * map from key to value, and compares two such maps. DescribeSchemaLibrary looks up each schema
 * file in the generated pool, sorts the files by name and passes them to DescribeFiles.
 * DescribeFiles writes each file's enums, its messages (recursing into nested ones) and its
 * services into one stream. ParseContract splits each line into a key, whose width KeyWords fixes
 * per kind, and a value. Compare reports older keys that are missing or changed as breaks, and
 * counts new keys as additions.
 */
#include "tools/wire_contract/wire_contract.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <sstream>

#include "google/api/annotations.pb.h"
#include "schema/schema_files.h"

namespace wire_contract {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;

// Message, group and enum fields name the referenced type in full, so retyping such a field
// changes its value. Scalar fields use the descriptor's lowercase type name, such as double.
std::string FieldType(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_MESSAGE:
      return "message " + field.message_type()->full_name();
    case FieldDescriptor::TYPE_GROUP:
      return "group " + field.message_type()->full_name();
    case FieldDescriptor::TYPE_ENUM:
      return "enum " + field.enum_type()->full_name();
    default:
      return field.type_name();
  }
}

// Every label other than repeated or required prints as optional, so proto3 singular fields and
// explicitly optional fields look the same.
std::string Label(const FieldDescriptor& field) {
  switch (field.label()) {
    case FieldDescriptor::LABEL_REPEATED:
      return "repeated";
    case FieldDescriptor::LABEL_REQUIRED:
      return "required";
    default:
      return "optional";
  }
}

void DescribeEnum(const EnumDescriptor& e, std::ostream& out) {
  out << "enum " << e.full_name() << "\n";
  // Each value is keyed by enum name and value name, with its number as the value, so renumbering
  // changes a fact and renaming removes a key.
  for (int i = 0; i < e.value_count(); ++i) {
    out << "value " << e.full_name() << " " << e.value(i)->name() << " " << e.value(i)->number() << "\n";
  }
}

// Fields come first, then nested enums, then nested messages by recursion; map entry messages are
// nested types, so they are listed here too.
void DescribeMessage(const Descriptor& message, std::ostream& out) {
  out << "message " << message.full_name() << "\n";
  for (int i = 0; i < message.field_count(); ++i) {
    const FieldDescriptor& field = *message.field(i);
    out << "field " << message.full_name() << " " << field.name() << " " << field.number() << " " << Label(field) << " "
        << FieldType(field);
    // Only a real oneof is named; the synthetic oneof of a proto3 optional field is left out.
    if (field.real_containing_oneof()) out << " oneof=" << field.real_containing_oneof()->name();
    out << "\n";
  }
  for (int i = 0; i < message.enum_type_count(); ++i) DescribeEnum(*message.enum_type(i), out);
  for (int i = 0; i < message.nested_type_count(); ++i) DescribeMessage(*message.nested_type(i), out);
}

std::string Streaming(const MethodDescriptor& method) {
  if (method.client_streaming() && method.server_streaming()) return "bidi_streaming";
  if (method.client_streaming()) return "client_streaming";
  if (method.server_streaming()) return "server_streaming";
  return "unary";
}

// Writes the verb and path, then body and response body when set, then each additional binding
// after " | " by recursion; a rule with no pattern writes NONE. For example, GET /a with one POST
// /b binding whose body is * gives "GET /a | POST /b body=*".
void AppendRule(const google::api::HttpRule& rule, std::string* out) {
  using google::api::HttpRule;
  switch (rule.pattern_case()) {
    case HttpRule::kGet:
      *out += "GET " + rule.get();
      break;
    case HttpRule::kPut:
      *out += "PUT " + rule.put();
      break;
    case HttpRule::kPost:
      *out += "POST " + rule.post();
      break;
    case HttpRule::kDelete:
      *out += "DELETE " + rule.delete_();
      break;
    case HttpRule::kPatch:
      *out += "PATCH " + rule.patch();
      break;
    case HttpRule::kCustom:
      *out += rule.custom().kind() + " " + rule.custom().path();
      break;
    default:
      *out += "NONE";
      break;
  }
  if (!rule.body().empty()) *out += " body=" + rule.body();
  if (!rule.response_body().empty()) *out += " response_body=" + rule.response_body();
  for (const HttpRule& more : rule.additional_bindings()) {
    *out += " | ";
    AppendRule(more, out);
  }
}

// The HTTP binding of `method`, or empty. The options are read again as the
// generated type, so the binding is found also in a pool built at run time.
std::string HttpBinding(const MethodDescriptor& method) {
  google::protobuf::MethodOptions options;
  // A failed parse and a missing http extension both give an empty string, which DescribeFile
  // treats as no binding.
  if (!options.ParseFromString(method.options().SerializeAsString()) || !options.HasExtension(google::api::http)) {
    return {};
  }
  std::string text;
  AppendRule(options.GetExtension(google::api::http), &text);
  return text;
}

void DescribeFile(const FileDescriptor& file, std::ostream& out) {
  out << "file " << file.name() << " package " << file.package() << "\n";
  for (int i = 0; i < file.enum_type_count(); ++i) DescribeEnum(*file.enum_type(i), out);
  for (int i = 0; i < file.message_type_count(); ++i) DescribeMessage(*file.message_type(i), out);
  for (int i = 0; i < file.service_count(); ++i) {
    const auto& service = *file.service(i);
    out << "service " << service.full_name() << "\n";
    for (int m = 0; m < service.method_count(); ++m) {
      const MethodDescriptor& method = *service.method(m);
      out << "method " << method.full_name() << " " << method.input_type()->full_name() << " "
          << method.output_type()->full_name() << " " << Streaming(method) << "\n";
      // The http line exists only for bound methods, and it is keyed by the same full method name
      // as the method line.
      if (std::string binding = HttpBinding(method); !binding.empty()) {
        out << "http " << method.full_name() << " " << binding << "\n";
      }
    }
  }
}

// How many words after the kind make up the key of a fact; the rest of the
// line is its value. 0 for a kind that does not exist.
int KeyWords(std::string_view kind) {
  // For example, "field pose.Pose X 1 optional double" has the key "field pose.Pose X" and the
  // value "1 optional double".
  if (kind == "field" || kind == "value") return 2;
  if (kind == "file" || kind == "message" || kind == "enum" || kind == "service" || kind == "method" ||
      kind == "http") {
    return 1;
  }
  return 0;
}

}  // namespace

std::string DescribeFiles(std::span<const FileDescriptor* const> files) {
  std::ostringstream out;
  for (const FileDescriptor* file : files) DescribeFile(*file, out);
  return out.str();
}

std::string DescribeSchemaLibrary() {
  std::vector<const FileDescriptor*> files;
  for (const schema::SchemaFile& file : schema::SchemaFiles()) {
    if (const FileDescriptor* found =
            google::protobuf::DescriptorPool::generated_pool()->FindFileByName(std::string(file.path))) {
      files.push_back(found);
    }
  }
  // Sorting by path makes the output independent of the order returned by SchemaFiles; paths the
  // pool cannot find were skipped by the loop above.
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
  return DescribeFiles(files);
}

Contract ParseContract(std::string_view text) {
  Contract contract;
  // Blank lines and comment lines are counted too, so error line numbers match the text as
  // written.
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When no newline remains, the whole rest is the last line, so text without a final newline
    // still yields its last fact.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;

    // The key is the kind and its key words; the value is the rest as written.
    std::string_view rest = line;
    std::string key;
    auto take_word = [&rest]() {
      size_t space = rest.find(' ');
      std::string_view word = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      return word;
    };
    std::string_view kind = take_word();
    int needed = KeyWords(kind), taken = 0;
    key.assign(kind);
    // Stops early when the line runs out of words; for example, "field pose.Pose" takes only one
    // of its two key words and is reported below.
    for (; taken < needed && !rest.empty(); ++taken) key += " " + std::string(take_word());
    // Unknown kinds (needing 0 words) and short lines become errors and are not stored.
    if (needed == 0 || taken < needed) {
      contract.errors.push_back("line " + std::to_string(number) + ": " + std::string(line));
      continue;
    }
    // The first occurrence of a key wins; a later duplicate is reported and its value is dropped.
    if (!contract.facts.emplace(key, std::string(rest)).second) {
      contract.errors.push_back("line " + std::to_string(number) + ": repeats " + key);
    }
  }
  return contract;
}

Comparison Compare(const Contract& before, const Contract& after) {
  Comparison result;
  // Only keys of the older contract can break; the facts map is ordered, so breaks come out sorted
  // by key.
  for (const auto& [key, value] : before.facts) {
    auto it = after.facts.find(key);
    if (it == after.facts.end()) {
      result.breaks.push_back(key + ": removed (was \"" + value + "\")");
    } else if (it->second != value) {
      result.breaks.push_back(key + ": was \"" + value + "\", is \"" + it->second + "\"");
    }
  }
  for (const auto& [key, value] : after.facts) {
    if (!before.facts.count(key)) ++result.additions;
  }
  return result;
}

}  // namespace wire_contract
