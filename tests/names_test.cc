// The names that the tool prints, paths and patterns: on a terminal every
// control character shows as '?', written anywhere else they stay byte for
// byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "driver/driver.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/run_tool.h"
#endif

namespace {

using namespace std::string_literals;

struct MaskCase {
  const char* what;
  std::string name;
  std::string masked;       // NAME_MASKED: a terminal under any other locale
  std::string masked_utf8;  // NAME_MASKED_UTF8: a terminal under a UTF-8 locale
};

const MaskCase mask_cases[] = {
    {"plain ASCII", "notes-1.txt", "notes-1.txt", "notes-1.txt"},
    {"NUL", "a\0b"s, "a?b", "a?b"},
    {"the lowest and highest C0 controls", "\x01x\x1F", "?x?", "?x?"},
    {"BEL, tab, line feed, CR", "\a\t\n\r", "????", "????"},
    {"escape sequences", "a\x1B[2J\x1B]0;pwned\a.txt", "a?[2J?]0;pwned?.txt",
     "a?[2J?]0;pwned?.txt"},
    {"DEL", "x\x7F", "x?", "x?"},
    {"the printable ends stay", " ~", " ~", " ~"},
    {"C1 controls as UTF-8", "\xC2\x80-\xC2\x9B-\xC2\x9F", "\xC2\x80-\xC2\x9B-\xC2\x9F", "?-?-?"},
    {"C2 A0 is no control", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
    {"a lone C2 at the end", "x\xC2", "x\xC2", "x\xC2"},
    {"C2 before a C1 pair", "\xC2\xC2\x85", "\xC2\xC2\x85", "\xC2?"},
    {"C2 before DEL", "\xC2\x7F", "\xC2?", "\xC2?"},
    {"bytes 80..9F by themselves", "\x80\x9B\x9F", "\x80\x9B\x9F", "\x80\x9B\x9F"},
    // The kanji of "hyouji" (95 5C 8E A6), so 95 5C, and half-width katakana.
    {"Shift_JIS", "\x95\x5C\x8E\xA6\xB1\xB2.txt", "\x95\x5C\x8E\xA6\xB1\xB2.txt",
     "\x95\x5C\x8E\xA6\xB1\xB2.txt"},
    {"UTF-8 Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt",
     "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    {"empty", "", "", ""},
};

TEST(ShownName, ControlCharactersShowAsQuestionMarksOnATerminal) {
  for (const MaskCase& c : mask_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_name(c.name, NAME_AS_GIVEN), c.name);
    EXPECT_EQ(shown_name(c.name, NAME_MASKED), c.masked);
    EXPECT_EQ(shown_name(c.name, NAME_MASKED_UTF8), c.masked_utf8);
  }
}

#ifndef _WIN32
// A tree whose names hold control characters, dumped through pipes and on
// a terminal (POSIX: Windows names cannot hold them). Each name is given
// as the system holds it, as a terminal under the C locale must show it,
// and as one under a UTF-8 locale must.
struct Name {
  std::string bytes, masked, masked_utf8;
};

const Name screen_and_title{"a\x1B[2J\x1B]0;pwned\a.txt", "a?[2J?]0;pwned?.txt",
                            "a?[2J?]0;pwned?.txt"};
const Name cr_and_delete{"b\r\x7F.txt", "b??.txt", "b??.txt"};
const Name c1_csi{"c\xC2\x9B" "1m.txt", "c\xC2\x9B" "1m.txt", "c?1m.txt"};
const Name shift_jis{"\x95\x5C\x8E\xA6.txt", "\x95\x5C\x8E\xA6.txt", "\x95\x5C\x8E\xA6.txt"};
const Name dangling_link{"d\x1B[5m.lnk", "d?[5m.lnk", "d?[5m.lnk"};
const Name no_match_pattern{"e\x1B[0m*", "e?[0m*", "e?[0m*"};

enum Form { BYTES, MASKED, MASKED_UTF8 };

const std::string& in_form(const Name& name, Form form) {
  return form == BYTES ? name.bytes : form == MASKED ? name.masked : name.masked_utf8;
}

// The dump on standard output: the four files, each holding "x", in
// bytewise order of their names, then the report for the link that leads
// nowhere.
std::string dump_in_form(Form form) {
  std::string dump;
  for (const Name* file : {&screen_and_title, &cr_and_delete, &c1_csi, &shift_jis})
    dump += "\n[" + in_form(*file, form) + "] (in SJIS)\n\n         x\n00000000 7\n         8\n";
  return dump + "fopen([" + in_form(dangling_link, form) +
         "]) failed\nerr=0x00000002\nNo such file or directory\n";
}

// Standard error: the report for the link again, when standard output is
// no terminal that shows it, then the note for the pattern without a match.
std::string notes_in_form(Form form, bool output_on_terminal) {
  const std::string link_failure =
      "mbpeek: [" + in_form(dangling_link, form) + "]: No such file or directory\n";
  return (output_on_terminal ? "" : link_failure) + "mbpeek: no match for [" +
         in_form(no_match_pattern, form) + "]\n";
}

struct TerminalCase {
  const char* what;
  const char* locale;
  int streams;  // TerminalStreams, or 0 for pipes alone
  Form out_form, err_form;
};

const TerminalCase terminal_cases[] = {
    {"pipes, C locale", "C", 0, BYTES, BYTES},
    {"pipes, UTF-8 locale", "C.UTF-8", 0, BYTES, BYTES},
    {"a terminal, C locale", "C", BOTH_ON_TERMINAL, MASKED, MASKED},
    {"a terminal, UTF-8 locale", "C.UTF-8", BOTH_ON_TERMINAL, MASKED_UTF8, MASKED_UTF8},
    // Each stream is masked by what it is: errors that reach the terminal
    // while the dump goes to a file, and a log of errors kept as it came.
    {"output on a terminal, errors to a pipe", "C.UTF-8", OUTPUT_ON_TERMINAL, MASKED_UTF8, BYTES},
    {"errors on a terminal, output to a pipe", "C.UTF-8", ERRORS_ON_TERMINAL, BYTES, MASKED_UTF8},
};

class NamesOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mbpeek-names-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    for (const Name* file : {&screen_and_title, &cr_and_delete, &c1_csi, &shift_jis})
      std::ofstream(root_ + "/" + file->bytes, std::ios::binary) << "x";
    ASSERT_EQ(symlink("nowhere", (root_ + "/" + dangling_link.bytes).c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

TEST_F(NamesOnATerminal, EveryStreamShowsNamesAsItMust) {
  const std::vector<std::string> args = {"*.txt", "*.lnk", no_match_pattern.bytes};
  for (const TerminalCase& c : terminal_cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run =
        c.streams == 0 ? run_tool_in_locale(c.locale, args, "", root_)
                       : run_tool_on_terminal(c.locale, static_cast<TerminalStreams>(c.streams),
                                              args, root_);
    // On one terminal the two streams arrive as one, the note after the
    // dump that was written before it.
    const bool output_on_terminal = c.streams & OUTPUT_ON_TERMINAL;
    if (c.streams == BOTH_ON_TERMINAL) {
      EXPECT_EQ(run.out, dump_in_form(c.out_form) + notes_in_form(c.err_form, true));
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, dump_in_form(c.out_form));
      EXPECT_EQ(run.err, notes_in_form(c.err_form, output_on_terminal));
    }
    EXPECT_EQ(run.status, 1);
  }
}
#endif

}  // namespace
