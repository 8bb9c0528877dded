#include "schema/legacy_descriptor.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "schema/schema_files.h"

namespace schema {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

// One schema file's compressed descriptor, made once on first demand.
struct CompressedFile {
  std::once_flag once;
  std::string gzipped;  // written once, under `once`
  std::string error;    // likewise
};

// Compresses `data` into one gzip stream (RFC 1952).
std::string Gzip(std::string_view data, std::string* error) {
  z_stream stream{};
  // 15 window bits, plus 16 for the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    *error = "cannot start compression";
    return {};
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The bound covers the whole stream, so one call finishes it.
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    *error = "compression did not finish";
    return {};
  }
  return out;
}

}  // namespace

std::string SerializedFile(const FileDescriptor* file) {
  // The descriptor as registered, with every field's JSON name, which the
  // generated tables leave out.
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  file->CopyJsonNameTo(&proto);
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    proto.SerializeToCodedStream(&coded);
  }
  return bytes;
}

namespace {

class CompressedFiles {
 public:
  CompressedFiles() {
    for (const SchemaFile& file : SchemaFiles()) {
      by_path_.emplace(file.path, std::make_unique<CompressedFile>());
    }
  }

  // The compressed descriptor of `file`, or the reason there is none.
  base::StatusOr<std::string_view> Find(const FileDescriptor* file) {
    if (file->pool() != DescriptorPool::generated_pool()) {
      return base::NotFoundError("file " + file->name() + " is not in the generated pool");
    }
    auto it = by_path_.find(file->name());
    if (it == by_path_.end()) {
      return base::NotFoundError("file " + file->name() + " is not a schema file of the library");
    }
    CompressedFile& slot = *it->second;
    std::call_once(slot.once, [&slot, file] { slot.gzipped = Gzip(SerializedFile(file), &slot.error); });
    if (!slot.error.empty()) return base::InternalError("file " + file->name() + ": " + slot.error);
    return std::string_view(slot.gzipped);
  }

 private:
  // Fixed after construction; only the slots' contents change, under their guard.
  std::unordered_map<std::string_view, std::unique_ptr<CompressedFile>> by_path_;
};

CompressedFiles& Files() {
  static CompressedFiles files;
  return files;
}

std::vector<int> MessagePath(const Descriptor* message_type) {
  std::vector<int> path;
  for (const Descriptor* type = message_type; type != nullptr; type = type->containing_type()) {
    path.push_back(type->index());
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

base::StatusOr<LegacyTypeDescriptor> LegacyDescriptor(const Descriptor* message_type) {
  if (message_type == nullptr) return base::InvalidArgumentError("no message type");
  base::StatusOr<std::string_view> gzipped = Files().Find(message_type->file());
  if (!gzipped.ok()) return std::move(gzipped).status();
  return LegacyTypeDescriptor{*gzipped, MessagePath(message_type)};
}

base::StatusOr<LegacyTypeDescriptor> LegacyDescriptor(const EnumDescriptor* enum_type) {
  if (enum_type == nullptr) return base::InvalidArgumentError("no enumeration type");
  base::StatusOr<std::string_view> gzipped = Files().Find(enum_type->file());
  if (!gzipped.ok()) return std::move(gzipped).status();
  LegacyTypeDescriptor found{*gzipped, {}};
  if (enum_type->containing_type() != nullptr) found.index_path = MessagePath(enum_type->containing_type());
  found.index_path.push_back(enum_type->index());
  return found;
}

}  // namespace schema
