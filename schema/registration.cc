#include "schema/registration.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/generated_message_reflection.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "schema/enum_names.h"
#include "schema/route_table.h"
#include "schema/schema_files.h"

namespace schema {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptorProto;

constexpr std::string_view kVisitOrder[] = {
    "cloud/action_backend.proto",
    "proto/base_station_cloud.proto",
    "proto/base_station_common.proto",
    "proto/base_station_manager.proto",
    "proto/base_station_mqtt.proto",
    "proto/bottom_interact_center.proto",
    "proto/cleaning_component.proto",
    "cloud/coverageplanninng.proto",
    "cloud/cron_service.proto",
    "proto/data_center.proto",
    "proto/execute_engine.proto",
    "proto/hardware_information.proto",
    "proto/inner_task_center.proto",
    "proto/lift_system.proto",
    "cloud/map_types.proto",
    "cloud/meta_backend.proto",
    "proto/monitor.proto",
    "cloud/ota_server.proto",
    "proto/pose.proto",
    "proto/robot.proto",
    "cloud/robot_api_server.proto",
    "proto/robot_common.proto",
    "cloud/robot_ota_server.proto",
    "cloud/robot_ping.proto",
    "cloud/robot_pty.proto",
    "cloud/robot_record.proto",
    "cloud/robot_tunnel.proto",
    "cloud/robot_upload_data.proto",
    "cloud/rosproxy.proto",
    "proto/sensor_data.proto",
    "cloud/quellmir-canal.proto",
    "proto/task_center.proto",
    "cloud/task_manage.proto",
    "cloud/task_types.proto",
    "cloud/trash_types.proto",
    "cloud/version_types.proto",
};

// Collects the pool's build errors into one message.
class ErrorCollector final : public DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const google::protobuf::Message*,
                ErrorLocation, const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += filename + ": " + (element_name.empty() ? "" : element_name + ": ") + message;
  }
  std::string text;
};

// The registration routine over any target: `build` registers one file whose
// imports are registered already and returns an error text, or empty.
class Registrar {
 public:
  using Build = std::function<std::string(const SchemaFile&, const FileDescriptorProto&)>;

  explicit Registrar(Build build) : build_(std::move(build)) {
    for (const SchemaFile& file : SchemaFiles()) files_.emplace(file.path, &file);
  }

  RegistrationResult Run() {
    // Files dropped into the library but missing from the visiting order are
    // still registered, after the others.
    std::vector<std::string_view> order(std::begin(kVisitOrder), std::end(kVisitOrder));
    std::set<std::string_view> listed(order.begin(), order.end());
    for (const auto& [path, file] : files_) {
      if (!listed.count(path)) order.push_back(path);
    }
    for (std::string_view path : order) {
      if (registered_.count(path)) {
        ++result_.visits_found_registered;
        continue;
      }
      if (!Register(path)) break;
    }
    return std::move(result_);
  }

 private:
  bool Register(std::string_view path) {
    auto it = files_.find(path);
    if (it == files_.end()) {
      result_.error = "schema file " + std::string(path) + " is not in the library";
      return false;
    }
    const SchemaFile& file = *it->second;
    FileDescriptorProto proto;
    if (!proto.ParseFromArray(file.table->descriptor, file.table->size)) {
      result_.error = "schema file " + std::string(path) + ": its serialized descriptor does not parse";
      return false;
    }
    for (const std::string& dependency : proto.dependency()) {
      if (!files_.count(dependency) || registered_.count(dependency)) continue;  // published, or done
      if (!Register(dependency)) return false;
    }
    std::string error = build_(file, proto);
    if (!error.empty()) {
      result_.error = "cannot register schema file " + std::string(path) + ": " + error;
      return false;
    }
    registered_.insert(file.path);  // `path` may view a caller's import list, which goes away
    result_.registered_order.emplace_back(path);
    return true;
  }

  Build build_;
  std::map<std::string_view, const SchemaFile*> files_;
  std::set<std::string_view> registered_;
  RegistrationResult result_;
};

}  // namespace

std::span<const std::string_view> RegistrationVisitOrder() {
  return kVisitOrder;
}

RegistrationResult RegisterSchemaLibrary() {
  return Registrar([](const SchemaFile& file, const FileDescriptorProto&) -> std::string {
           // Building from the generated database checks every name against
           // those registered before; a conflict leaves the file unbuilt.
           if (!DescriptorPool::generated_pool()->FindFileByName(std::string(file.path))) {
             return "it conflicts with a file or name registered already (see the log above)";
           }
           // Every descriptor and every type's reflection, built now.
           google::protobuf::internal::AssignDescriptors(file.table, /*eager=*/true);
           return {};
         })
      .Run();
}

RegistrationResult RegisterSchemaFilesInto(DescriptorPool* pool) {
  return Registrar([pool](const SchemaFile& file, const FileDescriptorProto& proto) -> std::string {
           if (const auto* existing = pool->FindFileByName(proto.name())) {
             FileDescriptorProto held;
             existing->CopyTo(&held);
             if (held.SerializeAsString() != proto.SerializeAsString()) {
               return "a different file " + std::string(file.path) + " is registered already";
             }
           }
           ErrorCollector errors;
           if (!pool->BuildFileCollectingErrors(proto, &errors)) return errors.text;
           return {};
         })
      .Run();
}

void InitializeSchemaLibraryOrDie() {
  if (std::string error = InstallRobotApiRouteTable(); !error.empty()) {
    std::fprintf(stderr, "schema library: %s\n", error.c_str());
    std::exit(1);
  }
  RegistrationResult result = RegisterSchemaLibrary();
  if (!result.ok()) {
    std::fprintf(stderr, "schema library: %s\n", result.error.c_str());
    std::exit(1);
  }
  BuildEnumNameTables();
}

}  // namespace schema
