// Helpers of the golden-encoding tests: wire bytes written as hex text and
// back, and deterministic encoding (so that map entries come in one order).
#ifndef HWINFO_TESTS_SCHEMA_WIRE_BYTES_H_
#define HWINFO_TESTS_SCHEMA_WIRE_BYTES_H_

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace golden {

// The bytes that `hex` spells; white space between digits is ignored. An odd
// number of digits fails the calling test.
inline std::string HexToBytes(std::string_view hex) {
  std::string digits;
  for (char c : hex) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  EXPECT_EQ(digits.size() % 2, 0u) << "odd number of hex digits: " << hex;
  std::string out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Lower-case hex digits, two per byte, no separators.
inline std::string BytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

inline std::string SerializeDeterministic(const google::protobuf::Message& message) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    EXPECT_TRUE(message.SerializeToCodedStream(&coded));
  }
  return out;
}

}  // namespace golden

#endif  // HWINFO_TESTS_SCHEMA_WIRE_BYTES_H_
