// A fresh descriptor pool holding the published files that the library
// imports (well-known types, HTTP annotations), as the runtime registers them
// before the library's first file: the starting point for registering the
// library into a pool of a test's own.
#ifndef HWINFO_TESTS_SCHEMA_PUBLISHED_FILES_POOL_H_
#define HWINFO_TESTS_SCHEMA_PUBLISHED_FILES_POOL_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

namespace schema_test {

// Adds the published files to `pool`, imports first. Fails the test if one
// is missing from the generated pool or does not build.
inline void AddPublishedFiles(google::protobuf::DescriptorPool& pool) {
  for (const char* path : {"google/protobuf/descriptor.proto", "google/protobuf/timestamp.proto",
                           "google/protobuf/empty.proto", "google/api/http.proto", "google/api/annotations.proto"}) {
    const google::protobuf::FileDescriptor* published =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(path);
    ASSERT_NE(published, nullptr) << path;
    google::protobuf::FileDescriptorProto proto;
    published->CopyTo(&proto);
    ASSERT_NE(pool.BuildFile(proto), nullptr) << path;
  }
}

}  // namespace schema_test

#endif  // HWINFO_TESTS_SCHEMA_PUBLISHED_FILES_POOL_H_
