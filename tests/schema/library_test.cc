// The schema library as a whole: which files it holds, their packages,
// imports and sizes, the order in which start-up registers them, and that
// every file, type and service can be found by its full name afterwards.
//
// kLibrary is the library's table of files, written out by hand in the order
// of registration; the tests compare the compiled library against it.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "schema/registration.h"
#include "schema/schema_files.h"
#include "tests/schema/published_files_pool.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::DescriptorProto;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::MessageFactory;

// A row with a default-constructed ServiceRow means that the file declares no service at all.
struct ServiceRow {
  std::string name;  // empty: the file has no service
  int methods = 0;
};

struct FileRow {
  std::string path;
  std::string package;
  std::vector<std::string> imports;  // in declaration order
  // The messages count leaves map entries out, which is why CountNested tallies map entries
  // separately.
  int messages;                      // nested included, map entries not
  int enums;                         // nested included
  ServiceRow service;
};

// In the order of registration.
const std::vector<FileRow> kLibrary = {
    {"proto/pose.proto", "pose", {}, 1, 0, {}},
    {"proto/task_center.proto", "task_center", {"proto/pose.proto"}, 22, 12, {}},
    {"cloud/action_backend.proto", "action_backend", {"proto/task_center.proto"}, 8, 0, {"ActionBackend", 4}},
    {"proto/base_station_common.proto", "quellmir_base_station_common", {}, 5, 1, {}},
    {"proto/base_station_cloud.proto", "quellmir_base_station_cloud", {"proto/base_station_common.proto"}, 11, 0, {}},
    {"proto/base_station_manager.proto",
     "quellmir_base_station_manager",
     {"proto/base_station_common.proto", "proto/pose.proto", "google/protobuf/timestamp.proto"},
     8,
     0,
     {"BaseStationManager", 3}},
    {"proto/base_station_mqtt.proto", "quellmir_base_station_mqtt", {"proto/base_station_common.proto"}, 15, 7, {}},
    {"proto/bottom_interact_center.proto", "common_pack", {}, 0, 2, {}},
    {"proto/cleaning_component.proto", "cleaning_component", {}, 14, 10, {}},
    {"cloud/coverageplanninng.proto", "coverageplanning", {}, 8, 0, {"Coverage", 2}},
    {"cloud/cron_service.proto", "crond_service", {}, 15, 0, {"CronService", 7}},
    {"proto/data_center.proto", "data_center", {}, 6, 0, {}},
    {"proto/execute_engine.proto", "execute_engine", {}, 0, 1, {}},
    {"proto/hardware_information.proto", "hardware_information", {}, 2, 0, {"HardwareInformation", 1}},
    {"proto/inner_task_center.proto", "task_center", {}, 3, 1, {}},
    {"proto/lift_system.proto", "lift_system", {"proto/inner_task_center.proto", "proto/pose.proto"}, 22, 6, {}},
    {"cloud/map_types.proto", "robot_api_server", {"proto/pose.proto", "proto/task_center.proto"}, 7, 0, {}},
    {"cloud/meta_backend.proto", "meta_backend", {"google/protobuf/timestamp.proto"}, 16, 2, {"MetaService", 7}},
    {"proto/monitor.proto", "monitor", {}, 4, 1, {}},
    {"cloud/ota_server.proto", "ota_server", {}, 35, 1, {"OtaServer", 12}},
    {"proto/sensor_data.proto", "bottom_internal", {}, 7, 6, {}},
    {"proto/robot.proto", "robot", {"proto/cleaning_component.proto", "proto/sensor_data.proto"}, 1, 0, {}},
    {"cloud/version_types.proto", "robot_api_server", {}, 3, 3, {}},
    {"cloud/task_types.proto", "robot_api_server", {"proto/pose.proto"}, 2, 0, {}},
    {"cloud/trash_types.proto", "robot_api_server", {}, 3, 0, {}},
    {"cloud/robot_api_server.proto",
     "robot_api_server",
     {"cloud/map_types.proto", "cloud/version_types.proto", "cloud/task_types.proto", "cloud/trash_types.proto",
      "proto/pose.proto", "proto/base_station_cloud.proto", "google/api/annotations.proto"},
     68,
     3,
     {"RobotApiServer", 30}},
    {"proto/robot_common.proto", "robot_common", {}, 0, 5, {}},
    {"cloud/robot_ota_server.proto", "robot_ota_server", {}, 6, 3, {"RobotOtaServer", 3}},
    {"cloud/robot_ping.proto", "robot_ping", {}, 2, 0, {"RobotPingService", 1}},
    {"cloud/robot_pty.proto",
     "robot_pty",
     {"google/protobuf/timestamp.proto", "google/protobuf/empty.proto"},
     8,
     2,
     {"PtyService", 4}},
    {"cloud/robot_record.proto", "robot_record", {}, 2, 0, {"RobotRecordService", 1}},
    {"cloud/robot_tunnel.proto", "robot_tunnel", {}, 10, 0, {"RobotService", 3}},
    {"cloud/robot_upload_data.proto",
     "robot_upload_data",
     {"cloud/meta_backend.proto"},
     2,
     0,
     {"RobotUploadDataService", 1}},
    {"cloud/rosproxy.proto",
     "rosproxy",
     {"proto/pose.proto", "proto/task_center.proto", "proto/data_center.proto", "proto/lift_system.proto",
      "cloud/robot_ota_server.proto"},
     66,
     3,
     {"RobotProxy", 34}},
    {"cloud/quellmir-canal.proto", "robot_api_server", {}, 2, 3, {"QuellmirCanalServer", 1}},
    {"cloud/task_manage.proto", "task_manage", {"proto/task_center.proto"}, 7, 2, {"TaskManage", 3}},
};

// The visits of start-up that find their file registered already.
const std::set<std::string> kVisitsFindingFileRegistered = {
    "proto/base_station_common.proto", "proto/pose.proto",          "proto/task_center.proto", "cloud/task_types.proto",
    "cloud/trash_types.proto",         "cloud/version_types.proto", "proto/sensor_data.proto",
};

// The path column, in table order; the table is written in the order of registration.
std::vector<std::string> RegistrationOrderOfTable() {
  std::vector<std::string> order;
  for (const FileRow& row : kLibrary) order.push_back(row.path);
  return order;
}

struct TypeCounts {
  int messages = 0;
  int map_entries = 0;
  int enums = 0;
};

// Map entries are counted apart, so that counts.messages can be compared with the table's column.
// Enumerations and nested types are followed into every message, including map entries.
void CountNested(const Descriptor* message, TypeCounts& counts) {
  if (message->options().map_entry()) {
    ++counts.map_entries;
  } else {
    ++counts.messages;
  }
  counts.enums += message->enum_type_count();
  for (int i = 0; i < message->nested_type_count(); ++i) CountNested(message->nested_type(i), counts);
}

// The file's own top-level enumerations come first, then every message tree adds its nested ones.
TypeCounts CountTypes(const FileDescriptor* file) {
  TypeCounts counts;
  counts.enums = file->enum_type_count();
  for (int i = 0; i < file->message_type_count(); ++i) CountNested(file->message_type(i), counts);
  return counts;
}

// Both sides are sets, so order does not matter here; the size check pins the number of distinct
// paths at 36.
TEST(SchemaLibrary, HoldsExactlyTheFilesOfTheTable) {
  std::set<std::string> compiled;
  for (const schema::SchemaFile& file : schema::SchemaFiles()) compiled.emplace(file.path);
  std::set<std::string> expected;
  for (const FileRow& row : kLibrary) expected.insert(row.path);
  EXPECT_EQ(compiled, expected);
  EXPECT_EQ(compiled.size(), 36u);
}

// The totals are summed only over rows that passed the ASSERTs, because an ASSERT failure ends the
// whole test.
TEST(SchemaLibrary, EachFileMatchesItsRowAndTheTotalsAddUp) {
  std::set<std::string> packages;
  int messages = 0, enums = 0, services = 0, methods = 0;
  for (const FileRow& row : kLibrary) {
    SCOPED_TRACE(row.path);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->package(), row.package);
    std::vector<std::string> imports;
    // dependency(i) follows the import order in the file, which is the order each row lists.
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, row.imports);

    TypeCounts counts = CountTypes(file);
    EXPECT_EQ(counts.messages, row.messages);
    EXPECT_EQ(counts.enums, row.enums);

    if (row.service.name.empty()) {
      EXPECT_EQ(file->service_count(), 0);
    } else {
      // This is an ASSERT because file->service(0) is read on the next lines; a file with more
      // than one service stops the test here.
      ASSERT_EQ(file->service_count(), 1);
      EXPECT_EQ(file->service(0)->name(), row.service.name);
      EXPECT_EQ(file->service(0)->method_count(), row.service.methods);
      ++services;
      methods += file->service(0)->method_count();
    }
    packages.insert(file->package());
    messages += counts.messages;
    enums += counts.enums;
  }
  // 36 files give 30 packages because robot_api_server is shared by six files and task_center by
  // two: 36 - 5 - 1 = 30.
  EXPECT_EQ(packages.size(), 30u);
  EXPECT_EQ(messages, 391);
  EXPECT_EQ(enums, 74);
  EXPECT_EQ(services, 17);
  EXPECT_EQ(methods, 117);
}

// Only short names of top-level messages and enumerations are compared, so the same name in two
// different packages is still reported. The first file to declare a name is kept, to show both
// places in the message.
TEST(SchemaLibrary, TopLevelTypeNamesAreUniqueAcrossPackages) {
  std::map<std::string, std::string> first_file_of_name;
  for (const FileRow& row : kLibrary) {
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.path);
    ASSERT_NE(file, nullptr) << row.path;
    std::vector<std::string> names;
    for (int i = 0; i < file->message_type_count(); ++i) names.push_back(file->message_type(i)->name());
    for (int i = 0; i < file->enum_type_count(); ++i) names.push_back(file->enum_type(i)->name());
    for (const std::string& name : names) {
      auto [it, inserted] = first_file_of_name.emplace(name, row.path);
      EXPECT_TRUE(inserted) << name << " is declared in " << it->second << " and " << row.path;
    }
  }
}

// The registration routine, run on the process-wide pool (again: the test
// main ran it at start, so every file is built there already) and on a fresh
// pool that holds only the published files the library imports.
class RegistrationOrder : public testing::Test {
 protected:
  // Replays the visiting order against the order of registration: a visit
  // registers its file last, after the imports it still lacks, so it finds
  // the file registered already exactly when the file came earlier.
  static std::set<std::string> VisitsFindingFileRegistered(const std::vector<std::string>& registered_order) {
    // position.at throws if a visited path is missing from registered_order, so a visit to an
    // unregistered file cannot be counted silently.
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < registered_order.size(); ++i) position[registered_order[i]] = i;
    std::set<std::string> no_ops;
    // registered_so_far is one past the furthest position registered yet. For example, the first
    // visit goes to cloud/action_backend.proto at position 2, which also registers its imports at
    // 0 and 1, so the counter becomes 3. A later visit to proto/pose.proto at 0 is below 3 and
    // counts as a no-op.
    size_t registered_so_far = 0;
    for (std::string_view visit : schema::RegistrationVisitOrder()) {
      size_t at = position.at(std::string(visit));
      if (at < registered_so_far) {
        no_ops.emplace(visit);
      } else {
        registered_so_far = at + 1;
      }
    }
    return no_ops;
  }
};

TEST_F(RegistrationOrder, FreshPoolRegistersImportsFirstInTheTableOrder) {
  // The pool is fresh, holding only the published files the library imports, so every schema file
  // is actually built here rather than found already built.
  DescriptorPool pool;
  ASSERT_NO_FATAL_FAILURE(schema_test::AddPublishedFiles(pool));
  schema::RegistrationProgress result;
  base::Status registered = schema::RegisterSchemaFilesInto(&pool, &result);
  ASSERT_TRUE(registered.ok()) << registered.message();
  EXPECT_EQ(result.registered_order, RegistrationOrderOfTable());
  // The count reported by the routine must equal the seven paths of kVisitsFindingFileRegistered,
  // and the replay on the next line checks which visits they are.
  EXPECT_EQ(result.visits_found_registered, 7);
  EXPECT_EQ(VisitsFindingFileRegistered(result.registered_order), kVisitsFindingFileRegistered);
  // The visiting order itself starts elsewhere than the registration order.
  EXPECT_EQ(schema::RegistrationVisitOrder().front(), "cloud/action_backend.proto");
  EXPECT_EQ(schema::RegistrationVisitOrder().size(), 36u);

  // Each row's file is looked up in the fresh pool, so the registration filled that pool and not
  // only the process-wide one.
  for (const FileRow& row : kLibrary) {
    const FileDescriptor* file = pool.FindFileByName(row.path);
    ASSERT_NE(file, nullptr) << row.path;
    EXPECT_EQ(file->package(), row.package);
  }
}

// Start-up already registered the library here; running it again must still report the table order
// and seven visits that found their file registered.
TEST_F(RegistrationOrder, ProcessWidePoolFollowsTheSameOrder) {
  schema::RegistrationProgress result;
  base::Status registered = schema::RegisterSchemaLibrary(&result);
  ASSERT_TRUE(registered.ok()) << registered.message();
  EXPECT_EQ(result.registered_order, RegistrationOrderOfTable());
  EXPECT_EQ(result.visits_found_registered, 7);
}

// Every full name that a file declares, read from the file's serialized
// descriptor (not from the pool that is being checked).
struct DeclaredNames {
  std::vector<std::string> messages;  // map entries included
  std::vector<std::string> enums;
  std::vector<std::string> enum_values;  // scoped like the enumeration's parent
  std::vector<std::string> services;
  std::vector<std::string> methods;
};

// A full name is the scope, a dot and the name, and nested messages take the parent's full name as
// their scope. For example, message M in package p holding N gives p.M and p.M.N.
void CollectMessageNames(const DescriptorProto& message, const std::string& scope, DeclaredNames& names) {
  const std::string full_name = scope + "." + message.name();
  names.messages.push_back(full_name);
  for (const auto& nested : message.nested_type()) CollectMessageNames(nested, full_name, names);
  for (const auto& enum_type : message.enum_type()) {
    names.enums.push_back(full_name + "." + enum_type.name());
    // Enumeration values take the parent's name, not the enumeration's: value V of enumeration E
    // in p.M is p.M.V.
    for (const auto& value : enum_type.value()) names.enum_values.push_back(full_name + "." + value.name());
  }
}

DeclaredNames CollectDeclaredNames(const FileDescriptorProto& file) {
  DeclaredNames names;
  for (const auto& message : file.message_type()) CollectMessageNames(message, file.package(), names);
  for (const auto& enum_type : file.enum_type()) {
    names.enums.push_back(file.package() + "." + enum_type.name());
    // Values of a top-level enumeration are scoped to the package alone, so V in package p is p.V.
    for (const auto& value : enum_type.value()) names.enum_values.push_back(file.package() + "." + value.name());
  }
  for (const auto& service : file.service()) {
    const std::string full_name = file.package() + "." + service.name();
    names.services.push_back(full_name);
    for (const auto& method : service.method()) names.methods.push_back(full_name + "." + method.name());
  }
  return names;
}

// The schema files as protoc describes them (the build's descriptor set),
// by path: a source of their content apart from the library's own code.
std::map<std::string, FileDescriptorProto> FilesOfTheDescriptorSet() {
  // If HWINFO_DESCRIPTOR_SET cannot be read, parsing fails and the map comes back empty, so every
  // file's ASSERT on its lookup fails as well.
  google::protobuf::FileDescriptorSet set;
  std::ifstream in(HWINFO_DESCRIPTOR_SET, std::ios::binary);
  EXPECT_TRUE(set.ParseFromIstream(&in)) << HWINFO_DESCRIPTOR_SET;
  std::map<std::string, FileDescriptorProto> files;
  for (const FileDescriptorProto& file : set.file()) files.emplace(file.name(), file);
  return files;
}

// Names are taken from protoc's descriptor set rather than from the pool being checked, so a type
// missing from the pool cannot also be missing from the list of names to check.
TEST(SchemaLibrary, EveryDeclaredNameIsFoundInTheGeneratedPoolAndFactory) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  MessageFactory* factory = MessageFactory::generated_factory();
  const std::map<std::string, FileDescriptorProto> described = FilesOfTheDescriptorSet();
  int messages = 0, enums = 0, services = 0;
  for (const schema::SchemaFile& schema_file : schema::SchemaFiles()) {
    SCOPED_TRACE(std::string(schema_file.path));
    auto found = described.find(std::string(schema_file.path));
    ASSERT_NE(found, described.end());
    const FileDescriptorProto& proto = found->second;
    const FileDescriptor* file = pool->FindFileByName(proto.name());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name(), schema_file.path);
    // The library's own list of the file agrees with protoc on its imports
    // and reaches the file through its generated code.
    EXPECT_EQ(std::vector<std::string>(schema_file.imports.begin(), schema_file.imports.end()),
              std::vector<std::string>(proto.dependency().begin(), proto.dependency().end()));
    // generated_file() must return the very descriptor that the generated pool holds for the path.
    EXPECT_EQ(schema_file.generated_file(), file);

    DeclaredNames names = CollectDeclaredNames(proto);
    for (const std::string& name : names.messages) {
      const Descriptor* type = pool->FindMessageTypeByName(name);
      ASSERT_NE(type, nullptr) << name;
      EXPECT_EQ(type->file(), file) << name;
      // A prototype from the generated factory must exist for every message, map entries included,
      // and must report the same descriptor.
      const google::protobuf::Message* prototype = factory->GetPrototype(type);
      ASSERT_NE(prototype, nullptr) << name;
      EXPECT_EQ(prototype->GetDescriptor(), type) << name;
      ++messages;
    }
    for (const std::string& name : names.enums) {
      const EnumDescriptor* type = pool->FindEnumTypeByName(name);
      ASSERT_NE(type, nullptr) << name;
      EXPECT_EQ(type->file(), file) << name;
      ++enums;
    }
    for (const std::string& name : names.enum_values) {
      EXPECT_NE(pool->FindEnumValueByName(name), nullptr) << name;
    }
    for (const std::string& name : names.services) {
      EXPECT_NE(pool->FindServiceByName(name), nullptr) << name;
      ++services;
    }
    for (const std::string& name : names.methods) {
      EXPECT_NE(pool->FindMethodByName(name), nullptr) << name;
    }
  }
  // This is GE because these names include map entries, which the table's total of 391 leaves out.
  EXPECT_GE(messages, 391);  // map entries come on top
  EXPECT_EQ(enums, 74);
  EXPECT_EQ(services, 17);
}

}  // namespace
