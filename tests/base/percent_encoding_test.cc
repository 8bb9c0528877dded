/*
 * Checks the percent codec. PercentEncode keeps printable ASCII, space included, and writes every
 * other byte, and '%' itself, as '%' with two uppercase hex digits. PercentDecode runs over a
 * table of cases that choose whether a broken escape is kept as text or fails the whole input, and
 * whether '+' means space. A last test round-trips all 256 byte values.
 */
#include "base/percent_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base {
namespace {

TEST(PercentEncode, KeepsPrintableAsciiAndEscapesTheRest) {
  EXPECT_EQ(PercentEncode("unknown service a.B"), "unknown service a.B");
  EXPECT_EQ(PercentEncode("100%"), "100%25");
  // The explicit length keeps the leading NUL; 0x00 becomes %00 and 0xFF becomes %FF.
  EXPECT_EQ(PercentEncode(std::string("\x00\x1f\x7f\xff", 4)), "%00%1F%7F%FF");
  // UTF-8 is escaped byte by byte: the two bytes of é give %C3%A9.
  EXPECT_EQ(PercentEncode("caf\xc3\xa9\n"), "caf%C3%A9%0A");
  EXPECT_EQ(PercentEncode(""), "");
}

struct DecodeCase {
  const char* name;
  std::string text;
  MalformedEscape malformed;
  bool plus_is_space;
  std::optional<std::string> want;
};

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(PercentDecode(c.text, c.malformed, c.plus_is_space), c.want);
}

// In "%%41" the first '%' is not followed by two hex digits, so with kKeep it stays as text and
// decoding resumes at the second '%', which gives 'A'. With plus_is_space, %2B still decodes to a
// literal '+', so only a bare '+' becomes space.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecodeTest,
    testing::Values(DecodeCase{"Plain", "abc", MalformedEscape::kKeep, false, "abc"},
                    DecodeCase{"BothCases", "%c3%A9", MalformedEscape::kFail, false, "\xc3\xa9"},
                    DecodeCase{"Nul", "a%00b", MalformedEscape::kFail, false, std::string("a\0b", 3)},
                    DecodeCase{"PlusKeptByDefault", "a+b", MalformedEscape::kFail, false, "a+b"},
                    DecodeCase{"PlusAsSpace", "a+b%2B", MalformedEscape::kFail, true, "a b+"},
                    // A received grpc-message keeps what does not decode.
                    DecodeCase{"KeepTrailingPercent", "100%", MalformedEscape::kKeep, false, "100%"},
                    DecodeCase{"KeepOneDigit", "%4", MalformedEscape::kKeep, false, "%4"},
                    DecodeCase{"KeepNonHex", "%zz%41", MalformedEscape::kKeep, false, "%zzA"},
                    DecodeCase{"KeepDoublePercent", "%%41", MalformedEscape::kKeep, false, "%A"},
                    // A query string with a broken escape is refused whole.
                    DecodeCase{"FailTrailingPercent", "100%", MalformedEscape::kFail, false, std::nullopt},
                    DecodeCase{"FailOneDigit", "a%4", MalformedEscape::kFail, false, std::nullopt},
                    DecodeCase{"FailNonHex", "%g0", MalformedEscape::kFail, true, std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Decoding with kFail must restore every byte, so the encoder never writes an escape that the
// strict decoder refuses.
TEST(PercentDecode, UndoesPercentEncodeForEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(PercentDecode(PercentEncode(all), MalformedEscape::kFail), all);
}

}  // namespace
}  // namespace base
