// The one golden-encoding runner of the schema tests. Each test file keeps
// its table of cases (one table per group of schema files) and instantiates
// the GoldenEncoding suite with it; every case of every file gets the same
// checks:
//   - the type is in the generated pool and factory under its full name;
//   - the text parses as that type;
//   - the deterministic encoding is exactly `hex` (unless the case is only
//     read, never produced);
//   - `hex` decodes to the same message, leaving no undeclared field behind;
//   - `alt_hex`, when given, decodes to the same message and re-encodes to
//     `hex`;
//   - `json`, when given, is exactly the JSON form, and parses back to the
//     same message.
#ifndef HWINFO_TESTS_SCHEMA_GOLDEN_ENCODING_H_
#define HWINFO_TESTS_SCHEMA_GOLDEN_ENCODING_H_

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace golden {

struct GoldenCase {
  const char* label;              // test name suffix, unique in its table
  const char* type;               // full message name
  const char* text;               // content in text format
  const char* hex;                // expected wire bytes; blanks are ignored
  const char* json = nullptr;     // expected JSON form, or nullptr when not checked
  const char* alt_hex = nullptr;  // another encoding of the same message, or nullptr
  bool canonical = true;          // false: the bytes are only read, never produced
};

inline void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.label;
}

// A new, empty message of the generated type `full_name`, or null when the
// generated pool has no such type.
std::unique_ptr<google::protobuf::Message> NewMessage(std::string_view full_name);

class GoldenEncoding : public testing::TestWithParam<GoldenCase> {};

// The parameter name of an instantiation: the case's label.
std::string GoldenCaseName(const testing::TestParamInfo<GoldenCase>& info);

}  // namespace golden

#endif  // HWINFO_TESTS_SCHEMA_GOLDEN_ENCODING_H_
