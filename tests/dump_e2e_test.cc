// The tool end to end on standard input: exact output bytes and status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/failure_note.h"
#include "support/run_tool.h"
#include "support/usage_text.h"
#ifdef _WIN32
#include "support/win32_tree.h"
#endif

namespace {

std::string repeat(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// A full line of 64 zero bytes with groups of 16.
const std::string zero_line_chars = repeat("................ ", 4);
const std::string zero_line_digits = repeat("0000000000000000 ", 4);
std::string zero_line(const std::string& offset) {
  return "\n         " + zero_line_chars + "\n" + offset + " " + zero_line_digits +
         "\n         " + zero_line_digits + "\n";
}
const std::string zero_tail =  // the 9 bytes left of 201
    "\n         .........\n000000C0 000000000\n         000000000\n";

struct DumpCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string output;
  int status;
  std::string errors = "";  // on standard error
};

const std::string a_to_t = "ABCDEFGHIJKLMNOPQRST";

// The report of a start offset before the start, the system's code and text.
#ifdef _WIN32
const std::string negative_seek = "fseek() failed, " + system_report(131);
#else
const std::string negative_seek = "fseek() failed, err=0x00000016\nInvalid argument\n";
#endif
// A line that begins with the last byte of a character and ends with the
// first two of the next one.
const std::string cut_utf8_line = "\x82" + std::string(61, 'A') + "\xE3\x81";

const DumpCase dump_cases[] = {
    {"help text after a rejected option", {"-?"}, "AB", usage, 255},
#ifdef _WIN32  // on POSIX a lone slash is a file pattern (see the walk's tests)
    {"help text for a lone slash", {"/"}, "", usage, 255, "mbpeek: bad option [/]\n"},
#endif
    {"a rejected option after a pattern dumps nothing", {"a.txt", "-x"}, "", usage, 255,
     "mbpeek: bad option [-x]\n"},
    {"twenty bytes in groups of 8", {"-g=8"}, a_to_t,
     "\n         ABCDEFGH IJKLMNOP QRST\n"
     "00000000 44444444 44444445 5555\n"
     "         12345678 9ABCDEF0 1234\n",
     0},
    {"201 zero bytes collapse the repeated lines", {}, std::string(201, '\0'),
     zero_line("00000000") + "\n    ===== Next 2 lines were same as above line =====    \n" +
         zero_tail,
     0},
    {"201 zero bytes with -v show every line", {"-v"}, std::string(201, '\0'),
     zero_line("00000000") + zero_line("00000040") + zero_line("00000080") + zero_tail, 0},
    {"128 equal bytes report the run at the end", {}, std::string(128, '\0'),
     zero_line("00000000") + "\n    ===== Next 1 lines were same as above line =====    \n", 0},
    {"65 bytes make a full line and a line of one", {}, std::string(65, 'A'),
     "\n         " + repeat("AAAAAAAAAAAAAAAA ", 4) + "\n00000000 " +
         repeat("4444444444444444 ", 4) + "\n         " + repeat("1111111111111111 ", 4) +
         "\n" + "\n         A\n00000040 4\n         1\n",
     0},
    {"a count of 0 dumps nothing", {"-n=0"}, "ABC", "", 0},
    {"a count stops the dump", {"-n=2"}, "ABC", "\n         AB\n00000000 44\n         12\n", 0},
    {"empty input prints nothing", {}, "", "", 0},
    // Standard input is read from where it stands: the bytes before the
    // start offset are read and passed over, and every label is true.
    {"a start offset skips the bytes before it", {"-j=64"},
     std::string(64, 'a') + std::string(64, 'b') + "c",
     "\n         " + repeat("bbbbbbbbbbbbbbbb ", 4) + "\n00000040 " + repeat("6666666666666666 ", 4) +
         "\n         " + repeat("2222222222222222 ", 4) + "\n" + "\n         c\n00000080 6\n         3\n",
     0},
    {"a start offset that does not fall on a line", {"-j=3", "-n=2"}, "abcdef",
     "\n         de\n00000003 66\n         45\n", 0},
    {"a start offset past the end shows nothing", {"-j=1000"}, std::string(100, 'a'), "", 0},
    {"a negative start offset cannot be reached", {"-j=-64"}, std::string(64, 'a'), negative_seek,
     1, failure_note_of("standard input", negative_seek)},
    {"an SJIS pair cut at a group boundary", {"-sjis"}, std::string(15, 'A') + "\x82\xA0" "B",
     "\n         AAAAAAAAAAAAAAA. .B\n"
     "00000000 4444444444444448 A4\n"
     "         1111111111111112 02\n",
     0},
    {"a UTF-8 character cut at a line end whose next line is suppressed", {"-utf8"},
     cut_utf8_line + cut_utf8_line + "\x82" "C",
     "\n         ." + std::string(15, 'A') + " " + repeat("AAAAAAAAAAAAAAAA ", 2) +
         "AAAAAAAAAAAAAA.. \n00000000 8" + std::string(15, '4') + " " +
         repeat("4444444444444444 ", 2) + "44444444444444E8 \n         2" +
         std::string(15, '1') + " " + repeat("1111111111111111 ", 2) + "1111111111111131 \n" +
         "\n    ===== Next 1 lines were same as above line =====    \n" +
         "\n         .C\n00000080 84\n         23\n",
     0},
    // A letter does not continue E3 81: those bytes are no character, and
    // the letter stands by itself, at the start of the next line too.
    {"a UTF-8 sequence that a letter ends", {"-utf8", "-g=64"},
     std::string(62, 'A') + "\xE3\x81" "BC",
     "\n         " + std::string(62, 'A') + ".. \n00000000 " + std::string(62, '4') +
         "E8 \n         " + std::string(62, '1') + "31 \n" +
         "\n         BC\n00000040 44\n         23\n",
     0},
    {"a mark of 0 ends the character row", {"-np="}, "AB\x01" "CD",
     "\n         AB\n00000000 44044\n         12134\n", 0},
    {"ASCII shows only 20..7D", {"-ascii", "-np=*"}, "\x7E\x7F\xA0\xFF\x1F ",
     "\n         ***** \n00000000 77AF12\n         EF0FF0\n", 0},
    // DEL would show as nothing on a terminal and move the columns after
    // it: it shows the mark.
    {"SJIS shows 7E, A0 and FF as they are and DEL as the mark", {"-sjis"},
     "\x7E\x7F\xA0\xFF\x1F ", "\n         \x7E.\xA0\xFF. \n00000000 77AF12\n         EF0FF0\n", 0},
    {"a group of 10 leaves the last 4 bytes without a separator", {"-g=10"},
     std::string(64, 'x'),
     "\n         " + repeat("xxxxxxxxxx ", 6) + "xxxx\n00000000 " + repeat("7777777777 ", 6) +
         "7777\n         " + repeat("8888888888 ", 6) + "8888\n",
     0},
};

TEST(DumpEndToEnd, Cases) {
  for (const DumpCase& c : dump_cases) {
    ToolRun run = run_tool(c.args, c.input);
    EXPECT_EQ(run.out, c.output) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.err, c.errors) << c.name;
  }
}

#ifndef _WIN32  // the Windows build has its own test of a failed write
// The status of a shell command line that runs the tool.
int shell_status(const std::string& command) {
  std::string line = "sh -c '" + command + "' >/dev/null 2>&1; echo $?";
  FILE* pipe = popen(line.c_str(), "r");
  int status = -1;
  if (pipe) {
    if (std::fscanf(pipe, "%d", &status) != 1) status = -1;
    pclose(pipe);
  }
  return status;
}

TEST(DumpEndToEnd, AFailedWriteEndsTheRunWithStatus1) {
  const std::string tool = MBPEEK_BINARY;
  EXPECT_EQ(shell_status("printf AB | " + tool + " > /dev/full"), 1);
  EXPECT_EQ(shell_status("head -c 3000000 /dev/zero | " + tool + " -v > /dev/full"), 1);
  EXPECT_EQ(shell_status(tool + " -? > /dev/full"), 1);
  EXPECT_EQ(shell_status("printf AB | " + tool + " > /dev/null"), 0);
}
#endif

}  // namespace
