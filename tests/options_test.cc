// Options, checked against the settings they leave, the file arguments
// they pass on, and what they print on standard output and standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/driver.h"
#include "support/capture.h"
#include "support/usage_text.h"

namespace {

std::string captured;             // what the latest parse printed
std::string notes;                // and what it wrote to standard error
std::vector<std::string> files;   // the file arguments it passed on

// Parses the arguments (after a program name) from fresh settings.
CommandLine parse(std::vector<std::string> args) {
  reset_settings();
  begin_capture();
  std::vector<char*> argv{const_cast<char*>("mbpeek")};
  for (std::string& a : args) argv.push_back(a.data());
  std::vector<const char*> found{"left over"};
  const CommandLine command = parse_options(static_cast<int>(argv.size()), argv.data(), &found);
  captured = end_capture(&notes);
  files.assign(found.begin(), found.end());
  return command;
}

std::string bad_option(const std::string& argument) {
  return "mbpeek: bad option [" + argument + "]\n";
}

TEST(Options, InterpretationKeywordsIgnoreAsciiCase) {
  struct Case {
    const char* option;
    int32_t interpretation;
  };
  const Case cases[] = {
      {"-7", ASCII},    {"-ascii", ASCII}, {"-ASCII", ASCII}, {"-sjis", SJIS},
      {"-SJIS", SJIS},  {"-Sjis", SJIS},   {"-jis", JIS},     {"-ujis", EUC},
      {"-euc", EUC},    {"-EuC", EUC},     {"-utf8", UTF8},   {"-UCS2", UCS2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse({c.option}), COMMAND_DUMP) << c.option;
    EXPECT_EQ(settings.interpretation, c.interpretation) << c.option;
    EXPECT_FALSE(settings.auto_detect) << c.option;
    EXPECT_TRUE(captured.empty());
    EXPECT_TRUE(notes.empty());
  }
}

TEST(Options, DefaultsHoldWithoutOptions) {
  ASSERT_EQ(parse({}), COMMAND_DUMP);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(settings.interpretation, SJIS);
  EXPECT_TRUE(settings.auto_detect);
  EXPECT_EQ(settings.group_length, 16u);
  EXPECT_EQ(settings.nonprint_mark, '.');
  EXPECT_EQ(settings.byte_count, 0xFFFFFFFFu);
  EXPECT_EQ(settings.start_offset, 0);
  EXPECT_FALSE(settings.verbose);
}

TEST(Options, LaterOptionsOverrideEarlierOnes) {
  ASSERT_EQ(parse({"-sjis", "-euc", "-g=8", "-g=0x20"}), COMMAND_DUMP);
  EXPECT_EQ(settings.interpretation, EUC);
  EXPECT_EQ(settings.group_length, 32u);
}

TEST(Options, ValuesOfTheValueOptions) {
  ASSERT_EQ(parse({"-g=8"}), COMMAND_DUMP);
  EXPECT_EQ(settings.group_length, 8u);
  ASSERT_EQ(parse({"-g=64"}), COMMAND_DUMP);
  EXPECT_EQ(settings.group_length, 64u);
  ASSERT_EQ(parse({"-G=0x10"}), COMMAND_DUMP);
  EXPECT_EQ(settings.group_length, 16u);
  ASSERT_EQ(parse({"-g=010"}), COMMAND_DUMP);
  EXPECT_EQ(settings.group_length, 8u);

  ASSERT_EQ(parse({"-v"}), COMMAND_DUMP);
  EXPECT_TRUE(settings.verbose);
  EXPECT_TRUE(settings.auto_detect);  // -v is no interpretation option
}

// The count and the offset take every value of 32 unsigned bits, as the
// help text's default 0xFFFFFFFF reads, and larger ones saturate there.
// So -n=0xFFFFFFFF is that default (a signed 32-bit reading made it
// 2147483647) and -j=0x80000000 starts at 80000000 (not at 7FFFFFFF).
// Negative values read as strtol's 32 bits: the count takes them unsigned,
// the offset keeps them negative, which fails every file's seek.
TEST(Options, CountAndOffsetTakeTheWholeUnsigned32BitRange) {
  struct Case {
    const char* option;
    uint32_t byte_count;
    int64_t start_offset;
  };
  const Case cases[] = {
      {"-n=5", 5, 0},
      {"-N=5", 5, 0},
      {"-n=0", 0, 0},
      {"-n=0xFFFFFFFF", 0xFFFFFFFF, 0},
      {"-n=4294967295", 0xFFFFFFFF, 0},
      {"-n=0x80000000", 0x80000000, 0},
      {"-n=4294967296", 0xFFFFFFFF, 0},  // saturates instead of wrapping to 0
      {"-n=99999999999999999999", 0xFFFFFFFF, 0},
      {"-n=-1", 0xFFFFFFFF, 0},
      {"-n=-2", 0xFFFFFFFE, 0},
      {"-n=-2147483649", 0x80000000, 0},
      {"-j=0x100", 0xFFFFFFFF, 256},
      {"-j=0x80000000", 0xFFFFFFFF, 0x80000000},
      {"-j=2147483648", 0xFFFFFFFF, 0x80000000},
      {"-j=0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
      {"-j=040000000000", 0xFFFFFFFF, 0xFFFFFFFF},  // 2^32 in octal
      {"-j=-1", 0xFFFFFFFF, -1},
      {"-J=-64", 0xFFFFFFFF, -64},
      {"-j=-2147483648", 0xFFFFFFFF, INT32_MIN},
      {"-j=-4294967296", 0xFFFFFFFF, INT32_MIN},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse({c.option}), COMMAND_DUMP) << c.option;
    EXPECT_EQ(settings.byte_count, c.byte_count) << c.option;
    EXPECT_EQ(settings.start_offset, c.start_offset) << c.option;
  }
}

TEST(Options, MarkTakesExactlyTheByteAfterTheEqualsSign) {
  struct Case {
    const char* option;
    unsigned char mark;
  };
  const Case cases[] = {
      {"-np=*", '*'}, {"-np=ab", 'a'}, {"-NP=#", '#'}, {"-np=", 0}, {"-np=\x82\xA0", 0x82},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse({c.option}), COMMAND_DUMP) << c.option;
    EXPECT_EQ(settings.nonprint_mark, c.mark) << c.option;
  }
}

// Every rejected option is named as given on standard error, and then
// the help text follows; -? asks for the help, and is not named. On
// Windows '/' begins the same options, but not the long ones.
TEST(Options, ARejectedOptionIsNamedBeforeTheHelpText) {
  std::vector<std::string> rejected = {
      "-utf-8", "-sjis2", "--sjis", "-v=1",     "-g=7",   "-g=65",          "-g=",     "-g=abc",
      "-g=-8",  "-g=08",  "-g",     "-np",      "-x",     "-ＳＪＩＳ",      "-help",   "--hel",
      "--helpx", "--help=1", "---", "--version=1", "-g=4294967304", "-??"};
  std::vector<std::string> asking = {"-?"};
#ifdef _WIN32
  rejected.insert(rejected.end(), {"/", "/data/a.txt", "/help", "/-help", "/version"});
  asking.push_back("/?");
#endif
  for (const std::string& option : rejected) {
    EXPECT_EQ(parse({option}), COMMAND_REJECTED) << option;
    EXPECT_EQ(captured, usage) << option;
    EXPECT_EQ(notes, bad_option(option)) << option;
  }
  for (const std::string& option : asking) {
    EXPECT_EQ(parse({option}), COMMAND_REJECTED) << option;
    EXPECT_EQ(captured, usage) << option;
    EXPECT_EQ(notes, "") << option;
  }
}

TEST(Options, HelpAndVersionAnswerOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
  };
  const std::string version = "mbpeek " MBPEEK_PROJECT_VERSION "\n";
  const Case cases[] = {
      {{"--help"}, usage},
      {{"--HELP"}, usage},  // ASCII case is ignored, as in every option
      {{"--version"}, version},
      {{"--Version"}, version},
      {{"a.txt", "-euc", "--help"}, usage},
      {{"--version", "--help"}, version},  // the first one answers
      {{"--help", "-x"}, usage},           // and nothing after it is read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.args), COMMAND_ANSWERED) << c.args[0];
    EXPECT_EQ(captured, c.answer) << c.args[0];
    EXPECT_EQ(notes, "") << c.args[0];
  }
  // An option rejected before --help ends the parse there.
  EXPECT_EQ(parse({"-x", "--help"}), COMMAND_REJECTED);
  EXPECT_EQ(notes, bad_option("-x"));
}

TEST(Options, DoubleDashEndsTheOptions) {
  ASSERT_EQ(parse({"-euc", "a", "--", "-v", "--help", "-x", "--", "-", "/x", ""}), COMMAND_DUMP);
  EXPECT_EQ(files, (std::vector<std::string>{"a", "-v", "--help", "-x", "--", "-", "/x", ""}));
  EXPECT_EQ(settings.interpretation, EUC);
  EXPECT_FALSE(settings.verbose);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(notes, "");
  // Alone, it leaves no file argument: standard input.
  ASSERT_EQ(parse({"-v", "--"}), COMMAND_DUMP);
  EXPECT_TRUE(files.empty());
}

// As POSIX tools read it, "-" names standard input: it no longer asks for
// the help text.
TEST(Options, ALoneDashIsAFileArgument) {
  ASSERT_EQ(parse({"-", "-v", "-"}), COMMAND_DUMP);
  EXPECT_EQ(files, (std::vector<std::string>{"-", "-"}));
  EXPECT_TRUE(settings.verbose);
  EXPECT_TRUE(is_standard_input("-"));
  EXPECT_FALSE(is_standard_input("--"));
  EXPECT_FALSE(is_standard_input("./-"));
}

// Windows takes '/' for '-'. On POSIX '/' begins every absolute path, so
// an argument that begins with it is a file pattern, whatever follows.
TEST(Options, SlashBeginsAnOptionOnlyOnWindows) {
#ifdef _WIN32
  ASSERT_EQ(parse({"/Sjis"}), COMMAND_DUMP);
  EXPECT_EQ(settings.interpretation, SJIS);
  EXPECT_FALSE(settings.auto_detect);
  ASSERT_EQ(parse({"/J=-64"}), COMMAND_DUMP);
  EXPECT_EQ(settings.start_offset, -64);
  ASSERT_EQ(parse({"/j=0xFFFFFFFF"}), COMMAND_DUMP);
  EXPECT_EQ(settings.start_offset, int64_t{0xFFFFFFFF});
#else
  for (const char* pattern : {"/Sjis", "/J=-64", "/", "/?", "/data/a.txt", "/help"}) {
    ASSERT_EQ(parse({pattern, "-v"}), COMMAND_DUMP) << pattern;
    EXPECT_EQ(files, std::vector<std::string>{pattern});
    EXPECT_TRUE(settings.auto_detect) << pattern;
    EXPECT_EQ(settings.start_offset, 0) << pattern;
    EXPECT_TRUE(settings.verbose) << pattern;  // the option after it still applies
    EXPECT_EQ(captured, "") << pattern;
  }
#endif
}

TEST(Options, FileArgumentsKeepTheirOrderAndOptionsAroundThemApply) {
  ASSERT_EQ(parse({"b.txt", "-euc", "a.txt", ""}), COMMAND_DUMP);
  EXPECT_EQ(files, (std::vector<std::string>{"b.txt", "a.txt", ""}));  // "" is one too
  EXPECT_EQ(settings.interpretation, EUC);
}

TEST(Options, ARejectedOptionStopsBeforeLaterOnes) {
  ASSERT_EQ(parse({"-euc", "-x", "-v"}), COMMAND_REJECTED);
  EXPECT_EQ(settings.interpretation, EUC);  // applied before the rejection
  EXPECT_FALSE(settings.verbose);           // never reached
}

}  // namespace
