// The legacy form of a type's descriptor, for peers that still ask for it:
// the compressed descriptor of the type's file (a gzip stream whose content
// is the file's serialized FileDescriptorProto as registered, every field's
// JSON name included) together with the type's index path in that file.
//
// The index path is the list of positions, counted from 0, that lead from the
// file to the type: a top-level message or enumeration has its position in
// the file; a nested message adds its position among its parent's nested
// messages (map entries count), a nested enumeration its position among its
// parent's enumerations. ItemReply of proto/hardware_information.proto has
// the path {1}.
//
// A file's compressed descriptor is made on the first call for any type of
// that file and kept for the life of the process; all types of one file get
// the same bytes. Thread-safe: each file has a once-guard, so whichever
// thread asks first compresses and any that ask meanwhile wait for it.
// Only types of the library's files in the generated pool have a legacy
// descriptor.
#ifndef HWINFO_SCHEMA_LEGACY_DESCRIPTOR_H_
#define HWINFO_SCHEMA_LEGACY_DESCRIPTOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/status_or.h"

namespace google::protobuf {
class Descriptor;
class EnumDescriptor;
class FileDescriptor;
}  // namespace google::protobuf

namespace schema {

struct LegacyTypeDescriptor {
  std::string_view gzipped_file;  // lives as long as the process
  std::vector<int> index_path;
};

// The serialized FileDescriptorProto of `file` (deterministic bytes, JSON
// names included): the content of its compressed descriptor.
std::string SerializedFile(const google::protobuf::FileDescriptor* file);

// INVALID_ARGUMENT for a null type, NOT_FOUND for a type of no library file
// in the generated pool, INTERNAL when compression fails.
base::StatusOr<LegacyTypeDescriptor> LegacyDescriptor(const google::protobuf::Descriptor* message_type);
base::StatusOr<LegacyTypeDescriptor> LegacyDescriptor(const google::protobuf::EnumDescriptor* enum_type);

}  // namespace schema

#endif  // HWINFO_SCHEMA_LEGACY_DESCRIPTOR_H_
