// The display bytes of one line in every interpretation: one byte per
// data byte, the mark for the bytes of a character begun before the line,
// and nothing from memory past the line ever showing. The examples run
// against the plain statement (support/reference.h) and the line-at-a-time
// code the tool runs; then the two are held to each other over random
// lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "convert/display.h"
#include "convert/unicode.h"
#include "driver/settings.h"
#include "dump/cell.h"
#include "platform/platform.h"
#include "support/code_path.h"
#include "support/random_bytes.h"
#include "support/reference.h"
#include "support/run_tool.h"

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
  // For JIS: the position of every byte, as digits 0..3 (SINGLE..LAST).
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

class DisplayExamples : public ::testing::TestWithParam<CodePath> {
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
    if (GetParam() == TOOL_CODE) {
      EXPECT_EQ(allocations, 0);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(, DisplayExamples, ::testing::ValuesIn(code_paths), code_path_name);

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

TEST_P(DisplayExamples, EucPairsFollowTheHighBit) {
  const LineCase cases[] = {
      {EUC, "A4 A2 41 DE A1", 0, "82 A0 41 9F 9F"},
      {EUC, "8E B1 41", 0, "77 AF 41"},
      // 0x80, the lowest byte with the high bit, opens a pair; 0x7F does not.
      {EUC, "7F 80 41 42", 0, "7F 70 3F 42"},
      {EUC, "41 42 A4", 0, "41 42 82", "", 0xFE},
      // The third byte of a 0x8F character opens a pair of its own.
      {EUC, "8F A2 AF 41", 0, "78 41 88 E0"},
      {EUC, "8F A2 AF", 0, "78 41 88", "", 0x9F},
      {EUC, "A2 A4 A2", 1, "2E 82 A0"},
      {EUC, "A4 A2", 2, "2E 2E"},
  };
  for (const LineCase& c : cases) check_line(c);
  expect_no_allocation();
}

TEST_P(DisplayExamples, Utf8LaidOutAndConverted) {
  const LineCase cases[] = {
      {UTF8, "E3 81 82", 0, "82 A0 20"},
      {UTF8, "41 CE B1 42", 0, "41 83 BF 42"},
      {UTF8, "EF BD B1 41", 0, "B1 20 41 00"},
      {UTF8, "EF BB BF 41", 0, "20 41 00 00"},
      {UTF8, "41 00 42", 0, "41 00 00"},
      {UTF8, "81 82 41", 2, "2E 2E 41"},
      {UTF8, "41 E3 81", 0, "41 20 00"},
      // A sequence decoding to 0 ends the converted text.
      {UTF8, "41 C0 80 42", 0, "41 00 00 00"},
      // A mark behind the masked bytes is the first character converted.
      {UTF8, "80 EF BB BF 41", 1, "2E 20 41 00 00"},
      {UTF8, "E3 81 82", 3, "2E 2E 2E"},
      {UTF8, "DF", 0, "20"},  // U+07C0, without a form
  };
  for (const LineCase& c : cases) check_line(c);
}

TEST_P(DisplayExamples, Utf8FullLines) {
  std::string data;
  std::string expected;
  for (int i = 0; i < 21; ++i) {
    data += "E3 81 82 ";
    expected += "82 A0 20 ";
  }
  check_line({UTF8, (data + "41").c_str(), 0, (expected + "41").c_str()});
  // The last byte opens a sequence cut by the line end: U+3000, whose
  // first byte is all that fits.
  check_line({UTF8, (data + "E3").c_str(), 0, (expected + "81").c_str()});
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

// A line converts in the call's own storage, so it shows the same when
// the heap has nothing left.
TEST(Display, Utf8NeedsNoMemory) {
  switch_to_japanese_locale();
  reset_settings();
  allocations = 0;
  memory_runs_out = true;
  set_text_allocator(counting_calloc);
  check_line(TOOL_CODE, {UTF8, "41 E3 81 82 42", 0, "41 82 A0 20 42"});
  check_line(TOOL_CODE, {UTF8, "41 E3 81 82 42", 1, "23 82 A0 20 42", "", kNoExtra, '#'});
  EXPECT_EQ(allocations, 0);
  set_text_allocator(nullptr);
  reset_settings();
}

// --- The tool's code against the reference, over random lines --------------

TEST(DisplayAgainstReference, AnyLineInEveryInterpretation) {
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
    ByteCell cells[64] = {};
    for (int i = 0; i < n; ++i)
      cells[i] = make_cell(static_cast<CharPosition>(rng() % 3 == 0 ? 0 : rng() % 4), false);
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    unsigned char tool[128], plain[128];
    convert_line_for_display(bytes, start, n, cells, tool);
    reference_convert_line(bytes, start, n, cells, plain);
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(settings.interpretation) + " start " + std::to_string(start) +
                 " data " + show(bytes, static_cast<size_t>(n)));
    ASSERT_EQ(show(tool, static_cast<size_t>(n)), show(plain, static_cast<size_t>(n)));
  }
  reset_settings();
}

}  // namespace
