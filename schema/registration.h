// Registration of the schema library at start.
//
// The registration routine of a file registers the library files that it
// imports first, in import order, then builds the file's descriptor and
// registers it with every full name it declares; a file registered already
// is left alone. Start-up runs the routines in a fixed visiting order
// (RegistrationVisitOrder), so the files become registered in dependency
// order: proto/pose.proto first, cloud/task_manage.proto last.
//
// RegisterSchemaLibrary targets the process-wide generated pool and message
// factory and builds every descriptor and every type's reflection at once,
// not lazily on first use. RegisterSchemaFilesInto does the same for any
// pool, from the files' descriptors as the generated pool holds them; there
// a file or full name that the pool holds already is a conflict, reported by
// name. Both use protobuf's public API only.
//
// Run once, on one thread, before anything reads the registries; afterwards
// the registries are read-only and safe to share.
#ifndef HWINFO_SCHEMA_REGISTRATION_H_
#define HWINFO_SCHEMA_REGISTRATION_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace google::protobuf {
class DescriptorPool;
}

namespace schema {

// What a registration did, up to its end or its error.
struct RegistrationProgress {
  std::vector<std::string> registered_order;  // paths, in the order they became registered
  int visits_found_registered = 0;            // routines of the visiting order that did nothing
};

// The order in which start-up visits the schema files.
std::span<const std::string_view> RegistrationVisitOrder();

// Registers every schema file in the process-wide generated pool. A conflict
// is ALREADY_EXISTS and names the conflicting file or name; `progress`, when
// given, says what was done up to then.
base::Status RegisterSchemaLibrary(RegistrationProgress* progress = nullptr);

// Registers every schema file in `pool`, which may hold other files; errors
// as above. Reads each file from the generated pool (building it there if
// start-up has not).
base::Status RegisterSchemaFilesInto(google::protobuf::DescriptorPool* pool, RegistrationProgress* progress = nullptr);

// Start-up of the library: registers every file and builds the enumeration
// tables and the route table. On a conflict prints the message on standard
// error and ends the process with status 1.
void InitializeSchemaLibraryOrDie();

}  // namespace schema

#endif  // HWINFO_SCHEMA_REGISTRATION_H_
