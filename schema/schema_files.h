// The schema files compiled into the library: each file's path, its imports
// and the generated code's way to the file's descriptor. Immutable;
// thread-safe.
#ifndef HWINFO_SCHEMA_SCHEMA_FILES_H_
#define HWINFO_SCHEMA_SCHEMA_FILES_H_

#include <span>
#include <string_view>

namespace google::protobuf {
class FileDescriptor;
}

namespace schema {

struct SchemaFile {
  std::string_view path;                      // "proto/pose.proto"
  std::span<const std::string_view> imports;  // as the file imports them, in order, published files included
  // The file's descriptor in the generated pool, reached through one type the
  // file declares, with every type's reflection of the file built. Call it
  // only once the generated pool holds the file (a conflict at registration
  // leaves it unbuilt, and this would then end the process). Being named here
  // is what links the file's generated code, and its registration, into
  // every program that uses the library, a static archive included.
  const google::protobuf::FileDescriptor* (*generated_file)();
};

// Every schema file of the library, sorted by path.
std::span<const SchemaFile> SchemaFiles();

}  // namespace schema

#endif  // HWINFO_SCHEMA_SCHEMA_FILES_H_
