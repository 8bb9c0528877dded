// The schema files compiled into the library, each with its generated
// descriptor table (which holds the file's serialized FileDescriptorProto).
// Immutable; thread-safe.
#ifndef HWINFO_SCHEMA_SCHEMA_FILES_H_
#define HWINFO_SCHEMA_SCHEMA_FILES_H_

#include <span>
#include <string_view>

namespace google::protobuf::internal {
struct DescriptorTable;
}

namespace schema {

struct SchemaFile {
  std::string_view path;  // "proto/pose.proto"
  const google::protobuf::internal::DescriptorTable* table;
};

// Every schema file of the library, sorted by path.
std::span<const SchemaFile> SchemaFiles();

}  // namespace schema

#endif  // HWINFO_SCHEMA_SCHEMA_FILES_H_
