// The display bytes of one line in every interpretation: one byte per
// data byte, each character of the cells over its own columns, the mark
// for the bytes of a character begun before the line, and nothing from
// memory past the line ever showing. The examples run
// against the plain statement (support/reference.h) and the line-at-a-time
// code the tool runs; then the two are held to each other over random
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/settings.h"
#include "convert/codepage.h"
#include "convert/display.h"
#include "convert/unicode.h"
#include "dump/tracker.h"
#include "platform/platform.h"
#include "support/cells.h"
#include "support/code_path.h"
#include "support/own_row_reference.h"
#include "support/random_bytes.h"
#include "support/reference.h"
#include "support/run_tool.h"
#include "support/vector_levels.h"

namespace {

constexpr unsigned char kJunk = 0xA4;      // opens or completes a character
constexpr unsigned char kSentinel = 0xCC;  // never written by a conversion
constexpr int kNoExtra = -1;

std::string show(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

int allocations = 0;
bool memory_runs_out = false;

void* counting_calloc(size_t count, size_t size) {
  ++allocations;
  if (memory_runs_out) return nullptr;
  return std::calloc(count, size);
}

void convert(CodePath path, const unsigned char* bytes, int start, int n, const ByteCell* cells,
             unsigned char* out) {
  if (path == REFERENCE_CODE)
    reference_convert_line(bytes, start, n, cells, out);
  else
    convert_line_for_display(bytes, start, n, cells, out);
}

struct LineCase {
  int32_t interpretation;
  const char* data;
  int start;
  const char* expected;
  // The position of every byte as the tracker gives it, as digits 0..3
  // (SINGLE..LAST); all SINGLE where empty.
  const char* positions = "";
  // A pair opening in the last column may also put this byte at n.
  int extra = kNoExtra;
  unsigned char mark = '.';
};

// Runs one line with junk in the data and cells past n and a sentinel in
// every display byte, and checks that only bytes 0..n-1 (and n for a pair
// in the last column) were written.
void check_line(CodePath path, const LineCase& c) {
  const std::string data = hex_bytes(c.data);
  const int n = static_cast<int>(data.size());
  unsigned char bytes[128];
  std::memset(bytes, kJunk, sizeof bytes);
  std::memcpy(bytes, data.data(), data.size());
  ByteCell cells[128];
  for (ByteCell& cell : cells) cell = make_cell(LEAD, true);
  for (int i = 0; i < n; ++i) {
    const char digit = c.positions[0] ? c.positions[i] : '0';
    cells[i] = make_cell(static_cast<CharPosition>(digit - '0'), false);
  }
  unsigned char out[130];
  std::memset(out, kSentinel, sizeof out);

  settings.interpretation = c.interpretation;
  settings.nonprint_mark = c.mark;
  convert(path, bytes, c.start, n, cells, out);

  const std::string expected = hex_bytes(c.expected);
  SCOPED_TRACE(std::string("data ") + c.data + ", start " + std::to_string(c.start));
  EXPECT_EQ(show(out, static_cast<size_t>(n)),
            show(reinterpret_cast<const unsigned char*>(expected.data()), expected.size()));
  if (out[n] != kSentinel) {
    EXPECT_EQ(static_cast<int>(out[n]), c.extra) << "byte n written";
  }
  for (size_t i = static_cast<size_t>(n) + 1; i < sizeof out; ++i) {
    ASSERT_EQ(out[i], kSentinel) << "byte " << i << " written";
  }
}

class DisplayExamples : public AgainstCodePaths {
 protected:
  void SetUp() override {
    switch_to_japanese_locale();
    reset_settings();
    allocations = 0;
    memory_runs_out = false;
    set_text_allocator(counting_calloc);
  }
  void TearDown() override {
    set_text_allocator(nullptr);
    reset_settings();
  }
  void check_line(const LineCase& c) { ::check_line(GetParam(), c); }
  // The tool converts a line in the call's own storage.
  void expect_no_allocation() {
    if (is_tool_code(GetParam())) {
      EXPECT_EQ(allocations, 0);
    }
  }
};

MBPEEK_AGAINST_EVERY_CODE_PATH(DisplayExamples);

TEST_P(DisplayExamples, BytesShownAsTheyAre) {
  const LineCase cases[] = {
      {SJIS, "41 82 A0 42", 0, "41 82 A0 42"},
      {SJIS, "A0 41 42", 1, "2E 41 42"},
      {SJIS, "A0 41 42", 1, "23 41 42", "", kNoExtra, '#'},
      {SJIS, "41 42", 2, "2E 2E"},
      {ASCII, "41 82 A0 1B", 0, "41 82 A0 1B"},
      {ASCII, "41 82 A0", 3, "2E 2E 2E"},
      // Any other interpretation value falls back to the bytes themselves.
      {6, "A4 A2 E3", 0, "A4 A2 E3"},
      {-1, "A4 A2 E3", 1, "2E A2 E3"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

TEST_P(DisplayExamples, JisPairsFollowTheCells) {
  const LineCase cases[] = {
      {JIS, "1B 24 42 24 22 30 21 1B 28 42", 0,
       "1B 24 42 82 A0 88 9F 1B 28 42", "0001313000"},
      // MIDDLE and LAST open a pair as LEAD does.
      {JIS, "24 22 41", 0, "82 A0 41", "200"},
      {JIS, "22 41 42", 0, "81 BF 42", "300"},
      // A pair in the last column: its second byte counts as 0.
      {JIS, "41 24", 0, "41 82", "01", 0x7E},
      {JIS, "21 24 22", 1, "2E 82 A0", "313"},
      {JIS, "21 41 42", 1, "2E 41 42", "300"},
      {JIS, "24 22", 2, "2E 2E", "13"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

// The characters are the cells' whole ones: a LEAD, its MIDDLE, its LAST.
// Any other byte shows as itself, which the renderer masks where it is no
// character or cut.
TEST_P(DisplayExamples, EucCharacters) {
  const LineCase cases[] = {
      {EUC, "A4 A2 41 DE A1", 0, "82 A0 41 9F 9F", "13013"},
      // The lowest and the highest pair.
      {EUC, "A1 A1 FE FE", 0, "81 40 EF FC", "1313"},
      // A pair that the line cuts, and bytes that are no character.
      {EUC, "41 42 A4", 0, "41 42 A4", "001"},
      {EUC, "7F 80 A4 41", 0, "7F 80 A4 41", "0000"},
      // Half-width katakana, A1..DF after 8E: the byte and a blank.
      {EUC, "8E B1 41", 0, "B1 20 41", "130"},
      {EUC, "8E A1 8E DF", 0, "A1 20 DF 20", "1313"},
      // Three-byte characters: 0 (the mark) and two blanks.
      {EUC, "8F A2 AF 41", 0, "00 20 20 41", "1230"},
      {EUC, "41 8F A2", 0, "41 8F A2", "012"},
      {EUC, "A2 A4 A2", 1, "2E 82 A0", "313"},
      {EUC, "B1 8E B1", 1, "2E B1 20", "313"},
      {EUC, "A2 AF 8F A2 AF", 2, "2E 2E 00 20 20", "23123"},
      {EUC, "A4 A2", 2, "2E 2E", "13"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

// A full line of letters with one character at each column in turn: its
// display over its columns, the letters around it unchanged. In the last
// columns the line end cuts it: the bytes in the line are no whole
// character and show as themselves.
void check_at_every_column(CodePath path, int32_t interpretation, const char* character,
                           const char* positions, const char* display) {
  const std::string bytes = hex_bytes(character);
  const std::string shown = hex_bytes(display);
  for (int column = 0; column < 64; ++column) {
    std::string data(64, 'A'), cells(64, '0'), expected(64, 'A');
    data.replace(column, bytes.size(), bytes);
    cells.replace(column, bytes.size(), positions);
    const bool whole = column + bytes.size() <= 64;
    expected.replace(column, bytes.size(), whole ? shown : bytes);
    data.resize(64);
    cells.resize(64);
    expected.resize(64);
    SCOPED_TRACE("column " + std::to_string(column));
    const auto as_hex = [](const std::string& b) {
      return show(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    };
    check_line(path, {interpretation, as_hex(data).c_str(), 0, as_hex(expected).c_str(),
                      cells.c_str()});
  }
}

TEST_P(DisplayExamples, CharactersAtEveryColumn) {
  check_at_every_column(GetParam(), EUC, "8E B1", "13", "B1 20");
  check_at_every_column(GetParam(), EUC, "8F A2 AF", "123", "00 20 20");
  check_at_every_column(GetParam(), UTF8, "EF BD B1", "123", "B1 20 20");
  check_at_every_column(GetParam(), UTF8, "C3 A9", "13", "65 20");
  check_at_every_column(GetParam(), UTF8, "F0 9F 98 80", "1223", "00 20 20 20");
  expect_no_allocation();
}

TEST_P(DisplayExamples, Utf8CharactersByThemselves) {
  const LineCase cases[] = {
      {UTF8, "E3 81 82", 0, "82 A0 20", "123"},
      {UTF8, "41 CE B1 42", 0, "41 83 BF 42", "0130"},
      {UTF8, "EF BD B1 41", 0, "B1 20 20 41", "1230"},
      // A byte order mark has no form, as the first unit or anywhere else.
      {UTF8, "EF BB BF 41", 0, "00 20 20 41", "1230"},
      // Four bytes have no form in the code page: 0 and three blanks.
      {UTF8, "F0 9F 98 80 41", 0, "00 20 20 20 41", "12230"},
      {UTF8, "E3 81 82 F0 9F 98 80 E3 81 84", 0, "82 A0 20 00 20 20 20 82 A2 20",
       "1231223123"},
      {UTF8, "41 00 42", 0, "41 00 42", "000"},
      // Bytes of no character, and a character that the line cuts.
      {UTF8, "80 C0 41", 0, "80 C0 41", "000"},
      {UTF8, "41 E3 81", 0, "41 E3 81", "012"},
      // Cells of no whole character: a lead and four more.
      {UTF8, "F0 9F 98 80 80", 0, "F0 9F 98 80 80", "12223"},
      {UTF8, "81 82 41", 2, "2E 2E 41", "000"},
      {UTF8, "C3 81 41", 0, "41 20 41", "130"},  // U+00C1 has the form A
      {UTF8, "DF BF 41", 0, "00 20 41", "130"},  // U+07FF has none
      {UTF8, "80 EF BB BF 41", 1, "2E 00 20 20 41", "01230"},
      {UTF8, "E3 81 82", 3, "2E 2E 2E", "123"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

// Characters of real text whose form is shorter than their bytes, or which
// have none, each over exactly its own columns. The forms are code page
// 932's: é and © have the one-byte forms e and c, the no-break space,
// the euro sign and the byte order mark none.
TEST_P(DisplayExamples, Utf8RealCharacters) {
  const LineCase cases[] = {
      {UTF8, "63 61 66 C3 A9 21", 0, "63 61 66 65 20 21", "000130"},  // café!
      {UTF8, "C2 A9 32 30", 0, "63 20 32 30", "1300"},                // ©20
      {UTF8, "31 C2 A0 32", 0, "31 00 20 32", "0130"},                // 1, no-break space, 2
      {UTF8, "EF BD B1 EF BD B2", 0, "B1 20 20 B2 20 20", "123123"},  // half-width a i
      {UTF8, "E2 82 AC 35", 0, "00 20 20 35", "1230"},                // €5
      {UTF8, "61 00 62 00", 0, "61 00 62 00", "0000"},                // NUL between letters
      {UTF8, "E3 81 82 EF BB BF E3 81 84", 0, "82 A0 20 00 20 20 82 A2 20", "123123123"},
      // All of them in one line: nothing after them moves.
      {UTF8, "C3 A9 C2 A9 C2 A0 EF BD B1 E2 82 AC 00 EF BB BF E3 81 82 41", 0,
       "65 20 63 20 00 20 B1 20 20 00 20 20 00 00 20 20 82 A0 20 41", "13131312312301231230"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

TEST_P(DisplayExamples, Utf8FullLines) {
  std::string data, expected, cells;
  for (int i = 0; i < 21; ++i) {
    data += "E3 81 82 ";
    expected += "82 A0 20 ";
    cells += "123";
  }
  check_line({UTF8, (data + "41").c_str(), 0, (expected + "41").c_str(), (cells + "0").c_str()});
  // The last byte opens a character that the line end cuts.
  check_line({UTF8, (data + "E3").c_str(), 0, (expected + "E3").c_str(), (cells + "1").c_str()});
  // Among many pairs, characters whose form is one byte or none, each
  // over its own columns: half-width a, é, a byte order mark, an emoji.
  // Asked twice, so that their forms are once new and once known.
  data.clear(), expected.clear(), cells.clear();
  for (int i = 0; i < 16; ++i) {
    data += "E3 81 82 ";
    expected += "82 A0 20 ";
    cells += "123";
  }
  data += "EF BD B1 C3 A9 EF BB BF F0 9F 98 80 41";
  expected += "B1 20 20 65 20 00 20 20 00 20 20 20 41";
  cells += "123131231223" "0";
  for (int twice = 0; twice < 2; ++twice)
    check_line({UTF8, data.c_str(), 0, expected.c_str(), cells.c_str()});
}

TEST_P(DisplayExamples, Ucs2UnitsAtEvenOffsets) {
  const LineCase cases[] = {
      {UCS2, "42 30 41 00 0A 00", 0, "82 A0 41 20 2E 20"},
      {UCS2, "FF FE 41 00", 0, "2E 2E 41 20"},
      {UCS2, "41 00 42", 0, "41 20 00"},
      {UCS2, "41 00 42 00 43 00", 2, "2E 2E 42 20 43 20"},
      {UCS2, "41 00 42 00 43 00", 1, "2E 2E 42 20 43 20"},
      {UCS2, "41 00 D8 07 42 30", 0, "41 20 2E 20 82 A0"},
      // The big-endian mark is masked too; half-width katakana and the
      // zero unit take a space after them.
      {UCS2, "FE FF 41 00", 0, "2E 2E 41 20"},
      {UCS2, "71 FF 00 00 41 00", 0, "B1 20 2E 20 41 20"},
      {UCS2, "41 00 42 00 43", 3, "2E 2E 2E 2E 00"},
      {UCS2, "41 00 42", 2, "2E 2E 00"},
      {UCS2, "41 00 42", 3, "2E 2E 2E"},
      {UCS2, "41", 0, "00"},
      {UCS2, "41", 1, "2E"},
      {UCS2, "41 00", 1, "2E 2E"},
      {UCS2, "41 00 0A 00", 0, "41 20 2A 20", "", kNoExtra, '*'},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

// A file that begins FE FF: the same rules, each unit read high byte first.
TEST_P(DisplayExamples, Ucs2UnitsHighByteFirst) {
  settings.ucs2_big_endian = true;
  const LineCase cases[] = {
      {UCS2, "30 42 00 41 00 0A", 0, "82 A0 41 20 2E 20"},
      {UCS2, "FE FF 00 41", 0, "2E 2E 41 20"},
      {UCS2, "FF FE 00 41", 0, "2E 2E 41 20"},
      {UCS2, "00 41 00 42 00 43", 1, "2E 2E 42 20 43 20"},
      {UCS2, "00 41 00 42 00 43", 2, "2E 2E 42 20 43 20"},
      {UCS2, "00 41 30", 0, "41 20 00"},
      {UCS2, "00 41 FF 71 00 00", 0, "41 20 B1 20 2E 20"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

// Whole lines, where the tool takes sixteen units a step, then eight: each
// kind of form at every place of a step, in both byte orders. The units
// and their columns: 3042 82A0; 0041; 000A and 001F the mark; 0020 a
// blank; 007E; FF71 the half-width B1; 4E00 88EA; D800 none, the mark.
TEST_P(DisplayExamples, Ucs2UnitsInWholeLines) {
  const char* const units[] = {"3042", "0041", "000A", "001F", "0020", "007E", "FF71", "4E00", "D800"};
  const char* const columns[] = {"82 A0", "41 20", "2A 20", "2A 20", "20 20",
                                 "7E 20", "B1 20", "88 EA", "2A 20"};
  for (const bool high_first : {false, true}) {
    settings.ucs2_big_endian = high_first;
    for (const int count : {32, 24, 31}) {
      for (int shift = 0; shift < 9; ++shift) {
        std::string data, expected;
        for (int k = 0; k < count; ++k) {
          const std::string unit = units[(k + shift) % 9];
          const std::string high = unit.substr(0, 2), low = unit.substr(2);
          data += high_first ? high + " " + low + " " : low + " " + high + " ";
          expected += std::string(columns[(k + shift) % 9]) + " ";
        }
        data.pop_back();
        expected.pop_back();
        SCOPED_TRACE(std::string(high_first ? "high" : "low") + " byte first, " +
                     std::to_string(count) + " units");
        check_line({UCS2, data.c_str(), 0, expected.c_str(), "", kNoExtra, '*'});
      }
    }
  }
  expect_no_allocation();
}

// A line converts in the call's own storage, so it shows the same when
// the heap has nothing left.
TEST(Display, Utf8NeedsNoMemory) {
  switch_to_japanese_locale();
  reset_settings();
  allocations = 0;
  memory_runs_out = true;
  set_text_allocator(counting_calloc);
  check_line(TOOL_CODE, {UTF8, "41 E3 81 82 42", 0, "41 82 A0 20 42", "01230"});
  check_line(TOOL_CODE, {UTF8, "41 E3 81 82 42", 1, "23 82 A0 20 42", "01230", kNoExtra, '#'});
  EXPECT_EQ(allocations, 0);
  set_text_allocator(nullptr);
  reset_settings();
}

// --- The tool's code against the reference, over random lines --------------

class DisplayAgainstReference : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(DisplayAgainstReference);

// Every unit there is, in lines of 32, 24 and 31 units (the steps of
// sixteen and of eight and the units after them), in both byte orders,
// from a table not asked yet.
TEST_P(DisplayAgainstReference, EveryUcs2Unit) {
  switch_to_japanese_locale();
  reset_settings();
  settings.interpretation = UCS2;
  settings.nonprint_mark = '#';
  std::vector<uint16_t> order(65536);
  for (size_t u = 0; u < order.size(); ++u) order[u] = static_cast<uint16_t>(u);
  // Shuffled, so that every line mixes forms of every kind.
  std::shuffle(order.begin(), order.end(), std::mt19937(26));
  const ByteCell cells[64] = {};
  for (const bool high_first : {false, true}) {
    settings.ucs2_big_endian = high_first;
    for (const int count : {32, 24, 31}) {
      for (size_t at = 0; at < order.size(); at += static_cast<size_t>(count)) {
        unsigned char bytes[64] = {};
        for (int k = 0; k < count; ++k) {
          const uint16_t unit = order[(at + static_cast<size_t>(k)) % order.size()];
          bytes[2 * k] = static_cast<unsigned char>(high_first ? unit >> 8 : unit);
          bytes[2 * k + 1] = static_cast<unsigned char>(high_first ? unit : unit >> 8);
        }
        unsigned char tool[64], plain[64];
        convert_line_for_display(bytes, 0, 2 * count, cells, tool);
        reference_convert_line(bytes, 0, 2 * count, cells, plain);
        ASSERT_EQ(show(tool, 2 * static_cast<size_t>(count)), show(plain, 2 * static_cast<size_t>(count)))
            << "units from " << at << ", " << count << " a line";
      }
    }
  }
  reset_settings();
}

TEST_P(DisplayAgainstReference, AnyLineInEveryInterpretation) {
  switch_to_japanese_locale();
  const int32_t interpretations[] = {ASCII, SJIS, JIS, EUC, UTF8, UCS2, 6, -1};
  // Real UTF-8 text as well as noise, so that converted characters dominate.
  const std::string text = hex_bytes(
      "E6 97 A5 E6 9C AC E8 AA 9E E3 81 AE 20 61 62 63 20 EF BD B1 CE B1 EF BB BF FF FE 00");
  std::mt19937 rng(4);
  for (int round = 0; round < 40000; ++round) {
    reset_settings();
    settings.interpretation = interpretations[rng() % 8];
    settings.ucs2_big_endian = rng() % 2;
    settings.nonprint_mark = rng() % 4 == 0 ? static_cast<unsigned char>(rng()) : '.';
    const int n = 1 + static_cast<int>(rng() % 64);
    std::string line;
    if (rng() % 2) {
      while (static_cast<int>(line.size()) < n) line += text.substr(rng() % text.size());
    } else {
      for (int i = 0; i < n; ++i) line += static_cast<char>(telling_byte(rng));
    }
    line.resize(static_cast<size_t>(n));
    const int start = rng() % 4 == 0 ? static_cast<int>(rng() % (n + 1)) : 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    // The cells as the tracker makes them half the time, from any state;
    // any cells at all otherwise.
    ByteCell cells[64] = {};
    if (rng() % 2) {
      char_tracker = random_tracker(rng);
      CharPosition position = SINGLE;
      const RunPositions run = track_char_run(bytes, n, &position, settings.interpretation);
      for (int i = 0; i < n; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        cells[i] = make_cell((run.lead & bit) ? LEAD : (run.middle & bit) ? MIDDLE
                             : (run.last & bit) ? LAST : SINGLE, false);
      }
    } else {
      for (int i = 0; i < n; ++i)
        cells[i] = make_cell(static_cast<CharPosition>(rng() % 3 == 0 ? 0 : rng() % 4), false);
    }
    unsigned char tool[128], plain[128];
    convert_line_for_display(bytes, start, n, cells, tool);
    reference_convert_line(bytes, start, n, cells, plain);
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(settings.interpretation) + " start " + std::to_string(start) +
                 " data " + show(bytes, static_cast<size_t>(n)));
    ASSERT_EQ(show(tool, static_cast<size_t>(n)), show(plain, static_cast<size_t>(n)));
  }
  reset_settings();
  reset_char_tracker();
}

// Lines of a batch converted at once give what each line gives by
// itself, by the reference, from the first column that is not masked:
// batches of up to 70 lines (more than the converter takes at a time),
// each line's cells tracked on from the line before it or made up, and
// its leading masked columns any number, 64 too.
TEST_P(DisplayAgainstReference, FullLinesAsEachLineByItself) {
  switch_to_japanese_locale();
  const int32_t interpretations[] = {JIS, EUC, SJIS, UTF8, UCS2};
  // EUC pairs, katakana and a character of three bytes, JIS escapes into
  // and out of two-byte mode, and UCS-2 byte order marks in either order,
  // which a line that begins with one masks, among noise.
  const std::string text = hex_bytes(
      "A4 A2 B0 A1 8E B1 8F A2 AF 41 1B 24 42 30 22 24 22 1B 28 42 41 0E 0F 8E 8F FE A1"
      " FF FE FE FF");
  std::mt19937 rng(26);
  for (int round = 0; round < 3000; ++round) {
    reset_settings();
    reset_char_tracker();
    settings.interpretation = interpretations[rng() % 5];
    settings.nonprint_mark = rng() % 4 == 0 ? static_cast<unsigned char>(1 + rng() % 255) : '.';
    settings.ucs2_big_endian = rng() % 2;
    const size_t count = 1 + rng() % 70;
    std::string bytes;
    while (bytes.size() < 64 * count)
      bytes += rng() % 2 ? text.substr(rng() % text.size())
                         : std::string(1, static_cast<char>(telling_byte(rng)));
    bytes.resize(64 * count);
    const auto* lines = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool tracked = rng() % 2;
    if (tracked) char_tracker = random_tracker(rng);
    CharPosition position = SINGLE;
    std::vector<ByteCell> cells(64 * count);
    std::vector<PositionMasks> masks(count);
    std::vector<uint64_t> masked(count);
    for (size_t k = 0; k < count; ++k) {
      ByteCell* line_cells = &cells[64 * k];
      if (tracked) {
        const RunPositions run =
            track_char_line(lines + 64 * k, &position, settings.interpretation);
        for (int i = 0; i < 64; ++i) {
          const uint64_t bit = uint64_t{1} << i;
          line_cells[i] = make_cell((run.lead & bit) ? LEAD : (run.middle & bit) ? MIDDLE
                                    : (run.last & bit) ? LAST : SINGLE, false);
        }
      } else {
        for (int i = 0; i < 64; ++i)
          line_cells[i] = make_cell(static_cast<CharPosition>(rng() % 4), false);
      }
      masks[k] = position_masks(line_cells, 64);
      const int start = rng() % 3 == 0 ? static_cast<int>(rng() % 65) : 0;
      // Masked columns after the leading ones do not change the display.
      masked[k] = low_bits(start) | (start < 63 ? uint64_t{rng() % 2} << (start + 1) : 0);
    }
    std::vector<unsigned char> tool(64 * count), plain(64 * count);
    convert_full_lines(lines, masked.data(), masks.data(), count, tool.data());
    for (size_t k = 0; k < count; ++k)
      reference_convert_line(lines + 64 * k, std::countr_one(masked[k]), 64, &cells[64 * k],
                             &plain[64 * k]);
    for (size_t k = 0; k < count; ++k) {
      const int start = std::countr_one(masked[k]);
      SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                   std::to_string(settings.interpretation) + " line " + std::to_string(k) +
                   " of " + std::to_string(count) + " start " + std::to_string(start) +
                   " data " + show(lines + 64 * k, 64));
      ASSERT_EQ(show(&tool[64 * k + start], static_cast<size_t>(64 - start)),
                show(&plain[64 * k + start], static_cast<size_t>(64 - start)));
    }
  }
  reset_settings();
  reset_char_tracker();
}

// UTF-8 text in batches of full lines, each batch from a table not asked
// yet, so that characters first met in any line of a batch, before or
// after others already known, show as each line shows by itself, or from a
// table where every unit was asked, where a line made again for a unit new
// to it would hide no fault of a line's own way: kana and
// kanji of three bytes (most lines hold no other), Latin and Greek of two
// bytes, half-width katakana and a byte order mark, which have a form of
// one byte or none, emoji of four bytes, and ASCII.
TEST_P(DisplayAgainstReference, Utf8TextInFullLinesAsEachLineByItself) {
  const uint32_t ranges[][2] = {{0x3041, 0x3096}, {0x4E00, 0x9FA0}, {0x00C0, 0x03C9},
                                {0xFF61, 0xFF9F}, {0xFEFF, 0xFEFF}, {0x1F600, 0x1F64F},
                                {0x0041, 0x007A}};
  std::mt19937 rng(2026);
  for (int round = 0; round < 200; ++round) {
    switch_to_japanese_locale();
    if (round % 2)
      for (uint32_t unit = 0; unit < 65536; ++unit) unit_columns(static_cast<uint16_t>(unit));
    reset_settings();
    reset_char_tracker();
    settings.interpretation = UTF8;
    const size_t count = 1 + rng() % 70;
    // Mostly three bytes, now and then a line's worth of one other kind.
    const int other = rng() % 4 == 0 ? static_cast<int>(2 + rng() % 5) : 1;
    std::string bytes;
    while (bytes.size() < 64 * count) {
      const auto* range = ranges[rng() % 3 == 0 ? other : rng() % 2];
      bytes += own_row_reference::utf8_of(range[0] + rng() % (range[1] - range[0] + 1));
    }
    bytes.resize(64 * count);
    const auto* lines = reinterpret_cast<const unsigned char*>(bytes.data());
    CharPosition position = SINGLE;
    std::vector<ByteCell> cells(64 * count);
    std::vector<PositionMasks> masks(count);
    const std::vector<uint64_t> masked(count, 0);
    for (size_t k = 0; k < count; ++k) {
      const RunPositions run = track_char_line(lines + 64 * k, &position, UTF8);
      for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        cells[64 * k + i] = make_cell((run.lead & bit) ? LEAD : (run.middle & bit) ? MIDDLE
                                      : (run.last & bit) ? LAST : SINGLE, false);
      }
      masks[k] = position_masks(&cells[64 * k], 64);
    }
    std::vector<unsigned char> tool(64 * count), plain(64 * count);
    convert_full_lines(lines, masked.data(), masks.data(), count, tool.data());
    for (size_t k = 0; k < count; ++k)
      reference_convert_line(lines + 64 * k, 0, 64, &cells[64 * k], &plain[64 * k]);
    for (size_t k = 0; k < count; ++k) {
      SCOPED_TRACE("round " + std::to_string(round) + " line " + std::to_string(k) + " of " +
                   std::to_string(count) + " data " + show(lines + 64 * k, 64));
      ASSERT_EQ(show(&tool[64 * k], 64), show(&plain[64 * k], 64));
    }
  }
  reset_settings();
  reset_char_tracker();
}

}  // namespace
