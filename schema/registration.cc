/*
 * Registers the schema library's files in dependency order, either into the process-wide generated
 * pool or into a given pool. A Registrar indexes the library's files by path and visits
 * kVisitOrder, then any library file not listed there. For each unregistered file it first
 * recurses into the file's library imports, then calls a build callback, which is the only part
 * that differs between RegisterSchemaLibrary and RegisterSchemaFilesInto. One run shares its set
 * of registered paths and its RegistrationProgress, and the first failing build stops the run.
 * InitializeSchemaLibraryOrDie puts the route table, the library and the enumeration tables in
 * place and exits on failure.
 */
#include "schema/registration.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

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
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

// A path listed here that the library lacks fails with NOT_FOUND in Register. The order decides
// which visits find their file already registered through an earlier file's imports.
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
    // Each error reads "file: element: message", or "file: message" when the pool names no
    // element, and successive errors are joined with "; ".
    text += filename + ": " + (element_name.empty() ? "" : element_name + ": ") + message;
  }
  std::string text;
};

// The registration routine over any target: `build` registers one file whose
// imports are registered already.
class Registrar {
 public:
  using Build = std::function<base::Status(const SchemaFile&)>;

  // Register finds files through this index and treats any import missing from it as outside the
  // library.
  Registrar(Build build, RegistrationProgress* progress) : build_(std::move(build)), progress_(progress) {
    for (const SchemaFile& file : SchemaFiles()) files_.emplace(file.path, &file);
  }

  base::Status Run() {
    // Files dropped into the library but missing from the visiting order are
    // still registered, after the others.
    std::vector<std::string_view> order(std::begin(kVisitOrder), std::end(kVisitOrder));
    std::set<std::string_view> listed(order.begin(), order.end());
    for (const auto& [path, file] : files_) {
      // Unlisted paths follow in the map's order, sorted by path.
      if (!listed.count(path)) order.push_back(path);
    }
    for (std::string_view path : order) {
      if (registered_.count(path)) {
        // This counts a visit whose file an earlier visit already registered as one of its
        // imports.
        ++progress_->visits_found_registered;
        continue;
      }
      if (base::Status status = Register(path); !status.ok()) return status;
    }
    return base::Status::Ok();
  }

 private:
  base::Status Register(std::string_view path) {
    auto it = files_.find(path);
    if (it == files_.end()) return base::NotFoundError("schema file " + std::string(path) + " is not in the library");
    const SchemaFile& file = *it->second;
    for (std::string_view dependency : file.imports) {
      // Imports outside the library are not registered here. Imports registered already are not
      // rebuilt, so a file imported by several others is built once.
      if (!files_.count(dependency) || registered_.count(dependency)) continue;  // published, or done
      if (base::Status status = Register(dependency); !status.ok()) return status;
    }
    if (base::Status built = build_(file); !built.ok()) {
      // The callback's status code is kept and only the message gains the path, so a conflict
      // stays ALREADY_EXISTS.
      return base::Status(built.code(), "cannot register schema file " + std::string(path) + ": " + built.message());
    }
    // The path is marked only after its build succeeds, so a failure leaves it unregistered and
    // absent from registered_order.
    registered_.insert(file.path);
    progress_->registered_order.emplace_back(file.path);
    return base::Status::Ok();
  }

  Build build_;
  RegistrationProgress* progress_;
  std::map<std::string_view, const SchemaFile*> files_;
  std::set<std::string_view> registered_;
};

base::Status RunRegistrar(Registrar::Build build, RegistrationProgress* progress) {
  RegistrationProgress unused;
  // A null progress writes into a local record that is then discarded, so callers need not pass
  // one.
  return Registrar(std::move(build), progress ? progress : &unused).Run();
}

}  // namespace

std::span<const std::string_view> RegistrationVisitOrder() {
  return kVisitOrder;
}

base::Status RegisterSchemaLibrary(RegistrationProgress* progress) {
  return RunRegistrar(
      [](const SchemaFile& file) {
        // Building from the generated database checks every name against
        // those registered before; a conflict leaves the file unbuilt.
        if (!DescriptorPool::generated_pool()->FindFileByName(std::string(file.path))) {
          return base::Status(base::StatusCode::kAlreadyExists,
                              "it conflicts with a file or name registered already (see the log above)");
        }
        // Every type's reflection of the file, built now.
        (void)file.generated_file();
        return base::Status::Ok();
      },
      progress);
}

base::Status RegisterSchemaFilesInto(DescriptorPool* pool, RegistrationProgress* progress) {
  return RunRegistrar(
      [pool](const SchemaFile& file) {
        const FileDescriptor* generated = DescriptorPool::generated_pool()->FindFileByName(std::string(file.path));
        if (generated == nullptr) return base::NotFoundError("it is not registered in the generated pool");
        FileDescriptorProto proto;
        generated->CopyTo(&proto);
        // Comparing the serialized descriptors tells a file already held in the same form apart
        // from a different file under the same name.
        if (const FileDescriptor* existing = pool->FindFileByName(proto.name())) {
          FileDescriptorProto held;
          existing->CopyTo(&held);
          if (held.SerializeAsString() != proto.SerializeAsString()) {
            return base::Status(base::StatusCode::kAlreadyExists,
                                "a different file " + std::string(file.path) + " is registered already");
          }
        }
        ErrorCollector errors;
        if (!pool->BuildFileCollectingErrors(proto, &errors)) {
          // Every build failure of the target pool is reported as ALREADY_EXISTS, with the
          // collected error text as the message.
          return base::Status(base::StatusCode::kAlreadyExists, errors.text);
        }
        return base::Status::Ok();
      },
      progress);
}

void InitializeSchemaLibraryOrDie() {
  // BuildRouteTable reads only constant route data and never the descriptor pool, so the table can
  // be built before registration.
  if (base::Status installed = InstallRobotApiRouteTable(); !installed.ok()) {
    std::fprintf(stderr, "schema library: %s\n", installed.message().c_str());
    std::exit(1);
  }
  if (base::Status registered = RegisterSchemaLibrary(); !registered.ok()) {
    std::fprintf(stderr, "schema library: %s\n", registered.message().c_str());
    std::exit(1);
  }
  // This is reached only when both steps above succeeded, since either failure exits first.
  BuildEnumNameTables();
}

}  // namespace schema
