// Options, checked against the settings they leave and what they print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/driver.h"
#include "support/capture.h"

namespace {

std::string captured;  // what the latest parse printed

// Parses the arguments (after a program name) from fresh settings.
int parse(std::vector<std::string> args, int* patterns = nullptr) {
  reset_settings();
  begin_capture();
  std::vector<char*> argv{const_cast<char*>("mbpeek")};
  for (std::string& a : args) argv.push_back(a.data());
  int count = -1;
  int accepted = parse_options(static_cast<int>(argv.size()), argv.data(), &count);
  captured = end_capture();
  if (patterns) *patterns = count;
  return accepted;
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
    ASSERT_EQ(parse({c.option}), 1) << c.option;
    EXPECT_EQ(settings.interpretation, c.interpretation) << c.option;
    EXPECT_FALSE(settings.auto_detect) << c.option;
    EXPECT_TRUE(captured.empty());
  }
}

TEST(Options, DefaultsHoldWithoutOptions) {
  int patterns = -1;
  ASSERT_EQ(parse({}, &patterns), 1);
  EXPECT_EQ(patterns, 0);
  EXPECT_EQ(settings.interpretation, SJIS);
  EXPECT_TRUE(settings.auto_detect);
  EXPECT_EQ(settings.group_length, 16u);
  EXPECT_EQ(settings.nonprint_mark, '.');
  EXPECT_EQ(settings.byte_count, no_byte_limit);
  EXPECT_EQ(settings.start_offset, 0);
  EXPECT_FALSE(settings.verbose);
}

TEST(Options, LaterOptionsOverrideEarlierOnes) {
  ASSERT_EQ(parse({"-sjis", "-euc", "-g=8", "-g=0x20"}), 1);
  EXPECT_EQ(settings.interpretation, EUC);
  EXPECT_EQ(settings.group_length, 32u);
}

TEST(Options, ValuesOfTheValueOptions) {
  ASSERT_EQ(parse({"-g=8"}), 1);
  EXPECT_EQ(settings.group_length, 8u);
  ASSERT_EQ(parse({"-g=64"}), 1);
  EXPECT_EQ(settings.group_length, 64u);
  ASSERT_EQ(parse({"-G=0x10"}), 1);
  EXPECT_EQ(settings.group_length, 16u);
  ASSERT_EQ(parse({"-g=010"}), 1);
  EXPECT_EQ(settings.group_length, 8u);

  ASSERT_EQ(parse({"-n=5"}), 1);
  EXPECT_EQ(settings.byte_count, 5u);
  ASSERT_EQ(parse({"-N=5"}), 1);
  EXPECT_EQ(settings.byte_count, 5u);
  ASSERT_EQ(parse({"-n=0"}), 1);
  EXPECT_EQ(settings.byte_count, 0u);
  ASSERT_EQ(parse({"-n=0xFFFFFFFF"}), 1);
  EXPECT_EQ(settings.byte_count, 2147483647u);
  ASSERT_EQ(parse({"-n=-1"}), 1);
  EXPECT_EQ(settings.byte_count, 0xFFFFFFFFu);

  ASSERT_EQ(parse({"-j=0x100"}), 1);
  EXPECT_EQ(settings.start_offset, 256);
  ASSERT_EQ(parse({"-j=-1"}), 1);
  EXPECT_EQ(settings.start_offset, -1);
  ASSERT_EQ(parse({"-J=-64"}), 1);
  EXPECT_EQ(settings.start_offset, -64);

  ASSERT_EQ(parse({"-v"}), 1);
  EXPECT_TRUE(settings.verbose);
  EXPECT_TRUE(settings.auto_detect);  // -v is no interpretation option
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
    ASSERT_EQ(parse({c.option}), 1) << c.option;
    EXPECT_EQ(settings.nonprint_mark, c.mark) << c.option;
  }
}

TEST(Options, RejectedOptionsPrintOnlyTheHelpText) {
  const char* rejected[] = {"-utf-8", "-sjis2", "--sjis", "-v=1",   "-",     "-?",
                            "-g=7",   "-g=65",  "-g=",    "-g=abc", "-g=-8", "-g=08",
                            "-g",     "-np",    "-x",     "-ＳＪＩＳ"};
  for (const char* option : rejected) {
    EXPECT_EQ(parse({option}), 0) << option;
    EXPECT_EQ(captured.substr(0, 7), "Usage: ") << option;
  }
}

// Windows takes '/' for '-'. On POSIX '/' begins every absolute path, so
// an argument that begins with it is a file pattern, whatever follows.
TEST(Options, SlashBeginsAnOptionOnlyOnWindows) {
#ifdef _WIN32
  ASSERT_EQ(parse({"/Sjis"}), 1);
  EXPECT_EQ(settings.interpretation, SJIS);
  EXPECT_FALSE(settings.auto_detect);
  ASSERT_EQ(parse({"/J=-64"}), 1);
  EXPECT_EQ(settings.start_offset, -64);
  for (const char* rejected : {"/", "/?", "/data/a.txt"}) {
    EXPECT_EQ(parse({rejected}), 0) << rejected;
    EXPECT_EQ(captured.substr(0, 7), "Usage: ") << rejected;
  }
#else
  for (const char* pattern : {"/Sjis", "/J=-64", "/", "/?", "/data/a.txt"}) {
    int patterns = -1;
    ASSERT_EQ(parse({pattern, "-v"}, &patterns), 1) << pattern;
    EXPECT_EQ(patterns, 1) << pattern;
    EXPECT_TRUE(settings.auto_detect) << pattern;
    EXPECT_EQ(settings.start_offset, 0) << pattern;
    EXPECT_TRUE(settings.verbose) << pattern;  // the option after it still applies
    EXPECT_EQ(captured, "") << pattern;
  }
#endif
}

TEST(Options, PatternsAreCountedAndOptionsAroundThemApplied) {
  int patterns = -1;
  ASSERT_EQ(parse({"a.txt", "-euc", "b.txt", ""}, &patterns), 1);
  EXPECT_EQ(patterns, 3);  // the empty argument is a pattern too
  EXPECT_EQ(settings.interpretation, EUC);
}

TEST(Options, ARejectedOptionStopsBeforeLaterOnes) {
  ASSERT_EQ(parse({"-euc", "-x", "-v"}), 0);
  EXPECT_EQ(settings.interpretation, EUC);  // applied before the rejection
  EXPECT_FALSE(settings.verbose);           // never reached
}

}  // namespace
