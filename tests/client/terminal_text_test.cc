// What hwinfo prints of the wire's bytes: nothing that drives a terminal.
#include "client/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// wire is what arrives; reply is TerminalText's output with line breaks kept, and line is its
// output without them.
struct TextCase {
  const char* name;
  std::string wire;
  std::string reply;  // keep_line_breaks
  std::string line;   // one-line error message
};

class TerminalTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TerminalTextTest, DropsWhatDrivesATerminal) {
  // With true, tab and newline survive; with false both are dropped, as machine_id and
  // printable_and_utf8 show.
  EXPECT_EQ(hwinfo_client::TerminalText(GetParam().wire, true), GetParam().reply);
  EXPECT_EQ(hwinfo_client::TerminalText(GetParam().wire, false), GetParam().line);
}

// Escape sequences are dropped whole: CSI up to its final byte, OSC up to BEL or ESC backslash,
// DCS up to ESC backslash, and short escapes such as ESC c and ESC ( B. A sequence cut off by the
// end of input takes the rest with it. Other C0 controls, DEL and NUL are dropped alone. C1
// controls in UTF-8 form, U+009B and U+0085, are dropped as two bytes, but the "2J" after U+009B
// stays, and U+00A0 is kept.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalTextTest,
                         ::testing::Values(TextCase{"machine_id", "0123456789abcdef0123456789abcdef\n",
                                                    "0123456789abcdef0123456789abcdef\n",
                                                    "0123456789abcdef0123456789abcdef"},
                                           TextCase{"printable_and_utf8", "a b~\t\xc3\xa9\xe2\x82\xac",
                                                    "a b~\t\xc3\xa9\xe2\x82\xac", "a b~\xc3\xa9\xe2\x82\xac"},
                                           TextCase{"csi", "a\x1b[2J\x1b[1;31mb\x1b[0m", "ab", "ab"},
                                           TextCase{"osc_to_bell_and_to_st",
                                                    "a\x1b]0;title\x07"
                                                    "b\x1b]8;;http://x\x1b\\c",
                                                    "abc", "abc"},
                                           TextCase{"dcs_and_two_byte_escapes",
                                                    "a\x1bPq#0\x1b\\b\x1b"
                                                    "c\x1b(Bd",
                                                    "abd", "abd"},
                                           TextCase{"unfinished_sequences", "a\x1b[12", "a", "a"},
                                           TextCase{"lone_escape_at_end", "a\x1b", "a", "a"},
                                           TextCase{"c0_del_and_nul", std::string("a\r\b\x07\x7f\0b", 7), "ab", "ab"},
                                           TextCase{"c1_in_utf8",
                                                    "a\xc2\x9b"
                                                    "2Jb\xc2\x85"
                                                    "c\xc2\xa0",
                                                    "a2Jbc\xc2\xa0", "a2Jbc\xc2\xa0"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
