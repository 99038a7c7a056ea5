// The tool under a UTF-8 locale (POSIX): the same dump as in the C locale
// with only the character rows converted, on Japanese text in every
// encoding the tool reads and on random bytes, under every interpretation:
// the code page 932 rows in UTF-8, but in UTF8 and UCS2 the rows of the
// data's own characters (support/own_row_reference.h).
#include <gtest/gtest.h>
#include <iconv.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/utf8_row.h"
#include "platform/platform.h"
#include "support/own_row_reference.h"
#include "support/run_tool.h"
#include "support/temp_file.h"

namespace {

// Kana, kanji, full-width and half-width forms, symbols of one cell and
// the code page's own rows, as a manual page or a mail would have them.
const char text[] =
    "名前\n"
    "    ls - ディレクトリの内容をリスト表示する\n"
    "説明\n"
    "    FILE (デフォルトは現在のディレクトリ) に関する情報を一覧表示する。\n"
    "    ｶﾀｶﾅ、ＡＢＣ１２３、記号 α×○→※─ ①Ⅰⅱ№㈱ 髙﨑 \\ ~ \"引用\"\n"
    "    ファイル名がない場合は「.」を仮定する。エントリは %s の順で並ぶ。\n";

// The text in another encoding; characters that it lacks are left out.
std::string encode(const char* to) {
  iconv_t cd = iconv_open((std::string(to) + "//IGNORE").c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = text, out(4 * in.size() + 16, '\0');
  char* from = in.data();
  size_t left = in.size();
  char* into = out.data();
  size_t room = out.size();
  while (left > 0) {
    if (iconv(cd, &from, &left, &into, &room) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ) break;  // //IGNORE goes on after the character
  }
  iconv(cd, nullptr, nullptr, &into, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

std::vector<std::string> lines_of(const std::string& dump) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= dump.size()) {
    const size_t end = dump.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(dump.substr(at));
      break;
    }
    lines.push_back(dump.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool is_offset_row(const std::string& line) {
  if (line.size() < 9 || line[8] != ' ') return false;
  for (int i = 0; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

// Where the rows show the data's own characters: the interpretation, its
// byte order and the group length.
struct OwnRows {
  bool on;
  bool ucs2;
  bool high_first;
  unsigned group;
};

int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The bytes of a line from its two hexadecimal rows.
std::string line_bytes(const std::string& high_row, const std::string& low_row) {
  std::string bytes;
  for (size_t k = 9; k < high_row.size() && k < low_row.size(); ++k)
    if (high_row[k] != ' ')
      bytes += static_cast<char>(hex_digit(high_row[k]) << 4 | hex_digit(low_row[k]));
  return bytes;
}

// The dump of the C locale with every character row converted: a row is
// the line behind a blank line, after nine blanks, above an offset row.
std::string with_rows_converted(const std::string& dump, unsigned char mark,
                                OwnRows own = {false, false, false, 16}) {
  std::vector<std::string> lines = lines_of(dump);
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (!lines[i - 1].empty() || lines[i].compare(0, 9, "         ") != 0 ||
        !is_offset_row(lines[i + 1]))
      continue;
    if (own.on && i + 2 < lines.size()) {
      lines[i] = "         " + own_row_reference::row(line_bytes(lines[i + 1], lines[i + 2]),
                                                      own.group, own.ucs2, own.high_first, mark);
      continue;
    }
    const std::string row = lines[i].substr(9);
    std::vector<unsigned char> out(most_char_row_bytes(row.size()));
    const unsigned char* end = cp932_row_to_utf8_reference(
        out.data(), reinterpret_cast<const unsigned char*>(row.data()), row.size(), mark);
    lines[i] = "         " + std::string(reinterpret_cast<const char*>(out.data()), end - out.data());
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  return joined;
}

const std::vector<std::vector<std::string>> option_sets = {
    {}, {"-ascii"}, {"-sjis"}, {"-jis"}, {"-euc"}, {"-utf8"}, {"-ucs2"},
    {"-sjis", "-g=8"}, {"-euc", "-g=10", "-np=*"}, {"-utf8", "-g=64", "-np=\xB7"}, {"-np=\x80"},
    {"-sjis", "-np="}, {"-ucs2", "-np=\x82"},
};

unsigned char mark_of(const std::vector<std::string>& options) {
  unsigned char mark = '.';
  for (const std::string& o : options)
    if (o.compare(0, 4, "-np=") == 0) mark = o.size() > 4 ? static_cast<unsigned char>(o[4]) : 0;
  return mark;
}

// The interpretation that detection gives the input, as the header of its
// dump as a file names it.
std::string detected(const std::string& input) {
  char name[] = "/tmp/mbpeek-detect-XXXXXX";
  if (!mkdtemp(name)) return "";
  const std::string dir = name;
  std::FILE* f = std::fopen((dir + "/in").c_str(), "wb");
  if (!f) return "";
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  const std::string out = run_tool({"-n=0", "in"}, "", dir).out;
  std::remove((dir + "/in").c_str());
  std::remove(dir.c_str());
  const size_t at = out.find("] (in ");
  return at == std::string::npos ? "" : out.substr(at + 6, out.find(')', at) - at - 6);
}

// The rows that the options give the input under a UTF-8 locale.
OwnRows own_rows_of(const std::vector<std::string>& options, const std::string& input) {
  std::string interpretation;
  unsigned group = 16;
  for (const std::string& o : options) {
    for (const char* name : {"ascii", "sjis", "jis", "euc", "utf8", "ucs2"})
      if (o == std::string("-") + name) interpretation = name;
    if (o.compare(0, 3, "-g=") == 0) group = static_cast<unsigned>(std::stoul(o.substr(3)));
  }
  if (interpretation.empty()) {
    interpretation = detected(input);
    for (char& c : interpretation) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const bool ucs2 = interpretation == "ucs2";
  const bool high_first = ucs2 && input.compare(0, 2, "\xFE\xFF") == 0;
  return {ucs2 || interpretation == "utf8", ucs2, high_first, group};
}

void expect_same_but_rows(const std::string& what, const std::string& input) {
  for (const auto& options : option_sets) {
    const ToolRun raw = run_tool(options, input);
    const ToolRun utf8 = run_tool_in_locale("C.UTF-8", options, input);
    ASSERT_EQ(raw.status, 0) << what;
    ASSERT_EQ(utf8.status, 0) << what;
    EXPECT_EQ(utf8.out, with_rows_converted(raw.out, mark_of(options), own_rows_of(options, input)))
        << what << " with " << testing::PrintToString(options);
  }
}

TEST(Utf8TerminalEndToEnd, TextInEveryEncodingAndInterpretation) {
  const char* encodings[] = {"CP932", "EUC-JP", "ISO-2022-JP", "UTF-8", "UTF-16LE"};
  for (const char* encoding : encodings) {
    const std::string encoded = encode(encoding);
    ASSERT_GT(encoded.size(), 200u) << encoding;
    expect_same_but_rows(encoding, encoded);
  }
}

// Text of UTF-8 and UCS-2 with a byte order mark, and with its high byte
// first, which only the mark tells.
TEST(Utf8TerminalEndToEnd, MarkedUnicodeText) {
  expect_same_but_rows("UTF-8 with its mark", "\xEF\xBB\xBF" + encode("UTF-8"));
  expect_same_but_rows("UTF-16LE with its mark", "\xFF\xFE" + encode("UTF-16LE"));
  expect_same_but_rows("UTF-16BE with its mark", "\xFE\xFF" + encode("UTF-16BE"));
}

TEST(Utf8TerminalEndToEnd, RandomBytesInEveryInterpretation) {
  std::mt19937 random(14);
  for (size_t size : {1, 63, 64, 65, 1000, 5000}) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    expect_same_but_rows(std::to_string(size) + " random bytes", bytes);
  }
}

// Real text of UTF-8 and UCS-2 (low byte first, no mark) on a UTF-8
// terminal: the same dump as in the C locale with every row the data's own
// characters, from the examples here and, where MBPEEK_OWN_ROW_TEXT names
// a directory, from every name.utf8 and name.ucs2 in it (tools/real-text-check
// fills one with the Japanese manual pages and the copyright files of the
// system, text of many scripts).
void expect_own_rows_of_files(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  ASSERT_NE(dir, nullptr) << directory;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string suffix = name.substr(dot + 1);
    if (suffix == "utf8" || suffix == "ucs2") names.push_back(name);
  }
  closedir(dir);
  ASSERT_FALSE(names.empty()) << directory;
  size_t lines = 0;
  for (const std::string& name : names) {
    const bool ucs2 = name.substr(name.rfind('.') + 1) == "ucs2";
    const std::vector<std::string> args = {ucs2 ? "-ucs2" : "-utf8", name};
    const ToolRun raw = run_tool(args, "", directory);
    const ToolRun utf8 = run_tool_in_locale("C.UTF-8", args, "", directory);
    ASSERT_EQ(raw.status, 0) << name;
    EXPECT_EQ(utf8.out, with_rows_converted(raw.out, '.', {true, ucs2, false, 16})) << name;
    lines += std::count(raw.out.begin(), raw.out.end(), '\n') / 4;
  }
  std::printf("own rows of %zu files, about %zu lines, in %s\n", names.size(), lines,
              directory.c_str());
}

TEST(Utf8TerminalEndToEnd, RealTextOwnRows) {
  expect_own_rows_of_files(MBPEEK_TEST_DATA "/real-text");
  if (const char* more = std::getenv("MBPEEK_OWN_ROW_TEXT")) expect_own_rows_of_files(more);
}

// Headers, reports and the help text are written as they are in every
// locale, file names as the system gave them; only the character rows are
// converted.
TEST(Utf8TerminalEndToEnd, EverythingButTheRowsAsItIs) {
  EXPECT_EQ(run_tool_in_locale("C.UTF-8", {"-?"}).out, run_tool({"-?"}).out);

  char name[] = "/tmp/mbpeek-utf8-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  const std::string sjis = encode("CP932");
  for (const char* file : {"\xE5\x90\x8D.txt", "\x96\xBC.txt"}) {
    std::FILE* f = std::fopen((dir + "/" + file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(sjis.data(), 1, sjis.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  const ToolRun raw = run_tool({"*"}, "", dir);
  const ToolRun utf8 = run_tool_in_locale("C.UTF-8", {"*"}, "", dir);
  EXPECT_NE(raw.out.find("\n[\x96\xBC.txt] (in SJIS)\n"), std::string::npos);
  EXPECT_NE(raw.out.find("fopen([sub]) failed\nerr=0x00000015\nIs a directory\n"),
            std::string::npos);
  EXPECT_EQ(utf8.out, with_rows_converted(raw.out, '.'));
  // The first character row in UTF-8: the name of the section, 名前.
  EXPECT_NE(utf8.out.find("\n         \xE5\x90\x8D\xE5\x89\x8D"), std::string::npos);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Text with bytes that make no character, as the tool is there to show
// it: every byte of no character one mark, every character over its own
// bytes, in code page 932 and on a UTF-8 terminal alike.
TEST(Utf8TerminalEndToEnd, BytesOfNoCharacterShowOneMarkEach) {
  struct Spot {
    std::vector<std::string> args;
    std::string input;
    std::string row_932;
    std::string row_utf8;
  };
  const Spot spots[] = {
      // A stray byte among katakana; the line break at the end shows the
      // mark too.
      {{"-utf8", "-g=64"},
       "\xE3\x83\xAA\xE3\x83\xBC\x95\xE3\x81\xA7\xE3\x82\xBB\xE3\x82\xAD\xE3\x83\xA5"
       "\xE3\x82\xA2\n",
       "\x83\x8A \x81\x5B .\x82\xC5 \x83\x5A \x83\x4C \x83\x85 \x83\x41 .",
       "\xE3\x83\xAA \xE3\x83\xBC .\xE3\x81\xA7 \xE3\x82\xBB \xE3\x82\xAD "
       "\xE3\x83\xA5 \xE3\x82\xA2 ."},
      // E3 81 cut by a letter, then the hiragana a, an emoji (no form in
      // code page 932: the mark and three blanks; on a UTF-8 terminal
      // itself over two cells and two blanks) and the hiragana i.
      {{"-utf8"},
       "A\xE3\x81" "B\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x81\x84\n",
       "A..B\x82\xA0 .   \x82\xA2 .", "A..B\xE3\x81\x82 \xF0\x9F\x98\x80  \xE3\x81\x84 ."},
      // EUC a, then A4 before a letter, then i.
      {{"-euc"}, "\xA4\xA2\xA4" "A\xA4\xA4", "\x82\xA0.A\x82\xA2",
       "\xE3\x81\x82.A\xE3\x81\x84"},
      // Shift_JIS 82 before a digit, and DEL, which shows the mark in
      // every interpretation.
      {{"-sjis"}, "\x82" "1\x7F", ".1.", ".1."},
      {{"-ascii"}, "A\x7F" "B", "A.B", "A.B"},
      {{"-jis"}, "A\x7F" "B", "A.B", "A.B"},
      {{"-euc"}, "A\x7F" "B", "A.B", "A.B"},
      {{"-utf8"}, "A\x7F" "B", "A.B", "A.B"},
      {{"-ucs2"}, std::string("A\0\x7F\0B\0", 6), "A . B ", "A . B "},
  };
  for (const Spot& spot : spots) {
    const std::string raw = run_tool(spot.args, spot.input).out;
    const std::string utf8 = run_tool_in_locale("C.UTF-8", spot.args, spot.input).out;
    EXPECT_NE(raw.find("\n         " + spot.row_932 + "\n"), std::string::npos)
        << testing::PrintToString(raw);
    EXPECT_NE(utf8.find("\n         " + spot.row_utf8 + "\n"), std::string::npos)
        << testing::PrintToString(utf8);
  }
}

// Any other locale, and one that does not exist, gets the code page 932
// bytes.
TEST(Utf8TerminalEndToEnd, OnlyAUtf8LocaleConverts) {
  const std::string pair = "\x82\xA0";
  const ToolRun raw = run_tool({"-sjis"}, pair);
  EXPECT_NE(raw.out.find("         \x82\xA0\n"), std::string::npos);
  EXPECT_EQ(run_tool_in_locale("POSIX", {"-sjis"}, pair).out, raw.out);
  EXPECT_EQ(run_tool_in_locale("no_SUCH.locale", {"-sjis"}, pair).out, raw.out);
  EXPECT_NE(run_tool_in_locale("C.UTF-8", {"-sjis"}, pair).out.find("         \xE3\x81\x82\n"),
            std::string::npos);
}

}  // namespace
