// Detection end to end, as users meet it: files that open with kilobytes of
// ASCII before their first Japanese letter, the first MiB that bounds the
// search for it, and standard input, which is detected like a file's start.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "support/win32_tree.h"
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace {

std::string header(const std::string& name, const std::string& interpretation) {
  return "\n[" + name + "] (in " + interpretation + ")\n";
}

// The character rows of a dump, each the row after a line's blank line.
std::vector<std::string> char_rows(const std::string& out) {
  std::vector<std::string> rows;
  for (size_t at = out.find("\n\n         "); at != std::string::npos;
       at = out.find("\n\n         ", at + 1)) {
    const size_t start = at + 11, end = out.find('\n', start);
    rows.push_back(out.substr(start, end - start));
  }
  return rows;
}

class DetectionTree : public ::testing::Test {
 protected:
#ifdef _WIN32
  void SetUp() override {
    root_ = make_temp_directory("mbpeek-detection");
    ASSERT_NE(root_, "");
  }
  void make(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(make_tree_file(root_, name, bytes)) << name;
  }
#else
  void SetUp() override {
    char name[] = "/tmp/mbpeek-detection-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void make(const std::string& name, const std::string& bytes) {
    std::ofstream(std::filesystem::path(root_) / name, std::ios::binary) << bytes;
  }
#endif
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

// "日本語のテキスト" in each encoding, and its character row (display_e2e):
// the Shift_JIS forms, in UTF-8 each with a blank behind its third byte,
// in JIS between its escape sequences.
const std::string sentence_sjis = hex_bytes("93FA 967B 8CEA 82CC 8365 834C 8358 8367");
std::string padded_sentence() {
  std::string row;
  for (size_t i = 0; i < sentence_sjis.size(); i += 2) row += sentence_sjis.substr(i, 2) + " ";
  return row;
}

struct SentenceCase {
  const char* interpretation;
  std::string bytes;
  std::string row;
};

const SentenceCase sentences[] = {
    {"SJIS", sentence_sjis, sentence_sjis},
    {"EUC", hex_bytes("C6FC CBDC B8EC A4CE A5C6 A5AD A5B9 A5C8"), sentence_sjis},
    {"JIS", hex_bytes("1B2442 467C 4B5C 386C 244E 2546 252D 2539 2548 1B2842"),
     ".$B" + sentence_sjis + ".(B"},
    {"UTF8", hex_bytes("E697A5 E69CAC E8AA9E E381AE E38386 E382AD E382B9 E38388"),
     padded_sentence()},
};

// 5000 bytes of ASCII, then the sentence, then B up to the end of the line
// that holds it: 78 lines of a, of which 77 repeat the first, and the line
// at 4992 (0x1380) with 8 more a, the sentence and the Bs. In one group.
std::string ascii_then(const SentenceCase& c) {
  return std::string(5000, 'a') + c.bytes + std::string(56 - c.bytes.size(), 'B');
}

std::vector<std::string> rows_of(const SentenceCase& c) {
  return {std::string(64, 'a') + " ",
          std::string(8, 'a') + c.row + std::string(56 - c.bytes.size(), 'B') + " "};
}

TEST_F(DetectionTree, AWindowPastAPlainStartInEveryEncoding) {
  for (const SentenceCase& c : sentences) {
    SCOPED_TRACE(c.interpretation);
    make("page.txt", ascii_then(c));
    const ToolRun file = run_tool({"-g=64", "page.txt"}, "", root_);
    const std::string head = header("page.txt", c.interpretation);
    ASSERT_EQ(file.out.substr(0, head.size()), head);
    EXPECT_EQ(char_rows(file.out), rows_of(c));
    EXPECT_NE(file.out.find("\n    ===== Next 77 lines were same as above line =====    \n"
                            "\n         aaaaaaaa"),
              std::string::npos);
    // Standard input gathers what detection reads, and shows it all.
    const ToolRun piped = run_tool({"-g=64"}, ascii_then(c));
    EXPECT_EQ(piped.out, file.out.substr(head.size()));
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(piped.status, 0);
  }
}

struct WindowCase {
  const char* name;
  std::string bytes;
  const char* interpretation;
};

const std::string euc_sentence = sentences[1].bytes;

// Where the window past a plain start lies, and where it may not.
const WindowCase window_cases[] = {
    // EUC hiragana in the first 1024 bytes; from 1020 on, the Shift_JIS
    // hiragana after them would answer at once.
    {"the first 1024 bytes decide when one of them is high",
     std::string(1020, 'a') + hex_bytes("A4 A2 A4 A4 82 A0"), "EUC"},
    {"an ESC ends the plain start", std::string(3000, 'a') + sentences[2].bytes, "JIS"},
    {"the first byte of the window in the last byte of the first MiB",
     std::string(1024 * 1024 - 1, 'a') + euc_sentence, "EUC"},
    {"a window beyond the first MiB is not searched", std::string(1024 * 1024, 'a') + euc_sentence,
     "SJIS"},
    // The first read takes 64 KiB; the window reads on past it. Half-width
    // katakana alone prove nothing, the hiragana after them is Shift_JIS.
    {"a window cut by the first read is read on",
     std::string(65530, 'a') + hex_bytes("B1 B2 B3 B4 B5 B6 82 A0"), "SJIS"},
    {"a window wholly past the first read", std::string(70000, 'a') + euc_sentence, "EUC"},
    {"nothing but ASCII in the first MiB", std::string(200000, 'a'), "SJIS"},
    // FE FF is a mark only at the start: here two bytes without evidence,
    // which read as EUC, as any high bytes do that prove nothing.
    {"FE FF past a plain start is no mark", std::string(2000, 'a') + hex_bytes("FE FF 00 41"),
     "EUC"},
};

TEST_F(DetectionTree, TheWindowLiesWithinTheFirstMiB) {
  for (const WindowCase& c : window_cases) {
    SCOPED_TRACE(c.name);
    make("w.txt", c.bytes);
    const ToolRun run = run_tool({"-n=0", "w.txt"}, "", root_);
    EXPECT_EQ(run.out, header("w.txt", c.interpretation));
    EXPECT_EQ(run.status, 0);
  }
}

// The bytes that detection reads are the dump's too: every byte is shown
// once, at its own offset, also where the window was read on past them.
TEST_F(DetectionTree, EveryByteIsShownOnceWhereverDetectionRead) {
  make("w.txt", std::string(70000, 'a') + euc_sentence);
  const ToolRun run = run_tool({"-g=64", "w.txt"}, "", root_);
  // 70016 bytes, 1094 lines: 1093 of a (the first shown, 1092 repeats),
  // then at 69952 (0x11140) 48 a and the sentence.
  EXPECT_EQ(run.out,
            header("w.txt", "EUC") + "\n         " + std::string(64, 'a') + " \n00000000 " +
                std::string(64, '6') + " \n         " + std::string(64, '1') + " \n" +
                "\n    ===== Next 1092 lines were same as above line =====    \n" + "\n         " +
                std::string(48, 'a') + sentence_sjis + " \n00011140 " + std::string(48, '6') +
                "CFCDBEACACAAABAC \n         " + std::string(48, '1') + "6CBC8C4E565D5958 \n");
  EXPECT_EQ(run.status, 0);
}

// Standard input holds its window within the 64 KiB it gathers, which the
// sentence at 65000 begins in and the one at 65536 begins past.
TEST(DetectionOfStandardInput, TheWindowLiesWithinWhatIsGathered) {
  const std::string inside = std::string(65000, 'a') + euc_sentence;
  EXPECT_EQ(run_tool({}, inside).out, run_tool({"-euc"}, inside).out);
  const std::string past = std::string(65536, 'a') + euc_sentence;
  EXPECT_EQ(run_tool({}, past).out, run_tool({"-sjis"}, past).out);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Japanese manual page with a stray byte after its first kanji, 名 of
// .SH 名前, as a damaged copy has it: UTF-8 all the same, through a file
// and through a pipe, and shown as UTF-8 shows it.
TEST_F(DetectionTree, AManualPageWithAStrayByteIsUtf8) {
  std::string page = read_file(MBPEEK_TEST_DATA "/real-text/lzmainfo.utf8");
  const size_t kanji = page.find("\xE5\x90\x8D");
  ASSERT_NE(kanji, std::string::npos);
  page.insert(kanji + 3, "\xFF");
  make("page.1", page);
  const ToolRun file = run_tool({"page.1"}, "", root_);
  ASSERT_EQ(file.out.substr(0, header("page.1", "UTF8").size()), header("page.1", "UTF8"));
  EXPECT_EQ(file.out, run_tool({"-utf8", "page.1"}, "", root_).out);
  EXPECT_EQ(run_tool({}, page).out, run_tool({"-utf8"}, page).out);
}

#ifndef _WIN32
// What a shell command line writes to standard output.
std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    pclose(pipe);
  }
  return out;
}

// A manual page as its package has it, compressed, with a roff comment of
// copyright lines longer than 1 KiB before its first Japanese letter; the
// page itself is lzmainfo(1) of the test data, 50 times over, so that it
// is longer than the 64 KiB that standard input gathers. Through zcat into
// the tool it shows the rows of the file, under the interpretation its
// header names: its own.
TEST_F(DetectionTree, AManualPageThroughZcatShowsTheRowsOfTheFile) {
  struct PageCase {
    const char* copy;
    const char* interpretation;
  };
  const PageCase pages[] = {{"sjis", "SJIS"}, {"euc", "EUC"}, {"jis", "JIS"}, {"utf8", "UTF8"}};
  std::string comment;
  for (int year = 1990; year < 2020; ++year)
    comment += ".\\\" Copyright (c) " + std::to_string(year) + " The Translators of the Page\n";
  ASSERT_GT(comment.size(), 1024u);
  for (const PageCase& c : pages) {
    SCOPED_TRACE(c.copy);
    const std::string text =
        read_file(std::string(MBPEEK_TEST_DATA "/real-text/lzmainfo.") + c.copy);
    ASSERT_FALSE(text.empty());
    std::string page = comment;
    for (int i = 0; i < 50; ++i) page += text;
    ASSERT_GT(page.size(), 65536u);
    make("page.1", page);
    ASSERT_EQ(std::system(("gzip -c '" + root_ + "/page.1' > '" + root_ + "/page.1.gz'").c_str()),
              0);
    const ToolRun file = run_tool({"page.1"}, "", root_);
    const std::string head = header("page.1", c.interpretation);
    ASSERT_EQ(file.out.substr(0, head.size()), head);
    const std::string piped =
        shell_output("zcat '" + root_ + "/page.1.gz' | LC_ALL=C '" MBPEEK_BINARY "'");
    EXPECT_EQ(piped, file.out.substr(head.size()));
  }
}

// Standard input is never read past the count: what follows stays for
// whoever reads it next, here the cat after the tool in the same shell.
TEST_F(DetectionTree, StandardInputIsNotReadPastTheCount) {
  make("in.txt", std::string(100, 'a') + euc_sentence);
  const std::string command =
      "{ '" MBPEEK_BINARY "' -n=100 > /dev/null; cat; } < '" + root_ + "/in.txt'";
  EXPECT_EQ(shell_output(command), euc_sentence);
}
#endif

}  // namespace
