/*
 * Builds, once per process, a lookup table for each enumeration of the library's schema files. It
 * walks every registered file's top-level enumerations and, recursively, those nested in its
 * messages, mapping number to name and name to number. Tables() keeps the result in a
 * function-local static, so the first lookup of any kind fills it and later calls only read it.
 * Lookups go by descriptor pointer or by full name. EnumValueName and EnumValueNumber fall back to
 * the descriptor itself for enumerations without a table, and EnumValueName renders a number with
 * no name in decimal.
 */
#include "schema/enum_names.h"

#include <google/protobuf/descriptor.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "schema/schema_files.h"

namespace schema {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

// Owns the tables; both maps point into `tables` and key on views into the descriptors, so the
// maps are valid only while `tables` and the descriptor pool are.
struct EnumNameTables {
  std::vector<std::unique_ptr<EnumNameTable>> tables;
  std::unordered_map<const EnumDescriptor*, const EnumNameTable*> by_type;
  std::unordered_map<std::string_view, const EnumNameTable*> by_full_name;
};

void AddTable(const EnumDescriptor* type, EnumNameTables& all) {
  auto table = std::make_unique<EnumNameTable>();
  table->type = type;
  for (int i = 0; i < type->value_count(); ++i) {
    const auto* value = type->value(i);
    table->name_of_number.emplace(value->number(), value->name());  // keeps the first of an alias
    // Value names are unique within one enumeration, so this emplace never drops an entry, unlike
    // the number map above.
    table->number_of_name.emplace(value->name(), value->number());
  }
  all.by_type.emplace(type, table.get());
  all.by_full_name.emplace(type->full_name(), table.get());
  all.tables.push_back(std::move(table));
}

void AddNestedTables(const Descriptor* message, EnumNameTables& all) {
  for (int i = 0; i < message->enum_type_count(); ++i) AddTable(message->enum_type(i), all);
  // Recurses through every level of nesting, so an enumeration declared at any depth gets a table.
  for (int i = 0; i < message->nested_type_count(); ++i) AddNestedTables(message->nested_type(i), all);
}

EnumNameTables Fill() {
  EnumNameTables all;
  for (const SchemaFile& schema_file : SchemaFiles()) {
    // Registration has built every file already; this only looks it up.
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(std::string(schema_file.path));
    if (file == nullptr) {
      // Only reachable when registration failed, which ends the process.
      std::fprintf(stderr, "schema library: no descriptor for %.*s\n", static_cast<int>(schema_file.path.size()),
                   schema_file.path.data());
      std::abort();
    }
    for (int i = 0; i < file->enum_type_count(); ++i) AddTable(file->enum_type(i), all);
    for (int i = 0; i < file->message_type_count(); ++i) AddNestedTables(file->message_type(i), all);
  }
  return all;
}

// Filled on first use, which start-up makes happen on its one thread.
const EnumNameTables& Tables() {
  // The language runs this initializer exactly once, even if threads race to the first call, and
  // every later caller sees the filled tables.
  static const EnumNameTables tables = Fill();
  return tables;
}

}  // namespace

void BuildEnumNameTables() {
  (void)Tables();
}

size_t EnumNameTableCount() {
  return Tables().tables.size();
}

const EnumNameTable* FindEnumNameTable(const EnumDescriptor* type) {
  const auto& by_type = Tables().by_type;
  auto it = by_type.find(type);
  return it == by_type.end() ? nullptr : it->second;
}

const EnumNameTable* FindEnumNameTable(std::string_view full_name) {
  const auto& by_full_name = Tables().by_full_name;
  auto it = by_full_name.find(full_name);
  return it == by_full_name.end() ? nullptr : it->second;
}

std::string EnumValueName(const EnumDescriptor* type, int32_t number) {
  if (const EnumNameTable* table = FindEnumNameTable(type)) {
    auto it = table->name_of_number.find(number);
    if (it != table->name_of_number.end()) return std::string(it->second);
  } else if (type != nullptr) {
    // An enumeration from outside the library: ask its descriptor.
    if (const auto* value = type->FindValueByNumber(number)) return value->name();
  }
  // Reached for a number its enumeration does not declare, and for a null type, which no table is
  // keyed on: -3 becomes "-3".
  return std::to_string(number);
}

std::optional<int32_t> EnumValueNumber(const EnumDescriptor* type, std::string_view name) {
  if (const EnumNameTable* table = FindEnumNameTable(type)) {
    auto it = table->number_of_name.find(name);
    if (it != table->number_of_name.end()) return it->second;
    // A library enumeration answers from its table only; a name missing there yields nothing,
    // without asking the descriptor.
    return std::nullopt;
  }
  if (type != nullptr) {
    if (const auto* value = type->FindValueByName(std::string(name))) return value->number();
  }
  return std::nullopt;
}

}  // namespace schema
