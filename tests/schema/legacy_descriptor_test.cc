// The legacy descriptor pair: the gzip stream of each file's serialized
// descriptor, made once per file however many threads ask first, and the
// index path of every message and enumeration type.

#include "schema/legacy_descriptor.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "cloud/meta_backend.pb.h"
#include "cloud/robot_ping.pb.h"
#include "cloud/robot_pty.pb.h"
#include "proto/base_station_cloud.pb.h"
#include "proto/hardware_information.pb.h"
#include "proto/robot_common.pb.h"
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

// Left untouched by every other test here, so that the concurrency test
// makes the first calls for it even when the tests share one process.
constexpr char kFileOfTheConcurrencyTest[] = "cloud/robot_ping.proto";

// Decompresses a gzip stream (the gzip wrapper only, not zlib's), or fails
// the test.
std::string Gunzip(std::string_view gzipped) {
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib read only the gzip wrapper, so a zlib-wrapped or raw deflate
  // stream makes inflate return an error, which ends the loop below and fails the Z_STREAM_END
  // check.
  EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
  // zlib's next_in is non-const, but inflate only reads from it, so casting away the view's
  // constness does not change the caller's bytes.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
  stream.avail_in = static_cast<uInt>(gzipped.size());
  std::string out;
  char buffer[16384];
  int status;
  // Each round fills up to 16384 bytes and appends only what was written (the buffer size minus
  // avail_out). It goes on while inflate returns Z_OK. For example, 40000 inflated bytes come in
  // rounds of 16384, 16384 and 7232, and the third round returns Z_STREAM_END.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (status == Z_OK);
  // Z_STREAM_END is reached only after the gzip trailer has been read, so a truncated stream ends
  // on another status and fails here.
  EXPECT_EQ(status, Z_STREAM_END);
  // inflate stops at the end of the first gzip member, so anything left in avail_in, such as a
  // second member, counts as a failure.
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the stream";
  // The EXPECTs above do not return, so inflateEnd runs on every path and the zlib state is always
  // released. On failure the partial output is still returned, and the caller's comparison then
  // fails too.
  inflateEnd(&stream);
  return out;
}

// The registered file as a FileDescriptorProto with JSON names, serialized
// deterministically: what the compressed descriptor must hold.
std::string SerializedDescriptor(std::string_view path) {
  // The file is looked up in the generated pool, the same pool the legacy descriptors are built
  // from, so the bytes compared come from one source.
  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(std::string(path));
  if (file == nullptr) {
    ADD_FAILURE() << "no schema file " << path;
    return {};
  }
  FileDescriptorProto proto;
  // CopyTo leaves json_name unset, so CopyJsonNameTo is needed to fill it for every field; the
  // has_json_name check in the first test depends on this.
  file->CopyTo(&proto);
  file->CopyJsonNameTo(&proto);
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream coded(&stream);
  // Deterministic serialization fixes the byte order, so the result can be compared byte for byte
  // with the inflated stream.
  coded.SetSerializationDeterministic(true);
  proto.SerializeToCodedStream(&coded);
  // StringOutputStream grows the string ahead of what was written; Trim gives back the unused tail
  // so that `bytes` holds exactly the serialized descriptor.
  coded.Trim();
  return bytes;
}

// The name of the type that `path` leads to in `file`: messages all along,
// or messages then an enumeration at the end.
std::string NameAtPath(const FileDescriptorProto& file, const std::vector<int>& path, bool ends_in_enum) {
  // Each index but the last picks a top-level message first, then a nested type. For example, {2,
  // 0} gives nested_type(0) of message_type(2), while with ends_in_enum it gives enum_type(0) of
  // message_type(2). An index out of range returns a marker string, so the EXPECT_EQ fails with a
  // readable value instead of crashing.
  if (path.empty()) return "<empty path>";
  const DescriptorProto* message = nullptr;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool last = i + 1 == path.size();
    const int at = path[i];
    if (last && ends_in_enum) {
      // message is still null only when the enumeration is the first and only element, which makes
      // it a top-level enumeration of the file.
      const auto& enums = message == nullptr ? file.enum_type() : message->enum_type();
      return at < enums.size() ? enums.Get(at).name() : "<out of range>";
    }
    const auto& messages = message == nullptr ? file.message_type() : message->nested_type();
    if (at >= messages.size()) return "<out of range>";
    message = &messages.Get(at);
  }
  // The path is not empty and does not end in an enumeration here, so at least one message was
  // picked and message is not null.
  return message->name();
}

// The tests fill both lists in the same order in which they request the results, so results[i]
// matches messages[i] and results[messages.size() + i] matches enums[i].
struct FileTypes {
  std::vector<const Descriptor*> messages;  // nested and map entries included
  std::vector<const EnumDescriptor*> enums;
};

// The walk is depth-first: a message first, then its own enumerations, then its nested types.
// Nested types include map entries, so every type that can have an index path gets one.
void CollectTypes(const Descriptor* message, FileTypes& types) {
  types.messages.push_back(message);
  for (int i = 0; i < message->enum_type_count(); ++i) types.enums.push_back(message->enum_type(i));
  for (int i = 0; i < message->nested_type_count(); ++i) CollectTypes(message->nested_type(i), types);
}

TEST(LegacyDescriptor, EveryTypeOfAFileSharesOneGzipOfItsDescriptorAndHasAPathToItself) {
  for (const schema::SchemaFile& schema_file : schema::SchemaFiles()) {
    // This test skips the concurrency test's file, so that file's first calls stay with that test.
    if (schema_file.path == kFileOfTheConcurrencyTest) continue;
    SCOPED_TRACE(std::string(schema_file.path));
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(std::string(schema_file.path));
    ASSERT_NE(file, nullptr);
    FileTypes types;
    for (int i = 0; i < file->enum_type_count(); ++i) types.enums.push_back(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) CollectTypes(file->message_type(i), types);

    std::vector<base::StatusOr<schema::LegacyTypeDescriptor>> results;
    for (const Descriptor* type : types.messages) results.push_back(schema::LegacyDescriptor(type));
    for (const EnumDescriptor* type : types.enums) results.push_back(schema::LegacyDescriptor(type));
    ASSERT_FALSE(results.empty());
    // An ASSERT inside the loop returns from the whole test body, so one failing type also skips
    // the files after it.
    for (const auto& result : results) ASSERT_TRUE(result.ok()) << result.status().message();

    // One stream for the whole file, kept: every type gets the same bytes.
    std::string_view gzipped = results.front()->gzipped_file;
    // The length is asserted first, so a stream that is too short stops this file's checks before
    // the magic bytes are compared and the stream is inflated.
    ASSERT_GE(gzipped.size(), 18u);
    EXPECT_EQ(gzipped.substr(0, 3), std::string_view("\x1f\x8b\x08", 3));  // gzip, deflate
    for (const auto& result : results) EXPECT_EQ(result->gzipped_file.data(), gzipped.data());

    std::string inflated = Gunzip(gzipped);
    EXPECT_EQ(inflated, SerializedDescriptor(schema_file.path));
    FileDescriptorProto proto;
    ASSERT_TRUE(proto.ParseFromString(inflated));
    EXPECT_EQ(proto.name(), schema_file.path);
    // Every field carries its JSON name.
    for (const auto& message : proto.message_type()) {
      for (const auto& field : message.field()) EXPECT_TRUE(field.has_json_name()) << field.name();
    }

    // Each type's index path is resolved inside the inflated descriptor, not the pool, so a path
    // that points at the wrong sibling shows up as a mismatch of names.
    for (size_t i = 0; i < types.messages.size(); ++i) {
      EXPECT_EQ(NameAtPath(proto, results[i]->index_path, false), types.messages[i]->name())
          << types.messages[i]->full_name();
    }
    for (size_t i = 0; i < types.enums.size(); ++i) {
      EXPECT_EQ(NameAtPath(proto, results[types.messages.size() + i]->index_path, true), types.enums[i]->name())
          << types.enums[i]->full_name();
    }
  }
}

// Exactly one of message and enum_type is set; the lookup below tries message first.
struct PathCase {
  std::string label;
  const Descriptor* message = nullptr;  // or
  const EnumDescriptor* enum_type = nullptr;
  std::vector<int> path;
};

// Paths count declaration positions from the file scope. For example, {3, 0} for EnvsEntry means
// the fourth top-level message and its first nested type: the map entry is counted as a nested
// message.
TEST(LegacyDescriptor, IndexPaths) {
  const PathCase cases[] = {
      {"ItemRequest", hardware_information::ItemRequest::descriptor(), nullptr, {0}},
      {"ItemReply", hardware_information::ItemReply::descriptor(), nullptr, {1}},
      {"nested message",
       quellmir_base_station_cloud::BaseStationInfoReportAbnormal::AbnormalSensor::descriptor(),
       nullptr,
       {2, 0}},
      {"map entry counts as a nested message",
       robot_pty::CreateSessionsRequest::descriptor()->FindNestedTypeByName("EnvsEntry"),
       nullptr,
       {3, 0}},
      {"nested enumeration", nullptr, meta_backend::Metadata_ObjType_descriptor(), {0, 0}},
      {"nested enumeration of a later message", nullptr, robot_pty::PtyMsg_MsgType_descriptor(), {2, 0}},
      {"top-level enumeration", nullptr, robot_common::RobotEventId_descriptor(), {3}},
      {"top-level enumeration first", nullptr, robot_pty::Code_descriptor(), {0}},
  };
  for (const PathCase& c : cases) {
    base::StatusOr<schema::LegacyTypeDescriptor> result =
        c.message != nullptr ? schema::LegacyDescriptor(c.message) : schema::LegacyDescriptor(c.enum_type);
    ASSERT_TRUE(result.ok()) << c.label << ": " << result.status().message();
    EXPECT_EQ(result->index_path, c.path) << c.label;
  }
}

TEST(LegacyDescriptor, ConcurrentFirstCallsGetOneStream) {
  constexpr int kThreads = 8;
  // Every slot starts as an error, so a slot that no thread overwrote fails the ok() check below.
  std::vector<base::StatusOr<schema::LegacyTypeDescriptor>> results(kThreads, base::InternalError("not run"));
  // All eight threads wait at the latch, so their first calls into LegacyDescriptor start together
  // and race on building the file's stream.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value and each thread writes only results[t], so no two threads write the
    // same element.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Half ask for one type of the file, half for the other.
      results[t] = schema::LegacyDescriptor(t % 2 == 0 ? robot_ping::PingRequest::descriptor()
                                                       : robot_ping::PingResponse::descriptor());
    });
  }
  for (std::thread& thread : threads) thread.join();

  // This confirms that both types belong to the file the other tests leave untouched, so the calls
  // above were the first ones for it in the process.
  ASSERT_EQ(robot_ping::PingRequest::descriptor()->file()->name(), kFileOfTheConcurrencyTest);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(results[t].ok()) << results[t].status().message();
    // The same pointer in every result shows that only one stream was kept, even though eight
    // threads asked for it at once.
    EXPECT_EQ(results[t]->gzipped_file.data(), results[0]->gzipped_file.data());
    EXPECT_EQ(results[t]->gzipped_file, results[0]->gzipped_file);
    // Even threads asked for PingRequest and odd ones for PingResponse, so the expected paths are
    // {0} and {1}.
    EXPECT_EQ(results[t]->index_path, std::vector<int>{t % 2});
  }
  EXPECT_EQ(Gunzip(results[0]->gzipped_file), SerializedDescriptor(kFileOfTheConcurrencyTest));
}

TEST(LegacyDescriptor, OnlyTheLibraryFilesOfTheGeneratedPoolHaveOne) {
  // Timestamp is in the generated pool but is not one of the schema files, so it has no legacy
  // descriptor. Null descriptors of either kind fail as well.
  EXPECT_FALSE(schema::LegacyDescriptor(google::protobuf::Timestamp::descriptor()).ok());
  EXPECT_FALSE(schema::LegacyDescriptor(static_cast<const Descriptor*>(nullptr)).ok());
  EXPECT_FALSE(schema::LegacyDescriptor(static_cast<const EnumDescriptor*>(nullptr)).ok());

  // The same file registered in another pool is another file.
  DescriptorPool pool;
  ASSERT_NO_FATAL_FAILURE(schema_test::AddPublishedFiles(pool));
  ASSERT_TRUE(schema::RegisterSchemaFilesInto(&pool).ok());
  const Descriptor* elsewhere = pool.FindMessageTypeByName("hardware_information.ItemReply");
  ASSERT_NE(elsewhere, nullptr);
  base::StatusOr<schema::LegacyTypeDescriptor> result = schema::LegacyDescriptor(elsewhere);
  EXPECT_FALSE(result.ok());
  // The lookup is by file identity, not by file name, so this fails with kNotFound, and the
  // message names the file path.
  EXPECT_EQ(result.status().code(), base::StatusCode::kNotFound);
  EXPECT_NE(result.status().message().find("proto/hardware_information.proto"), std::string::npos)
      << result.status().message();
}

}  // namespace
