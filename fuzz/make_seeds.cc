// make_fuzz_seeds OUT: writes the seed corpus of every fuzz target into
// OUT/seeds/<target>/ and its dictionary into OUT/<target>.dict. Seeds are
// made here, from the protocol and the schema library, never downloaded:
//   connection    client byte streams: preface, settings, unary calls of
//                 every item, pings, resets, window updates, headers split
//                 into CONTINUATION frames, padding, refused calls, garbage;
//   request_path  message prefix and ItemRequest encodings;
//   cpuinfo       /proc/cpuinfo texts of the shapes the scanner meets;
//   routes        a request line for every route of the robot API server,
//                 with query strings built from its request type.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "proto/hardware_information.pb.h"
#include "schema/registration.h"
#include "schema/route_table.h"
#include "tests/rpc/raw_http2_client.h"

namespace {

namespace fs = std::filesystem;

// The connection fuzzer's control byte: leave by falling silent.
constexpr uint8_t kLeaveSilently = 0x40;

constexpr char kMethodPath[] = "/hardware_information.HardwareInformation/GetHardwareInformation";

using Fields = rawh2::HeaderFields;
using rawh2::FrameBytes;
using rawh2::U32;

std::string Setting(uint16_t id, uint32_t value) {
  return std::string{static_cast<char>(id >> 8), static_cast<char>(id)} + U32(value);
}

// A gRPC message whose prefix may claim another length than it has.
std::string GrpcMessage(const std::string& message, uint8_t compressed = 0, int64_t claimed = -1) {
  return rawh2::MessagePrefix(claimed < 0 ? message.size() : static_cast<uint32_t>(claimed), compressed) + message;
}

std::string ItemRequest(const std::string& item) {
  hardware_information::ItemRequest request;
  request.set_item_name(item);
  return request.SerializeAsString();
}

// A client connection's byte stream, with its own HPACK state.
class ClientStream {
 public:
  ClientStream& Preface(const std::string& settings = "") {
    bytes_ += std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN);
    bytes_ += FrameBytes(NGHTTP2_SETTINGS, 0, 0, settings);
    bytes_ += FrameBytes(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, "");
    return *this;
  }
  std::string Block(const Fields& replace = {}, const std::string& path = kMethodPath) {
    return encoder_.Block(path, replace);
  }
  ClientStream& Headers(uint32_t stream, bool end_stream, const Fields& replace = {},
                        const std::string& path = kMethodPath) {
    bytes_ += FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS | (end_stream ? NGHTTP2_FLAG_END_STREAM : 0), stream,
                         Block(replace, path));
    return *this;
  }
  // The header block split over HEADERS and two CONTINUATION frames.
  ClientStream& SplitHeaders(uint32_t stream) {
    std::string block = Block();
    size_t third = block.size() / 3;
    bytes_ += FrameBytes(NGHTTP2_HEADERS, 0, stream, block.substr(0, third));
    bytes_ += FrameBytes(NGHTTP2_CONTINUATION, 0, stream, block.substr(third, third));
    bytes_ += FrameBytes(NGHTTP2_CONTINUATION, NGHTTP2_FLAG_END_HEADERS, stream, block.substr(2 * third));
    return *this;
  }
  // HEADERS with padding and a priority, as some clients send them.
  ClientStream& PaddedPriorityHeaders(uint32_t stream) {
    std::string payload = std::string(1, '\x04') + U32(0) + '\x10' + Block() + std::string(4, '\0');
    bytes_ += FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS | NGHTTP2_FLAG_PADDED | NGHTTP2_FLAG_PRIORITY,
                         stream, payload);
    return *this;
  }
  ClientStream& Data(uint32_t stream, const std::string& data, bool end_stream, uint8_t padding = 0) {
    std::string payload = data;
    uint8_t flags = end_stream ? NGHTTP2_FLAG_END_STREAM : 0;
    if (padding) {
      payload = static_cast<char>(padding) + data + std::string(padding, '\0');
      flags |= NGHTTP2_FLAG_PADDED;
    }
    bytes_ += FrameBytes(NGHTTP2_DATA, flags, stream, payload);
    return *this;
  }
  ClientStream& Call(uint32_t stream, const std::string& item) {
    return Headers(stream, false).Data(stream, GrpcMessage(ItemRequest(item)), true);
  }
  ClientStream& Ping(bool ack = false) {
    bytes_ += FrameBytes(NGHTTP2_PING, ack ? NGHTTP2_FLAG_ACK : 0, 0, "12345678");
    return *this;
  }
  ClientStream& Reset(uint32_t stream, uint32_t code = NGHTTP2_CANCEL) {
    bytes_ += FrameBytes(NGHTTP2_RST_STREAM, 0, stream, U32(code));
    return *this;
  }
  ClientStream& WindowUpdate(uint32_t stream, uint32_t increment) {
    bytes_ += FrameBytes(NGHTTP2_WINDOW_UPDATE, 0, stream, U32(increment));
    return *this;
  }
  ClientStream& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  // The last byte is the fuzzer's control byte: the sizes of the pieces to
  // feed, the clock's step and how the client leaves.
  std::string Take(uint8_t pieces = 0) { return bytes_ + static_cast<char>(pieces); }

 private:
  rawh2::RequestHeaderEncoder encoder_{"127.0.0.1:50051"};
  std::string bytes_;
};

std::vector<std::string> ConnectionSeeds() {
  std::vector<std::string> seeds;
  for (const char* item : {"uuid", "machine_id", "cpu_serial_number", "", "UUID", "cpu_serial"}) {
    seeds.push_back(ClientStream().Preface().Call(1, item).Take());
  }
  for (uint8_t pieces = 1; pieces < 5; ++pieces) {
    seeds.push_back(ClientStream().Preface().Call(1, "uuid").Call(3, "cpu_serial_number").Take(pieces));
  }
  seeds.push_back(ClientStream().Preface().Ping().Call(1, "uuid").Ping().Ping().Ping().Take());
  // The clock (see the control byte in connection_fuzzer.cc): pings 1 ms
  // apart until the third strike; a preface that takes 5 minutes, byte by
  // byte; a client that falls silent after a call, and one whose keepalive
  // ping is answered each time the clock passes 2 hours.
  seeds.push_back(ClientStream().Preface().Ping().Ping().Ping().Ping().Ping().Take(3 | 1 << 3));
  seeds.push_back(ClientStream().Preface().Call(1, "uuid").Take(1 | 4 << 3));
  seeds.push_back(ClientStream().Preface().Call(1, "uuid").Take(kLeaveSilently));
  seeds.push_back(
      ClientStream().Preface().Ping(true).Ping(true).Call(1, "uuid").Ping(true).Ping(true).Ping(true).Take(3 | 6 << 3));
  seeds.push_back(ClientStream().Preface().WindowUpdate(0, 1 << 20).Call(1, "uuid").WindowUpdate(1, 100).Take());
  seeds.push_back(ClientStream().Preface().Headers(1, false).Reset(1).Call(3, "uuid").Take());
  seeds.push_back(ClientStream().Preface().Call(1, "machine_id").Reset(1).Take());
  {
    ClientStream rapid;
    rapid.Preface();
    for (uint32_t stream = 1; stream < 40; stream += 2) rapid.Headers(stream, false).Reset(stream);
    seeds.push_back(rapid.Take());
  }
  seeds.push_back(ClientStream().Preface().SplitHeaders(1).Data(1, GrpcMessage(ItemRequest("uuid")), true).Take());
  seeds.push_back(
      ClientStream().Preface().PaddedPriorityHeaders(1).Data(1, GrpcMessage(ItemRequest("uuid")), true, 7).Take());
  // A message split over DATA frames, and one whose prefix is split.
  {
    std::string message = GrpcMessage(ItemRequest("cpu_serial_number"));
    seeds.push_back(ClientStream()
                        .Preface()
                        .Headers(1, false)
                        .Data(1, message.substr(0, 3), false)
                        .Data(1, message.substr(3, 6), false)
                        .Data(1, message.substr(9), true)
                        .Take());
  }
  // A closed window that opens later.
  seeds.push_back(ClientStream()
                      .Preface(Setting(NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0))
                      .Call(1, "uuid")
                      .Call(3, "machine_id")
                      .WindowUpdate(1, 10)
                      .WindowUpdate(3, 1000)
                      .Take());
  seeds.push_back(ClientStream()
                      .Preface(Setting(NGHTTP2_SETTINGS_MAX_FRAME_SIZE, 16384) +
                               Setting(NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, 0) +
                               Setting(NGHTTP2_SETTINGS_ENABLE_PUSH, 0))
                      .Call(1, "uuid")
                      .Take());
  // Messages that are refused: too large, claimed larger than sent, two
  // messages, compressed, without a message.
  seeds.push_back(ClientStream().Preface().Headers(1, false).Data(1, GrpcMessage("ab", 0, 4 << 20 | 1), true).Take());
  seeds.push_back(
      ClientStream().Preface().Headers(1, false).Data(1, GrpcMessage(std::string(100, 'a'), 0, 40000), false).Take());
  seeds.push_back(ClientStream()
                      .Preface()
                      .Headers(1, false)
                      .Data(1, GrpcMessage(ItemRequest("uuid")) + GrpcMessage(ItemRequest("uuid")), true)
                      .Take());
  seeds.push_back(ClientStream().Preface().Headers(1, false).Data(1, GrpcMessage(ItemRequest("uuid"), 1), true).Take());
  seeds.push_back(ClientStream().Preface().Headers(1, true).Take());
  // Calls refused by their headers.
  seeds.push_back(ClientStream().Preface().Headers(1, false, {{":method", "GET"}}).Take());
  seeds.push_back(ClientStream().Preface().Headers(1, false, {{"content-type", "text/plain"}}).Take());
  seeds.push_back(ClientStream()
                      .Preface()
                      .Headers(1, false, {{"grpc-encoding", "gzip"}})
                      .Data(1, GrpcMessage("x", 1), true)
                      .Take());
  seeds.push_back(ClientStream()
                      .Preface()
                      .Headers(1, false, {}, "/hardware_information.HardwareInformation/gethardwareinformation")
                      .Data(1, GrpcMessage(""), true)
                      .Take());
  seeds.push_back(ClientStream().Preface().Headers(1, false, {}, "/x").Data(1, GrpcMessage(""), true).Take());
  // Frames a client rarely sends, and garbage.
  seeds.push_back(ClientStream()
                      .Preface()
                      .Raw(FrameBytes(NGHTTP2_PRIORITY, 0, 1, U32(0) + '\x10'))
                      .Raw(FrameBytes(0xfa, 0, 0, "unknown"))
                      .Call(3, "uuid")
                      .Raw(FrameBytes(NGHTTP2_GOAWAY, 0, 0, U32(3) + U32(0)))
                      .Take());
  seeds.push_back(ClientStream().Preface().Raw(std::string("\xff\xff\xff\x00\x00\x00\x00\x00\x01", 9)).Take());
  seeds.push_back(ClientStream().Raw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Take());
  return seeds;
}

std::vector<std::string> RequestPathSeeds() {
  std::vector<std::string> seeds;
  for (uint8_t mode : {0, 1, 3}) {
    for (const char* item : {"uuid", "machine_id", "cpu_serial_number", "", "nothing"}) {
      seeds.push_back(static_cast<char>(mode) + GrpcMessage(ItemRequest(item)));
    }
  }
  std::string unknown_field = ItemRequest("uuid") + std::string("\x10\x01\x1a\x02hi", 6);
  seeds.push_back('\0' + GrpcMessage(unknown_field));
  seeds.push_back('\0' + GrpcMessage(std::string("\x0a\x02\xc3\x28", 4)));  // not UTF-8
  seeds.push_back('\0' + GrpcMessage(std::string("\x0a\x7f", 2)));          // truncated
  seeds.push_back('\0' + GrpcMessage(ItemRequest("uuid"), 1));
  seeds.push_back('\0' + GrpcMessage(ItemRequest("uuid")) + "x");
  seeds.push_back(std::string("\0\0\0", 3));
  return seeds;
}

// A cpuinfo input begins with the piece sizes its file is read in (see
// cpuinfo_fuzzer.cc): a count byte, then one byte per size.
std::string CpuinfoInput(const std::string& sizes, const std::string& file) {
  return static_cast<char>(sizes.size() - 1) + sizes + file;
}

std::vector<std::string> CpuinfoSeeds() {
  const std::vector<std::string> files = {
      "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 38.40\n\n"
      "Hardware\t: BCM2835\nRevision\t: a02082\nSerial\t\t: 00000000c0ffee42\nModel\t\t: Raspberry Pi 3\n",
      "processor\t: 0\nvendor_id\t: GenuineIntel\nflags\t\t: fpu vme de pse\n\n",
      "Serial : aaaa\nSerial : bbbb\n",
      "Serial : ab:cd\nSerial 1234\nSerial:\n",
      "Serial :\xC2\xA0\xE3\x80\x80 be ef\xE2\x80\x8A\t\v\f\r\n",
      "SerialNumber : cafe\r\nserial : x\nSerial : 5678",
      std::string(3000, 'y') + "\nSerial : 1\n",
  };
  // Piece sizes: whole reads (index 6), single bytes (0), and 7 then 100
  // (2, 3), which split lines and the UTF-8 spaces anywhere.
  std::vector<std::string> seeds;
  for (const std::string& file : files) {
    seeds.push_back(CpuinfoInput("\x06", file));
    seeds.push_back(CpuinfoInput("\x02\x03", file));
  }
  seeds.push_back(CpuinfoInput("\x00", files[0]));
  // Lines at the scanner's bound of 65,536 bytes: one that fits with its
  // line break, one that fills the buffer at the end of the file, and one
  // too long, read whole and in 4,096-byte pieces.
  const std::string serial = "Serial : 1\n";
  seeds.push_back(CpuinfoInput("\x06", serial + std::string(65535, 'x') + "\nSerial : 2\n"));
  seeds.push_back(CpuinfoInput("\x05\x01", std::string(65536, 'x')));
  seeds.push_back(CpuinfoInput("\x06", serial + std::string(70000, 'x') + "\nSerial : 2\n"));
  seeds.push_back(CpuinfoInput("\x04\x03", std::string(70000, 'x') + "\nSerial : 2\n"));
  return seeds;
}

std::string FieldValue(const google::protobuf::FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case google::protobuf::FieldDescriptor::CPPTYPE_INT32:
      return "-42";
    case google::protobuf::FieldDescriptor::CPPTYPE_STRING:
      return "a%20b+c%C3%BC";
    default:
      return "1";
  }
}

std::vector<std::string> RouteSeeds(std::set<std::string>* words) {
  std::vector<std::string> seeds;
  const schema::RouteTable& table = schema::RobotApiRouteTable();
  for (size_t i = 0; i < table.routes().size(); ++i) {
    const schema::Route& route = table.routes()[i];
    std::string path = route.pattern.PathTemplate();
    words->insert(route.pattern.pool().back());
    std::string full_name = route.method.substr(1);
    full_name[full_name.rfind('/')] = '.';
    const google::protobuf::MethodDescriptor* method =
        google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(full_name);
    std::string query;
    if (method) {
      const google::protobuf::Descriptor* type = method->input_type();
      for (int f = 0; f < type->field_count(); ++f) {
        words->insert(type->field(f)->name());
        if (!query.empty()) query += '&';
        query += type->field(f)->name() + "=" + FieldValue(type->field(f));
      }
    }
    seeds.push_back(route.http_method + " " + path);
    seeds.push_back(route.http_method + " " + path + "?" + query + "&_=1700000000");
    seeds.push_back(std::string("#") + static_cast<char>(i) + query);
  }
  seeds.push_back("GET /api/v1/server/robot/list:verb");
  seeds.push_back("GET /api/v1/server/robot/info?a=%zz&&b");
  return seeds;
}

std::string DictionaryEntry(const std::string& word) {
  std::string out = "\"";
  for (unsigned char c : word) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"\n";
}

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

bool WriteTarget(const fs::path& out, const std::string& target, const std::vector<std::string>& seeds,
                 const std::set<std::string>& words) {
  fs::path dir = out / "seeds" / target;
  fs::create_directories(dir);
  bool ok = true;
  for (size_t i = 0; i < seeds.size(); ++i) ok &= Write(dir / ("seed-" + std::to_string(i)), seeds[i]);
  std::string dictionary;
  for (const std::string& word : words) dictionary += DictionaryEntry(word);
  ok &= Write(out / (target + ".dict"), dictionary);
  std::printf("%s: %zu seeds, %zu dictionary words\n", target.c_str(), seeds.size(), words.size());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  schema::InitializeSchemaLibraryOrDie();
  const fs::path out = argv[1];
  fs::remove_all(out / "seeds");
  const std::set<std::string> connection_words = {std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN),
                                                  kMethodPath,
                                                  ":method",
                                                  ":path",
                                                  ":scheme",
                                                  ":authority",
                                                  "POST",
                                                  "http",
                                                  "content-type",
                                                  "application/grpc",
                                                  "application/grpc+proto",
                                                  "te",
                                                  "trailers",
                                                  "grpc-encoding",
                                                  "identity",
                                                  "gzip",
                                                  "uuid",
                                                  "machine_id",
                                                  "cpu_serial_number"};
  const std::set<std::string> item_words = {"uuid", "machine_id", "cpu_serial_number"};
  const std::set<std::string> cpuinfo_words = {"Serial", "\t\t: ", "\r\n", "\xC2\xA0", "\xE2\x80\x8A", "\xE3\x80\x80"};
  std::set<std::string> route_words = {"GET ", "POST ", "/api/v1/server/robot/", "?", "&", "=", "%", "+", ":"};
  std::vector<std::string> route_seeds = RouteSeeds(&route_words);
  bool ok = WriteTarget(out, "connection", ConnectionSeeds(), connection_words) &&
            WriteTarget(out, "request_path", RequestPathSeeds(), item_words) &&
            WriteTarget(out, "cpuinfo", CpuinfoSeeds(), cpuinfo_words) &&
            WriteTarget(out, "routes", route_seeds, route_words);
  return ok ? 0 : 1;
}
