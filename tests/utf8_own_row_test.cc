// The character row of UTF8 and UCS2 on a UTF-8 terminal (POSIX), in the
// data's own characters: hand-worked rows of characters of many scripts
// and kinds at the start, in the middle and at the end of a group and cut
// by its end, dumped in process at every vector level; then random text
// of every script against the plain walk and the line-local statement of
// the rule (support/own_row_reference.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "dump/dump.h"
#include "dump/tracker.h"
#include "platform/platform.h"
#include "support/capture.h"
#include "support/dump_reader.h"
#include "support/own_row_reference.h"
#include "support/temp_file.h"
#include "support/vector_levels.h"

namespace {

// The process as on a UTF-8 terminal for the test, and as before after it.
class OwnRowAtLevel : public AtVectorLevel {
 protected:
  void SetUp() override {
    AtVectorLevel::SetUp();
    const char* before = std::getenv("LC_ALL");
    had_lc_all_ = before != nullptr;
    if (before) lc_all_ = before;
    was_utf8_ = terminal_is_utf8();
    setenv("LC_ALL", "C.UTF-8", 1);
    read_terminal_codeset();
    if (!terminal_is_utf8()) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override {
    // The codeset as the process had it, which need not be the
    // environment's: a test binary never reads it unless a test does.
    setenv("LC_ALL", was_utf8_ ? "C.UTF-8" : "C", 1);
    read_terminal_codeset();
    if (had_lc_all_)
      setenv("LC_ALL", lc_all_.c_str(), 1);
    else
      unsetenv("LC_ALL");
    reset_settings();
    reset_char_tracker();
    AtVectorLevel::TearDown();
  }

 private:
  bool had_lc_all_ = false;
  std::string lc_all_;
  bool was_utf8_ = false;
};

// The dump of input from a fresh tracker under an interpretation option
// and a group length, in process, from a file; UCS2 high byte first where
// asked, as for a file that begins FE FF.
std::string dump(int32_t interpretation, unsigned group, const std::string& input,
                 unsigned char mark = '.', bool high_first = false) {
  reset_settings();
  settings.ucs2_big_endian = high_first;
  reset_char_tracker();
  settings.interpretation = interpretation;
  settings.auto_detect = false;
  settings.group_length = group;
  settings.nonprint_mark = mark;
  std::FILE* stream = open_temporary_file();
  EXPECT_NE(stream, nullptr);
  if (!stream) return "";
  std::fwrite(input.data(), 1, input.size(), stream);
  begin_capture();
  EXPECT_EQ(dump_stream(stream, INPUT_FILE), 1);
  const std::string out = end_capture();
  std::fclose(stream);
  return out;
}

// The character rows of a dump, each the line behind a blank line and the
// margin; the hexadecimal rows give each line's bytes.
struct Line {
  std::string row;
  std::string bytes;
};

std::vector<Line> lines_of(const std::string& out) {
  std::vector<Line> lines;
  size_t at = 0;
  while ((at = out.find("\n         ", at)) != std::string::npos) {
    const size_t row_end = out.find('\n', at + 1);
    const size_t high_end = out.find('\n', row_end + 1);
    const size_t low_end = out.find('\n', high_end + 1);
    if (low_end == std::string::npos) break;
    const std::string high = out.substr(row_end + 10, high_end - row_end - 10);
    const std::string low = out.substr(high_end + 10, low_end - high_end - 10);
    Line line{out.substr(at + 10, row_end - at - 10), ""};
    for (size_t i = 0; i < high.size(); ++i)
      if (high[i] != ' ')
        line.bytes += static_cast<char>(dump_reader::hex_value(high[i]) << 4 |
                                        dump_reader::hex_value(low[i]));
    lines.push_back(line);
    at = low_end;
  }
  return lines;
}

std::string rows_of(const std::string& out) {
  std::string rows;
  for (const Line& line : lines_of(out)) rows += (rows.empty() ? "" : "|") + line.row;
  return rows;
}

// --- Hand-worked characters ---------------------------------------------

// A character, or a short sequence, by its bytes and what the row shows
// over them where it is whole: its glyph and blanks, or the mark and
// blanks, one cell for each byte.
struct Sample {
  const char* what;
  std::string bytes;
  std::string shown;
};

const Sample utf8_samples[] = {
    {"e acute: one cell over two bytes", "\xC3\xA9", "\xC3\xA9 "},
    {"capital A with diaeresis", "\xC3\x84", "\xC3\x84 "},
    {"Greek alpha, ambiguous, one cell", "\xCE\xB1", "\xCE\xB1 "},
    {"Cyrillic Zhe", "\xD0\x96", "\xD0\x96 "},
    {"Hangul han: two cells over three bytes", "\xED\x95\x9C", "\xED\x95\x9C "},
    {"CJK zhong", "\xE4\xB8\xAD", "\xE4\xB8\xAD "},
    {"simplified Chinese men", "\xE4\xBB\xAC", "\xE4\xBB\xAC "},
    {"hiragana a", "\xE3\x81\x82", "\xE3\x81\x82 "},
    {"half-width katakana a: one cell over three bytes", "\xEF\xBD\xB1", "\xEF\xBD\xB1  "},
    {"ellipsis, ambiguous", "\xE2\x80\xA6", "\xE2\x80\xA6  "},
    {"grinning face: two cells over four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80  "},
    {"no-break space", "\xC2\xA0", "\xC2\xA0 "},
    {"private use U+E000", "\xEE\x80\x80", "\xEE\x80\x80  "},
    {"combining acute after the letter before it", "\xCC\x81", ". "},
    {"zero width space", "\xE2\x80\x8B", ".  "},
    {"byte order mark inside a line", "\xEF\xBB\xBF", ".  "},
    {"C1 control NEL", "\xC2\x85", ". "},
    {"unassigned U+0378", "\xCD\xB8", ". "},
    {"an ASCII control", "\x1B", "."},
    {"DEL", "\x7F", "."},
    {"a stray continuation byte", "\x80", "."},
    {"a lead that nothing continues, then a letter", "\xE3" "b", ".b"},
    {"an overlong form: two bytes of no character", "\xC0\xAF", ".."},
    {"an encoded surrogate: three bytes of no character", "\xED\xA0\x80", "..."},
};

// UCS-2 units low byte first.
const Sample ucs2_samples[] = {
    {"letter A: one cell and a blank", std::string("A\0", 2), "A "},
    {"hiragana a over both cells", "\x42\x30", "\xE3\x81\x82"},
    {"e acute", std::string("\xE9\0", 2), "\xC3\xA9 "},
    {"Hangul han", "\x5C\xD5", "\xED\x95\x9C"},
    {"CJK zhong", "\x2D\x4E", "\xE4\xB8\xAD"},
    {"Greek alpha", "\xB1\x03", "\xCE\xB1 "},
    {"Cyrillic Zhe", "\x16\x04", "\xD0\x96 "},
    {"ellipsis, three bytes of UTF-8, one cell", "\x26\x20", "\xE2\x80\xA6 "},
    {"no-break space", std::string("\xA0\0", 2), "\xC2\xA0 "},
    {"private use U+E000", std::string("\0\xE0", 2), "\xEE\x80\x80 "},
    {"combining acute", "\x01\x03", ". "},
    {"zero width space", "\x0B\x20", ". "},
    {"byte order mark inside a line", "\xFF\xFE", ". "},
    {"line feed", std::string("\x0A\0", 2), ". "},
    {"the surrogates of an emoji, one unit each", std::string("\x3D\xD8\x00\xDE", 4), ". . "},
    {"a lone low surrogate", std::string("\x00\xDC", 2), ". "},
};

// The sample at column `at` of a line of filler in groups of `group`:
// what goes in, and the row, hand-worked from the sample's own.
struct Placed {
  std::string input;
  std::string row;
};

Placed place(const Sample& s, bool ucs2, unsigned group, unsigned line, unsigned at) {
  const std::string filler = ucs2 ? std::string("a\0", 2) : "a";
  const std::string filler_shown = ucs2 ? "a " : "a";
  Placed p;
  std::vector<std::string> columns;  // the text of each column, "" behind a glyph
  while (p.input.size() < at) {
    p.input += filler;
    columns.push_back(filler_shown.substr(0, 1));
    if (ucs2) columns.push_back(" ");
  }
  const size_t first = p.input.size();
  p.input += s.bytes;
  const bool cut = first / group != (p.input.size() - 1) / group;
  columns.push_back(cut ? "." : s.shown);
  for (size_t i = 1; i < s.bytes.size(); ++i) columns.push_back(cut ? "." : "");
  while (p.input.size() < line) {
    p.input += filler;
    columns.push_back(filler_shown.substr(0, 1));
    if (ucs2) columns.push_back(" ");
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    p.row += columns[i];
    if ((i + 1) % group == 0) p.row += ' ';
  }
  return p;
}

using OwnRowCases = OwnRowAtLevel;

// In groups of 8 in a line of 16 (the general way) and of 16 in a full
// line (the fast way): at the start, the middle and the end of a group,
// and from the last column of a group on, where its end cuts it.
TEST_P(OwnRowCases, Utf8CharactersWhereverTheyStand) {
  for (const auto& [group, line] : {std::pair{8u, 16u}, std::pair{16u, 64u}}) {
    for (const Sample& s : utf8_samples) {
      const unsigned size = static_cast<unsigned>(s.bytes.size());
      std::vector<std::pair<const char*, unsigned>> places = {
          {"at the start", group}, {"in the middle", group + 2}, {"at the end", 2 * group - size}};
      if (size > 1 && s.shown[0] != '.') places.push_back({"cut", group - 1});
      for (const auto& [where, at] : places) {
        const Placed p = place(s, false, group, line, at);
        EXPECT_EQ(rows_of(dump(UTF8, group, p.input)), p.row)
            << s.what << ", " << where << " of a group of " << group;
      }
    }
  }
}

TEST_P(OwnRowCases, Ucs2UnitsWhereverTheyStand) {
  for (const auto& [group, line] : {std::pair{8u, 16u}, std::pair{16u, 64u}}) {
    for (const Sample& s : ucs2_samples) {
      const unsigned size = static_cast<unsigned>(s.bytes.size());
      for (const auto& [where, at] : {std::pair{"at the start", group},
                                      std::pair{"in the middle", group + 2},
                                      std::pair{"at the end", 2 * group - size}}) {
        const Placed p = place(s, true, group, line, at);
        EXPECT_EQ(rows_of(dump(UCS2, group, p.input)), p.row)
            << s.what << ", " << where << " of a group of " << group;
      }
    }
    // An odd group length puts a unit across a group's end.
    for (const Sample& s : ucs2_samples) {
      if (s.bytes.size() != 2) continue;
      const Placed p = place(s, true, 9, 18, 8);
      EXPECT_EQ(rows_of(dump(UCS2, 9, p.input)), p.row) << s.what << ", cut";
    }
  }
}

std::string repeated(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// Whole rows, worked out by hand.
struct RowCase {
  const char* what;
  int32_t interpretation;
  unsigned group;
  unsigned char mark;
  std::string input;
  std::string rows;  // the character rows, '|' between them
};

const RowCase row_cases[] = {
    {"the sentence of the manual page", UTF8, 16, '.',
     "caf\xC3\xA9 \xF0\x9F\x98\x80 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 na\xC3\xAFve\n",
     // 국 (EA B5 AD) stands across the end of the first group.
     "caf\xC3\xA9  \xF0\x9F\x98\x80   \xED\x95\x9C .. .\xEC\x96\xB4  na\xC3\xAF ve."},
    {"a character cut by the line end shows marks on both lines", UTF8, 16, '.',
     std::string(63, 'x') + "\xE3\x81\x82" + "y",
     std::string("xxxxxxxxxxxxxxxx xxxxxxxxxxxxxxxx xxxxxxxxxxxxxxxx xxxxxxxxxxxxxxx. |..y")},
    {"the first surrogate of a pair cut by a group's end, the second whole", UCS2, 9, '.',
     std::string("a\0b\0c\0d\0\x3D\xD8\x00\xDE", 12), "a b c d . .. "},
    {"a byte order mark at a line's start in UCS2: the mark over both bytes", UCS2, 16, '.',
     std::string("\xFF\xFE" "A\0", 4), ".." "A "},
    // The mark over both bytes of the mark at the line's start, then units
    // of 0, each the mark and a blank, eight a group.
    {"a byte order mark at the start of a full line, the mark a capital", UCS2, 16, 'X',
     std::string("\xFF\xFE", 2) + std::string(62, '\0'),
     "XX" + repeated("X ", 7) + " " + repeated(repeated("X ", 8) + " ", 3)},
    {"the same mark after the line's start: the mark and a blank", UCS2, 16, '.',
     std::string("A\0\xFF\xFE", 4), "A . "},
    {"an odd last byte belongs to no unit", UCS2, 16, '.', std::string("A\0B", 3), "A ."},
    {"full lines of printable ASCII as they are, DEL the mark", UTF8, 16, '.',
     std::string(64, '~') + std::string(63, ' ') + "\x7F",
     // Three groups of blanks and their separators, fifteen blanks, the mark.
     "~~~~~~~~~~~~~~~~ ~~~~~~~~~~~~~~~~ ~~~~~~~~~~~~~~~~ ~~~~~~~~~~~~~~~~ |" +
         std::string(3 * 17 + 15, ' ') + ". "},
    // Groups whose characters are all of two bytes, all of three, and of
    // both, in one full line.
    {"a full line of characters of two bytes, of three, and of both", UTF8, 16, '.',
     repeated("\xC3\xA9", 8) + repeated(repeated("\xE3\x81\x82", 5) + "x", 2) + "\xC3\xA9" +
         repeated("\xE3\x81\x82", 4) + "xy",
     repeated("\xC3\xA9 ", 8) + " " + repeated(repeated("\xE3\x81\x82 ", 5) + "x ", 2) + "\xC3\xA9 " +
         repeated("\xE3\x81\x82 ", 4) + "xy "},
    {"the mark '*' and a mark of half-width katakana", UTF8, 8, '*', "\xCC\x81" "\x01",
     "* *"},
    {"a mark of half-width katakana shows as that katakana", UTF8, 8, 0xB1, "\xE2\x80\x8B" "a",
     "\xEF\xBD\xB1  a"},
    {"a mark of 0 ends the row at the first place that shows it", UTF8, 8, 0,
     "\xC3\xA9" "a\x01" "bc", "\xC3\xA9 a"},
    {"a mark of 0 in UCS2", UCS2, 8, 0, std::string("A\0\x0A\0", 4), "A "},
};

TEST_P(OwnRowCases, WholeRows) {
  for (const RowCase& c : row_cases)
    EXPECT_EQ(rows_of(dump(c.interpretation, c.group, c.input, c.mark)), c.rows) << c.what;
}

// UCS2 high byte first, as for a file that begins FE FF.
TEST_P(OwnRowCases, Ucs2HighByteFirst) {
  const std::string input("\xFE\xFF\x30\x42\x00" "A", 6);
  EXPECT_EQ(rows_of(dump(UCS2, 16, input, '.', true)), "..\xE3\x81\x82" "A ");
}

// Full lines of UCS-2, 32 units in four groups of eight: lines of only
// the units that text is made of most, and such lines with one unit of
// another kind or at the edge of a run of one width among them. Each unit
// is given with what its cells show, worked out by hand.
struct UnitLineCase {
  const char* what;
  bool high_first;
  std::vector<std::pair<uint16_t, std::string>> units;  // each repeated to fill the line
  unsigned char mark = '.';
};

TEST_P(OwnRowCases, FullUcs2Lines) {
  const std::string kan = "\xE6\xBC\xA2";  // U+6F22, two cells
  const std::string a = "\xE3\x81\x82";    // U+3042, two cells
  // 31 kanji and then the unit: a first half of the line all kanji, and a
  // second whose last group alone holds the unit.
  const auto kanji_then = [&](uint16_t unit, const std::string& shown) {
    std::vector<std::pair<uint16_t, std::string>> units(31, {0x6F22, kan});
    units.emplace_back(unit, shown);
    return units;
  };
  const UnitLineCase cases[] = {
      {"only kanji", false, {{0x6F22, kan}}},
      {"only kanji, high byte first", true, {{0x6F22, kan}}},
      {"only printable ASCII", false, {{'A', "A "}, {' ', "  "}, {'~', "~ "}}},
      {"kana, kanji and ASCII mixed", false, {{0x3042, a}, {'x', "x "}, {0x6F22, kan}}},
      {"kana, kanji and ASCII mixed, high byte first", true,
       {{0x3042, a}, {'x', "x "}, {0x6F22, kan}, {0x3042, a}}},
      {"an unassigned unit among kanji", false,
       {{0x6F22, kan}, {0x6F22, kan}, {0x0378, ". "}, {0x6F22, kan}, {0x6F22, kan}}},
      {"a surrogate among kanji", false, {{0x6F22, kan}, {0xD800, ". "}, {0x6F22, kan}}},
      {"kanji, and an unassigned unit at the line's end", false, kanji_then(0x0378, ". ")},
      {"kanji, and a combining mark at the line's end, high byte first", true, kanji_then(0x0301, ". ")},
      {"line breaks among kana", false, {{0x3042, a}, {0x0A, ". "}}},
      {"C0 controls among kanji and ASCII, the mark '*'", false,
       {{0x00, "* "}, {0x6F22, kan}, {0x09, "* "}, {'.', ". "}, {0x1F, "* "}, {'*', "* "}}, '*'},
      {"DEL among kanji and ASCII, the mark '*'", false, {{0x7F, "* "}, {0x6F22, kan}, {'.', ". "}}, '*'},
      // Both sides of each run's ends: the last ideographic punctuation and
      // the tone mark (no cells) after it; the last Yi syllable and the
      // unassigned unit after it; the last Hangul syllable and the
      // unassigned unit after it; the last fullwidth form and the
      // half-width full stop (one cell in three bytes) after it.
      {"the ends of the runs of one width", false,
       {{0x3029, "\xE3\x80\xA9"},
        {0x302A, ". "},
        {0xA48C, "\xEA\x92\x8C"},
        {0xA48D, ". "},
        {0xD7A3, "\xED\x9E\xA3"},
        {0xD7A4, ". "},
        {0xFF60, "\xEF\xBD\xA0"},
        {0xFF61, "\xEF\xBD\xA1 "},
        {0x3040, ". "},
        {0x3041, "\xE3\x81\x81"},
        {0x3096, "\xE3\x82\x96"},
        {0x3097, ". "},
        {0x309B, "\xE3\x82\x9B"},
        {0x30FF, "\xE3\x83\xBF"},
        {0x3220, "\xE3\x88\xA0"},
        {0xAC00, "\xEA\xB0\x80"}}},
  };
  for (const UnitLineCase& c : cases) {
    std::string input, row;
    for (int i = 0; i < 32; ++i) {
      const auto& [unit, shown] = c.units[i % c.units.size()];
      const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      input += c.high_first ? std::string{high, low} : std::string{low, high};
      row += shown;
      if (i % 8 == 7) row += " ";
    }
    EXPECT_EQ(rows_of(dump(UCS2, 16, input, c.mark, c.high_first)), row) << c.what;
  }
}

MBPEEK_AT_EVERY_VECTOR_LEVEL(OwnRowCases);

// --- Random text ----------------------------------------------------------

// Code points of every script a terminal shows, and of every kind the row
// tells apart: Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Devanagari,
// Hangul, kana, CJK, full-width and half-width forms, symbols, emoji,
// combining marks, format characters, controls, private use, unassigned.
uint32_t random_code_point(std::mt19937& rng) {
  static const std::pair<uint32_t, uint32_t> spans[] = {
      {0x20, 0x7E},       {0x00, 0x1F},       {0x7F, 0x9F},       {0xA0, 0x24F},
      {0x300, 0x36F},     {0x370, 0x3FF},     {0x400, 0x4FF},     {0x590, 0x5FF},
      {0x600, 0x6FF},     {0x900, 0x97F},     {0xE00, 0xE7F},     {0x1100, 0x11FF},
      {0x2000, 0x206F},   {0x2190, 0x27BF},   {0x3000, 0x30FF},   {0x4E00, 0x9FFF},
      {0xAC00, 0xD7A3},   {0xE000, 0xE0FF},   {0xFE00, 0xFEFF},   {0xFF00, 0xFFFF},
      {0x1F300, 0x1F6FF}, {0x20000, 0x2A6DF}, {0xE0000, 0xE007F}, {0x10FFF0, 0x10FFFF},
  };
  const auto& span = spans[rng() % (sizeof spans / sizeof spans[0])];
  return span.first + static_cast<uint32_t>(rng() % (span.second - span.first + 1));
}

// Text of those, now and then a space or a line break, and in UTF-8 now
// and then a stray byte; in UTF-16LE the surrogates of what lies past the
// BMP.
std::string random_text(std::mt19937& rng, size_t characters, bool ucs2) {
  std::string text;
  for (size_t i = 0; i < characters; ++i) {
    uint32_t c = rng() % 8 == 0 ? (rng() % 2 ? ' ' : '\n') : random_code_point(rng);
    if (c >= 0xD800 && c <= 0xDFFF) c = 'x';
    if (!ucs2) {
      text += rng() % 50 == 0 ? std::string(1, static_cast<char>(0x80 + rng() % 0x80))
                              : own_row_reference::utf8_of(c);
      continue;
    }
    const auto unit = [&](uint32_t u) {
      text += static_cast<char>(u & 0xFF);
      text += static_cast<char>(u >> 8);
    };
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return text;
}

using OwnRowRandom = OwnRowAtLevel;

// Every level's rows against the plain walk's (the portable level), and
// each line's row against the line-local statement; in groups of 16 and
// others, with the mark '.', '*' and a mark of half-width katakana.
TEST_P(OwnRowRandom, TextOfEveryScript) {
  std::mt19937 rng(25);
  for (int round = 0; round < 40; ++round) {
    const bool ucs2 = round % 2 == 1;
    const unsigned group = round % 5 == 0 ? 9 + round % 3 : (round % 7 == 0 ? 64 : 16);
    const unsigned char mark = round % 3 == 0 ? '.' : round % 3 == 1 ? '*' : 0xB7;
    const std::string text = random_text(rng, 50 + rng() % 400, ucs2);
    const int32_t interpretation = ucs2 ? UCS2 : UTF8;
    const std::string out = dump(interpretation, group, text, mark);
    force_vector_level(VECTOR_PORTABLE);
    const std::string plain = dump(interpretation, group, text, mark);
    force_vector_level(GetParam());
    ASSERT_EQ(out, plain) << "round " << round;
    for (const Line& line : lines_of(out))
      ASSERT_EQ(line.row, own_row_reference::row(line.bytes, group, ucs2, false, mark))
          << "round " << round << ", bytes of the line in hex: " << testing::PrintToString(line.bytes);
  }
}

MBPEEK_AT_EVERY_VECTOR_LEVEL(OwnRowRandom);

}  // namespace
