// The library's one UTF-8 validator: every way a byte string can fail to be
// well-formed, at the start, in the middle and at the end, and after the
// eight-byte ASCII stretches that the validator skips in one step.
#include "schema/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Checks schema::IsValidUtf8 on a labelled table of byte strings, each marked well-formed or not,
// with one parameterised test per entry, and checks schema::Utf8SequenceLength on the first
// sequence of a few strings. The boundary cases sit just inside and just outside each rule: the
// largest code point against one past it, and the code points on either side of the surrogates.
struct Utf8Case {
  const char* label;
  std::string_view bytes;
  bool valid;
};

// Each label becomes a test name through the lambda given to INSTANTIATE_TEST_SUITE_P, so labels
// must be unique and made only of letters, digits and underscores.
const Utf8Case kCases[] = {
    {"empty", "", true},
    {"ascii", "machine-id 0123", true},
    {"two_byte", "\xc3\xa9", true},
    {"three_byte", "\xe2\x82\xac", true},
    {"four_byte", "\xf0\x9f\x98\x80", true},
    {"largest_code_point", "\xf4\x8f\xbf\xbf", true},
    {"last_before_surrogates", "\xed\x9f\xbf", true},
    {"first_after_surrogates", "\xee\x80\x80", true},
    {"nul_is_text", std::string_view("a\0b", 3), true},
    {"stray_continuation", "\x80", false},
    {"lead_c0_overlong", "\xc0\xaf", false},
    {"lead_c1_overlong", "\xc1\xbf", false},
    {"three_byte_overlong", "\xe0\x9f\xbf", false},
    {"four_byte_overlong", "\xf0\x8f\xbf\xbf", false},
    {"surrogate", "\xed\xa0\x80", false},
    {"beyond_10ffff", "\xf4\x90\x80\x80", false},
    {"lead_f5", "\xf5\x80\x80\x80", false},
    {"lead_ff", "\xff", false},
    {"cut_short_at_end", "abc\xe2\x82", false},
    {"continuation_missing_in_middle", "\xe2\x82z", false},
    {"after_eight_ascii_bytes", "abcdefgh\xff", false},
    {"after_sixteen_ascii_bytes_valid", "abcdefghijklmnop\xc3\xa9", true},
    {"sequence_across_an_eight_byte_step", "abcdefg\xe2\x82\xac", true},
};

class Utf8Validation : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsWellFormedTextOnly) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(schema::IsValidUtf8(c.bytes), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Validation, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.label); });

// The length covers only the first sequence, so "a\xff" gives 1 despite the bad byte after it;
// empty input, a sequence cut short and an encoded surrogate all give 0.
TEST(Utf8SequenceLength, CountsTheBytesOfTheFirstSequence) {
  EXPECT_EQ(schema::Utf8SequenceLength(""), 0u);
  EXPECT_EQ(schema::Utf8SequenceLength("a\xff"), 1u);
  EXPECT_EQ(schema::Utf8SequenceLength("\xc3\xa9x"), 2u);
  EXPECT_EQ(schema::Utf8SequenceLength("\xe2\x82\xac"), 3u);
  EXPECT_EQ(schema::Utf8SequenceLength("\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(schema::Utf8SequenceLength("\xf0\x9f\x98"), 0u);
  EXPECT_EQ(schema::Utf8SequenceLength("\xed\xa0\x80"), 0u);
}

}  // namespace
