// The lookup tables of the library's enumerations: for each enumeration of
// every schema file (nested ones included), number to value name and value
// name to number.
//
// The tables are filled once, at start (BuildEnumNameTables, run by
// InitializeSchemaLibraryOrDie after registration), from the registered
// descriptors; a lookup before that fills them first. Afterwards they are
// read-only, and any number of threads may read them at once. Names are
// views into the descriptors, which live as long as the process.
//
// proto3 enumerations are open: a message may hold a number that its
// enumeration does not declare. Such a number has no name here, and
// EnumValueName renders it as its decimal ("10015", "-3").
#ifndef HWINFO_SCHEMA_ENUM_NAMES_H_
#define HWINFO_SCHEMA_ENUM_NAMES_H_

#include <google/protobuf/generated_enum_reflection.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace google::protobuf {
class EnumDescriptor;
}

namespace schema {

struct EnumNameTable {
  const google::protobuf::EnumDescriptor* type;
  // Where two names share a number, the number maps to the first declared.
  std::unordered_map<int32_t, std::string_view> name_of_number;
  std::unordered_map<std::string_view, int32_t> number_of_name;
};

// Fills the tables of every enumeration of the library. Idempotent.
void BuildEnumNameTables();

// The number of enumerations that have tables (the library's enumerations).
size_t EnumNameTableCount();

// The tables of an enumeration of the library, or null for any other
// enumeration (a published file's, or one from another pool).
const EnumNameTable* FindEnumNameTable(const google::protobuf::EnumDescriptor* type);
const EnumNameTable* FindEnumNameTable(std::string_view full_name);  // "pose.Pose"-style

// The name of `number` in `type`, or the number in decimal when it has none.
std::string EnumValueName(const google::protobuf::EnumDescriptor* type, int32_t number);

// The number named `name` in `type`, or nothing.
std::optional<int32_t> EnumValueNumber(const google::protobuf::EnumDescriptor* type, std::string_view name);

// The same for a generated enumeration type: EnumValueName(robot_pty::FAIL).
template <typename Enum>
requires std::is_enum_v<Enum> std::string EnumValueName(Enum value) {
  return EnumValueName(google::protobuf::GetEnumDescriptor<Enum>(), static_cast<int32_t>(value));
}

}  // namespace schema

#endif  // HWINFO_SCHEMA_ENUM_NAMES_H_
