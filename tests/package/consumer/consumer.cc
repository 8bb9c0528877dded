// A fleet program built against an installed schema library: it starts the
// library as every program does, shows that every schema file came along and
// uses message types and their helpers (nothing of a runtime: the library
// has none).
// With a descriptor set as its argument it also counts the schema files in it.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/status.h"
#include "proto/hardware_information.pb.h"
#include "proto/pose.pb.h"
#include "schema/message_text.h"
#include "schema/registration.h"
#include "schema/schema_files.h"
#include "schema/utf8.h"

int main(int argc, char** argv) {
  schema::InitializeSchemaLibraryOrDie();
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();

  int registered = 0;
  for (const schema::SchemaFile& file : schema::SchemaFiles()) {
    registered += pool->FindFileByName(std::string(file.path)) != nullptr;
  }
  std::printf("%d schema files registered\n", registered);
  for (const char* name :
       {"quellmir_base_station_cloud.BaseStationInfoReportState.ReadyState", "task_manage.SyncCronTaskReq"}) {
    const auto* type = pool->FindMessageTypeByName(name);
    std::printf("%s: %s\n", name, type ? type->file()->name().c_str() : "missing");
  }

  pose::Pose pose;
  pose.set_x(1.5);
  pose::Pose back;
  back.ParseFromString(pose.SerializeAsString());
  std::printf("pose.Pose X after a round trip: %g\n", back.x());
  hardware_information::ItemReply reply;
  reply.set_message("\xff");
  std::string encoded;
  base::Status refused = schema::AppendEncodedChecked(reply, &encoded);
  std::printf("%s: %s\n", schema::MessageText(reply).c_str(), refused.message().c_str());

  if (argc > 1) {
    google::protobuf::FileDescriptorSet set;
    std::ifstream in(argv[1], std::ios::binary);
    if (!set.ParseFromIstream(&in)) {
      std::printf("%s does not parse\n", argv[1]);
      return 1;
    }
    int schema_files = 0;
    for (const auto& file : set.file()) {
      schema_files += file.name().starts_with("proto/") || file.name().starts_with("cloud/");
    }
    std::printf("descriptor set: %d schema files\n", schema_files);
  }
  return 0;
}
