// The enumeration lookup tables: one pair for each of the library's
// enumerations, complete, and the decimal form of numbers without a name.

#include "schema/enum_names.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/meta_backend.pb.h"
#include "cloud/robot_pty.pb.h"
#include "proto/robot_common.pb.h"
#include "schema/schema_files.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;

// Checks the tables of `type` against its declared values.
void ExpectCompleteTable(const EnumDescriptor* type, int& tables_seen) {
  // Tags every failure below with the enumeration's full name, since one test walks all
  // enumerations through this function.
  SCOPED_TRACE(type->full_name());
  const schema::EnumNameTable* table = schema::FindEnumNameTable(type);
  ASSERT_NE(table, nullptr);
  // Lookup by full name must return the very same table object as lookup by descriptor; the
  // pointers are compared, not contents.
  EXPECT_EQ(schema::FindEnumNameTable(type->full_name()), table);
  EXPECT_EQ(table->type, type);
  // Entries must match the declared values one for one, counting every declared name as
  // value_count does.
  EXPECT_EQ(table->number_of_name.size(), static_cast<size_t>(type->value_count()));
  for (int i = 0; i < type->value_count(); ++i) {
    const auto* value = type->value(i);
    EXPECT_EQ(schema::EnumValueNumber(type, value->name()), value->number()) << value->name();
    // The first name declared for a number is its name.
    EXPECT_EQ(schema::EnumValueName(type, value->number()), type->FindValueByNumber(value->number())->name());
  }
  // Reached only when the table was found; a failed ASSERT_NE above returns before the count is
  // raised.
  ++tables_seen;
}

// Enumerations declared inside messages, at any depth, are reached by recursing through nested
// types; the file-level loop alone sees only top-level ones.
void ExpectCompleteTables(const Descriptor* message, int& tables_seen) {
  for (int i = 0; i < message->enum_type_count(); ++i) ExpectCompleteTable(message->enum_type(i), tables_seen);
  for (int i = 0; i < message->nested_type_count(); ++i) ExpectCompleteTables(message->nested_type(i), tables_seen);
}

TEST(EnumNames, EveryEnumerationOfTheLibraryHasCompleteTables) {
  int tables_seen = 0;
  for (const schema::SchemaFile& schema_file : schema::SchemaFiles()) {
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(std::string(schema_file.path));
    ASSERT_NE(file, nullptr) << schema_file.path;
    for (int i = 0; i < file->enum_type_count(); ++i) ExpectCompleteTable(file->enum_type(i), tables_seen);
    for (int i = 0; i < file->message_type_count(); ++i) ExpectCompleteTables(file->message_type(i), tables_seen);
  }
  // Both counts must agree: every enumeration reached through the schema file list has a table,
  // and the library holds no table beyond those 74.
  EXPECT_EQ(tables_seen, 74);
  EXPECT_EQ(schema::EnumNameTableCount(), 74u);
}

TEST(EnumNames, NumbersWithoutANameRenderAsDecimal) {
  // 10015 is the one gap in the robot event numbers.
  EXPECT_EQ(schema::EnumValueName(robot_common::RobotEventId::LOCATION_LOST), "LOCATION_LOST");
  EXPECT_EQ(schema::EnumValueName(static_cast<robot_common::RobotEventId>(10015)), "10015");
  EXPECT_EQ(schema::EnumValueName(robot_common::RobotEventId::EMERGENCY_STOP_PRESSED), "EMERGENCY_STOP_PRESSED");
  // An undeclared negative number keeps its minus sign in the decimal form.
  EXPECT_EQ(schema::EnumValueName(static_cast<robot_pty::Code>(-3)), "-3");
  // The lowest int32 must print in full with its sign, the hardest case for a decimal conversion.
  EXPECT_EQ(schema::EnumValueName(robot_pty::Code_descriptor(), INT32_MIN), "-2147483648");
}

TEST(EnumNames, NestedEnumerationsAndNamesAreLookedUpByTheirOwnTable) {
  EXPECT_EQ(schema::EnumValueName(robot_pty::PtyMsg::WINCH), "WINCH");
  EXPECT_EQ(schema::EnumValueNumber(robot_pty::PtyMsg_MsgType_descriptor(), "WINCH"), 6);
  EXPECT_EQ(schema::EnumValueName(meta_backend::Metadata::OTHER), "OTHER");
  ASSERT_NE(schema::FindEnumNameTable("meta_backend.Metadata.ObjType"), nullptr);
  EXPECT_EQ(schema::FindEnumNameTable("meta_backend.Metadata.ObjType")->type,
            meta_backend::Metadata_ObjType_descriptor());

  // A name of another enumeration of the same file is no name here.
  EXPECT_EQ(schema::EnumValueNumber(robot_pty::Code_descriptor(), "WINCH"), std::nullopt);
  EXPECT_EQ(schema::EnumValueNumber(robot_pty::Code_descriptor(), "fail"), std::nullopt);  // case counts
  EXPECT_EQ(schema::EnumValueNumber(robot_pty::Code_descriptor(), "FAIL"), 1);
  // An unknown full name yields null rather than a table of another enumeration.
  EXPECT_EQ(schema::FindEnumNameTable("robot_pty.NoSuchEnum"), nullptr);
}

TEST(EnumNames, EnumerationsFromOutsideTheLibraryHaveNoTablesButStillName) {
  const EnumDescriptor* published = google::protobuf::FieldDescriptorProto::Type_descriptor();
  // FieldDescriptorProto.Type belongs to no listed schema file, so it has no table; the calls
  // below check that naming and numbering still work through the descriptor alone.
  EXPECT_EQ(schema::FindEnumNameTable(published), nullptr);
  EXPECT_EQ(schema::EnumValueName(published, 9), "TYPE_STRING");
  // 99 is not declared, so it falls back to decimal just as undeclared numbers do for library
  // enumerations.
  EXPECT_EQ(schema::EnumValueName(published, 99), "99");
  EXPECT_EQ(schema::EnumValueNumber(published, "TYPE_BYTES"), 12);
}

}  // namespace
