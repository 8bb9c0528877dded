// A file or full name that a pool holds already stops registration, with a
// message that names it. Each case registers the library into a pool that
// holds the published files and one conflicting file.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

#include "schema/registration.h"
#include "tests/schema/published_files_pool.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptorProto;
using google::protobuf::TextFormat;

// One conflict case: a file built into the pool before the library, the text the error must
// contain, where registration must stop, and how many files it took before that.
struct ConflictCase {
  const char* label;
  const char* conflicting_file;  // FileDescriptorProto in text format
  // Searched for as a substring of the error message, like stopped_at. For a clash of full names
  // it is the name. For a clash of paths, or of a package with a message, it is the conflicting
  // file's path.
  const char* named_in_error;    // the conflicting file or name
  const char* stopped_at;        // the library file whose registration fails
  // Must equal the size of progress.registered_order after the failure: 0 when the first library
  // file clashes, 13 when proto/hardware_information.proto is the one refused.
  size_t registered_before;      // files registered before the stop
};

std::ostream& operator<<(std::ostream& os, const ConflictCase& c) {
  return os << c.label;
}

class RegistrationConflict : public testing::TestWithParam<ConflictCase> {};

TEST_P(RegistrationConflict, StopsRegistrationAndNamesTheConflict) {
  const ConflictCase& c = GetParam();
  // Each case gets a pool of its own, so the conflicting file never reaches the generated pool and
  // no case sees another's files.
  DescriptorPool pool;
  ASSERT_NO_FATAL_FAILURE(schema_test::AddPublishedFiles(pool));
  FileDescriptorProto conflicting;
  ASSERT_TRUE(TextFormat::ParseFromString(c.conflicting_file, &conflicting));
  // The conflicting file must build on the published files alone, so a failure here is blamed on
  // the case's text and not on registration.
  ASSERT_NE(pool.BuildFile(conflicting), nullptr);

  schema::RegistrationProgress progress;
  // Registration records into `progress` as it goes, so the count below can be read even though
  // the call fails.
  base::Status registered = schema::RegisterSchemaFilesInto(&pool, &progress);

  EXPECT_EQ(registered.code(), base::StatusCode::kAlreadyExists);
  EXPECT_NE(registered.message().find(c.named_in_error), std::string::npos) << registered.message();
  EXPECT_NE(registered.message().find(c.stopped_at), std::string::npos) << registered.message();
  EXPECT_EQ(progress.registered_order.size(), c.registered_before);
  // Registration stopped there: nothing after the conflicting file went in.
  EXPECT_EQ(pool.FindFileByName("cloud/task_manage.proto"), nullptr);
}

// Five clashes: another file at a library path; the full names of a message, a service and an enum
// value; and a package name taken by a top-level message. Enum values share their enum's scope, so
// SLAM_LOST clashes as robot_common.SLAM_LOST.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationConflict,
    testing::Values(ConflictCase{"another_file_at_a_library_path",
                                 R"(name: "proto/pose.proto" package: "not_pose" syntax: "proto3")", "proto/pose.proto",
                                 "proto/pose.proto", 0},
                    ConflictCase{"message_full_name",
                                 R"(name: "impostor/pose.proto" package: "pose" message_type { name: "Pose" }
                        syntax: "proto3")",
                                 "pose.Pose", "proto/pose.proto", 0},
                    ConflictCase{"service_full_name",
                                 R"(name: "impostor/hw.proto" package: "hardware_information"
                        message_type { name: "Other" }
                        service { name: "HardwareInformation"
                                  method { name: "M" input_type: ".hardware_information.Other"
                                           output_type: ".hardware_information.Other" } }
                        syntax: "proto3")",
                                 "hardware_information.HardwareInformation", "proto/hardware_information.proto", 13},
                    ConflictCase{"enum_value_full_name",
                                 R"(name: "impostor/events.proto" package: "robot_common"
                        enum_type { name: "OtherEvents" value { name: "SLAM_LOST" number: 0 } }
                        syntax: "proto3")",
                                 "robot_common.SLAM_LOST", "proto/robot_common.proto", 26},
                    ConflictCase{"package_name_taken_by_a_message",
                                 R"(name: "impostor/monitor.proto" message_type { name: "monitor" } syntax: "proto3")",
                                 "impostor/monitor.proto", "proto/monitor.proto", 18}),
    [](const testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.label); });

}  // namespace
