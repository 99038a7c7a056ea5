// Standard input end to end: read as it is on every platform, a pipe or a
// file, also on Windows, whose C runtime would read it in text mode, where
// CR LF arrives as LF and 0x1A ends the input. Files are read unchanged
// everywhere too (see the walk's tests).
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"

namespace {

struct StdinCase {
  const char* name;
  std::string input;
  std::string output;
};

const StdinCase stdin_cases[] = {
    {"CR LF stays", "A\r\nB", "\n         A..B\n00000000 4004\n         1DA2\n"},
    {"a lone CR stays", "A\rB", "\n         A.B\n00000000 404\n         1D2\n"},
    {"CR CR LF stays", "\r\r\n", "\n         ...\n00000000 000\n         DDA\n"},
    {"0x1A is a byte like any other", "AB\x1A" "CD",
     "\n         AB.CD\n00000000 44144\n         12A34\n"},
    {"0x1A first", "\x1A" "A", "\n         .A\n00000000 14\n         A1\n"},
};

TEST(StdinMode, ReadAsItIsEverywhere) {
  for (const StdinCase& c : stdin_cases) {
    ToolRun run = run_tool({"-sjis"}, c.input);
    EXPECT_EQ(run.out, c.output) << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

std::string four_groups(char c) {
  std::string row;
  for (int group = 0; group < 4; ++group) row += std::string(16, c) + " ";
  return row;
}

// Input that comes in pieces, from a pipe or a terminal, is dumped as far
// as it goes: the first line must show while the writer still holds the
// pipe open, although the read asked for far more. The hold is long
// enough for Wine to start the tool, and ends as soon as the line is there.
TEST(StdinMode, EachPieceIsShownAsItArrives) {
  const std::string first_line =
      "\n         " + four_groups('0') + "\n00000000 " + four_groups('3') + "\n         " +
      four_groups('0') + "\n";
  const PiecewiseRun piecewise =
      run_tool_piecewise({"-sjis"}, {std::string(64, '0'), first_line.size(), 30, "B"});
  EXPECT_EQ(piecewise.early, first_line) << "the first line waited for the rest of the input";
  EXPECT_EQ(piecewise.run.out, first_line + "\n         B\n00000040 4\n         2\n");
  EXPECT_EQ(piecewise.run.err, "");
  EXPECT_EQ(piecewise.run.status, 0);
}

// 62 bytes of x and C3 A9, the UTF-8 letter e with acute, then B.
const std::string x_and_e_acute = std::string(62, 'x') + "\xC3\xA9";

std::string groups(char c, const std::string& last_group_tail) {
  return std::string(16, c) + " " + std::string(16, c) + " " + std::string(16, c) + " " +
         std::string(16 - last_group_tail.size(), c) + last_group_tail + " ";
}

// Without an interpretation option, input through a pipe is gathered (64
// KiB, or up to its end) and detected before its first line shows: the
// line waits although its 64 bytes came long before the end. The bytes are
// UTF-8, whose e with acute shows as e and a blank.
TEST(StdinMode, APipeIsGatheredForDetection) {
  const PiecewiseRun piecewise = run_tool_piecewise({}, {x_and_e_acute, 1, 3, "B"});
  EXPECT_EQ(piecewise.early, "") << "the first line did not wait for detection";
  EXPECT_EQ(piecewise.run.out, "\n         " + groups('x', "e ") + "\n00000000 " +
                                   groups('7', "CA") + "\n         " + groups('8', "39") +
                                   "\n\n         B\n00000040 4\n         2\n");
  EXPECT_EQ(piecewise.run.status, 0);
}

#ifndef _WIN32
// Typed input is not held back: on a terminal standard input is not
// detected, and its bytes are read as Shift_JIS, where C3 and A9 are two
// half-width katakana. The first line of the dump shows as soon as the
// typed line ends, while the terminal stays open; Ctrl+D ends the input,
// and the line feed is the dump's last line.
TEST(StdinMode, ATerminalIsNotHeldBack) {
  const std::string first_line = "\n         " + groups('x', "\xC3\xA9") + "\n00000000 " +
                                 groups('7', "CA") + "\n         " + groups('8', "39") + "\n";
  const PiecewiseRun typed =
      run_tool_typed({}, {x_and_e_acute + "\n", first_line.size(), 30, ""});
  EXPECT_EQ(typed.early, first_line) << "the first line waited for the end of the input";
  EXPECT_EQ(typed.run.out, first_line + "\n         .\n00000040 0\n         A\n");
  EXPECT_EQ(typed.run.status, 0);
}
#endif

}  // namespace
