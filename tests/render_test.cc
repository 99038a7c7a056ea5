// The line renderer: the examples against the plain statement
// (reference_render_line) and the renderer the tool runs, then the two
// held to each other over random lines, cells and settings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "convert/codepage.h"
#include "dump/render.h"
#include "platform/platform.h"
#include "support/capture.h"
#include "support/cells.h"
#include "support/code_path.h"
#include "support/reference.h"
#include "support/run_tool.h"
#include "support/vector_levels.h"

namespace {

std::string render(CodePath path, const std::string& bytes, const std::vector<ByteCell>& cells,
                   uint64_t offset) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  ByteCell line_cells[64] = {};  // the cells past n are clear
  for (size_t i = 0; i < cells.size(); ++i) line_cells[i] = cells[i];
  begin_capture();
  if (path == REFERENCE_CODE)
    reference_render_line(data, n, line_cells, offset);
  else
    render_line(data, n, line_cells, offset);
  return end_capture();
}

std::string rows(const std::string& chars, const std::string& offset_and_high,
                 const std::string& low) {
  return "\n         " + chars + "\n" + offset_and_high + "\n         " + low + "\n";
}

// The same behind margins of the given width, for offsets past FFFFFFFF.
std::string rows_behind(size_t margin, const std::string& chars, const std::string& offset_and_high,
                        const std::string& low) {
  const std::string blanks(margin, ' ');
  return "\n" + blanks + chars + "\n" + offset_and_high + "\n" + blanks + low + "\n";
}

std::string repeat(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

std::string bytes_from(int first, int last) {
  std::string s;
  for (int b = first; b <= last; ++b) s += static_cast<char>(b);
  return s;
}

struct RenderCase {
  const char* name;
  int32_t interpretation;
  uint32_t group_length;
  unsigned char mark;
  std::string bytes;
  std::vector<ByteCell> cells;  // the first ones; the rest are clear
  uint64_t offset;
  std::string output;
};

const ByteCell cut = make_cell(SINGLE, true);

// count clear cells, then the given ones.
std::vector<ByteCell> after_clear(size_t count, std::vector<ByteCell> cells) {
  cells.insert(cells.begin(), count, ByteCell{});
  return cells;
}

const RenderCase render_cases[] = {
    {"twenty_letters_in_groups_of_8", SJIS, 8, '.', "ABCDEFGHIJKLMNOPQRST", {}, 0,
     rows("ABCDEFGH IJKLMNOP QRST", "00000000 44444444 44444445 5555", "12345678 9ABCDEF0 1234")},
    {"ascii_shows_40_to_7D_of_a_full_line", ASCII, 16, '.', bytes_from(0x40, 0x7F), {}, 0,
     rows("@ABCDEFGHIJKLMNO PQRSTUVWXYZ[\\]^_ `abcdefghijklmno pqrstuvwxyz{|}.. ",
          "00000000 " + repeat("4", 16) + " " + repeat("5", 16) + " " + repeat("6", 16) + " " +
              repeat("7", 16) + " ",
          repeat("0123456789ABCDEF ", 4))},
    // DEL shows as nothing on a terminal: it shows the mark.
    {"sjis_shows_7E_A0_and_FF_as_they_are", SJIS, 16, '.', hex_bytes("7E 7F A0 FF 1F 20"), {},
     0xFFFFFFC0,
     rows(hex_bytes("7E") + "." + hex_bytes("A0 FF") + ". ", "FFFFFFC0 77AF12", "EF0FF0")},
    {"sjis_del_shows_the_mark", SJIS, 16, '.', hex_bytes("41 7F 42"), {}, 0,
     rows("A.B", "00000000 474", "1F2")},
    {"jis_del_shows_the_mark", JIS, 16, '.', hex_bytes("41 7F 42"), {}, 0,
     rows("A.B", "00000000 474", "1F2")},
    {"euc_del_shows_the_mark", EUC, 16, '.', hex_bytes("41 7F 42"), {}, 0,
     rows("A.B", "00000000 474", "1F2")},
    {"utf8_del_shows_the_mark", UTF8, 16, '.', hex_bytes("41 7F 42"), {}, 0,
     rows("A.B", "00000000 474", "1F2")},
    {"ucs2_del_shows_the_mark", UCS2, 16, '.', hex_bytes("41 00 7F 00 42 00"), {}, 0,
     rows("A . B ", "00000000 407040", "10F020")},
    // Bytes by themselves that are no character show the mark: a Shift_JIS
    // lead, any EUC or UTF-8 byte from 0x80. Shift_JIS's half-width
    // katakana and its bytes 80, A0 and FD..FF stand for themselves.
    {"sjis_lead_alone_shows_the_mark", SJIS, 16, '.', hex_bytes("41 82 0A E0 B1 80 FD"), {}, 0,
     rows("A..." + hex_bytes("B1 80 FD"), "00000000 480EB8F", "12A010D")},
    {"euc_bytes_alone_from_80_show_the_mark", EUC, 16, '.', hex_bytes("A4 41 8E 80 FF 7E"), {}, 0,
     rows(".A...~", "00000000 A488F7", "41E0FE")},
    {"utf8_bytes_alone_from_80_show_the_mark", UTF8, 16, '.', hex_bytes("80 41 C0 E3 FF 7E"), {}, 0,
     rows(".A...~", "00000000 84CEF7", "0103FE")},
    {"ascii_marks_7E_and_above", ASCII, 16, '.', hex_bytes("7E 7F A0 FF 1F 20"), {}, 0x12AB,
     rows("..... ", "000012AB 77AF12", "EF0FF0")},
    {"sjis_pair_cut_at_the_separator", SJIS, 16, '.',
     std::string(15, 'A') + hex_bytes("82 A0") + "B",
     after_clear(15, {make_cell(LEAD, true), make_cell(LAST, true), make_cell(LAST, false)}),
     0, rows(std::string(15, 'A') + ". .B", "00000000 4444444444444448 A4", "1111111111111112 02")},
    {"two_leading_cut_cells_are_marked", UTF8, 16, '.', hex_bytes("81 82 41"), {cut, cut}, 0,
     rows("..A", "00000000 884", "121")},
    {"every_cell_cut_shows_only_marks", SJIS, 16, '#', "ABC", {cut, cut, cut}, 0,
     rows("###", "00000000 444", "123")},
    {"groups_of_10_leave_the_last_4_bytes_without_a_separator", SJIS, 10, '.',
     std::string(64, 'x'), {}, 0,
     rows(repeat("xxxxxxxxxx ", 6) + "xxxx", "00000000 " + repeat("7777777777 ", 6) + "7777",
          repeat("8888888888 ", 6) + "8888")},
    {"a_mark_of_0_ends_the_character_row", ASCII, 16, 0, hex_bytes("41 42 01 43 44"), {}, 0,
     rows("AB", "00000000 44044", "12134")},
    // Past FFFFFFFF the offset takes as many digits as it needs, and the
    // other two rows begin with as many blanks: their columns stay aligned.
    {"an_offset_of_nine_digits_widens_the_margins", SJIS, 16, '.', "AB", {}, 0x100000000,
     rows_behind(10, "AB", "100000000 44", "12")},
    {"the_widest_offset", SJIS, 8, '.', "ABC", {}, 0xFFFFFFFFFFFFFFC0,
     rows_behind(17, "ABC", "FFFFFFFFFFFFFFC0 444", "123")},
    {"a_full_line_past_4_GiB", SJIS, 16, '.', std::string(64, 'x'), {}, 0x123456789A,
     rows_behind(11, repeat("xxxxxxxxxxxxxxxx ", 4), "123456789A " + repeat("7777777777777777 ", 4),
                 repeat("8888888888888888 ", 4))},
    {"a_full_line_of_ascii_past_4_GiB", ASCII, 16, '.', std::string(64, 'x'), {}, 0x100000040,
     rows_behind(10, repeat("xxxxxxxxxxxxxxxx ", 4), "100000040 " + repeat("7777777777777777 ", 4),
                 repeat("8888888888888888 ", 4))},
};

class RenderExamples : public AgainstCodePaths {
 protected:
  void SetUp() override { switch_to_japanese_locale(); }
  void TearDown() override { reset_settings(); }
};

MBPEEK_AGAINST_EVERY_CODE_PATH(RenderExamples);

TEST_P(RenderExamples, Rows) {
  for (const RenderCase& c : render_cases) {
    SCOPED_TRACE(c.name);
    reset_settings();
    settings.interpretation = c.interpretation;
    settings.group_length = c.group_length;
    settings.nonprint_mark = c.mark;
    EXPECT_EQ(render(GetParam(), c.bytes, c.cells, c.offset), c.output);
  }
}

// --- The tool's renderer against the reference, over random lines ----------

class RenderAgainstReference : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(RenderAgainstReference);

TEST_P(RenderAgainstReference, AnyLineCellsAndSettings) {
  switch_to_japanese_locale();
  const int32_t interpretations[] = {ASCII, SJIS, JIS, EUC, UTF8, UCS2};
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    reset_settings();
    settings.interpretation = interpretations[rng() % 6];
    settings.ucs2_big_endian = rng() % 2;
    // Full lines in the default groups of 16 often, which have a way of their own.
    const bool default_layout = rng() % 3 == 0;
    settings.group_length = default_layout ? 16 : 8 + rng() % 57;
    settings.nonprint_mark = rng() % 8 == 0 ? 0 : static_cast<unsigned char>(rng());
    const int n = default_layout ? 64 : 1 + static_cast<int>(rng() % 64);
    std::string bytes(static_cast<size_t>(n), '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 2 ? rng() % 0x30 + 0x10 : rng());
    std::vector<ByteCell> cells;
    for (int i = 0; i < n; ++i)
      cells.push_back(make_cell(static_cast<CharPosition>(rng() % 4),
                                rng() % 5 == 0 || (i < 3 && rng() % 2)));
    // Offsets past FFFFFFFF too, which take more digits.
    const uint64_t offset = rng() % 4 == 0 ? uint64_t{rng()} << (rng() % 33) : rng();
    std::string cell_digits;
    for (ByteCell cell : cells) cell_digits += static_cast<char>('0' + cell.bits);
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(settings.interpretation) + " cells " + cell_digits);
    ASSERT_EQ(render(TOOL_CODE, bytes, cells, offset), render(REFERENCE_CODE, bytes, cells, offset));
  }
  reset_settings();
}

// --- Runs of whole lines of ASCII, as the dump loop hands them over --------

class AsciiLinesAgainstReference : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(AsciiLinesAgainstReference);

// Runs shorter and longer than what goes to the output at once, offsets
// that pass FFFFFFFF within the run, and the layouts and marks that take
// another way.
TEST_P(AsciiLinesAgainstReference, RunsOfLines) {
  switch_to_japanese_locale();
  std::mt19937 rng(4);
  const size_t counts[] = {1, 2, 3, 255, 256, 257, 600};
  for (int round = 0; round < 40; ++round) {
    reset_settings();
    settings.interpretation = ASCII;
    settings.group_length = rng() % 4 == 0 ? 8 + rng() % 57 : 16;
    settings.nonprint_mark = rng() % 6 == 0 ? 0 : static_cast<unsigned char>(rng());
    const size_t count = counts[rng() % 7];
    std::string bytes(64 * count, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    const uint64_t offset = rng() % 2 ? rng() : (uint64_t{1} << 32) - 64 * (rng() % 8);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    begin_capture();
    render_ascii_lines(data, count, offset);
    const std::string tool = end_capture();
    const ByteCell clear[64] = {};
    begin_capture();
    for (size_t i = 0; i < count; ++i)
      reference_render_line(data + 64 * i, 64, clear, offset + 64 * i);
    const std::string reference = end_capture();

    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " lines");
    ASSERT_EQ(tool, reference);
  }
  reset_settings();
}

// --- Batches of full lines, as the dump loop hands them over ----------------

class FullLinesAgainstReference : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(FullLinesAgainstReference);

// Batches whose offsets lie below, across and past FFFFFFFF: the lines
// before it keep eight digits, those from 2^32 on take nine.
TEST_P(FullLinesAgainstReference, BatchesAcross4GiB) {
  switch_to_japanese_locale();
  std::mt19937 rng(5);
  const int32_t interpretations[] = {SJIS, JIS, EUC, UTF8, UCS2};
  for (int round = 0; round < 200; ++round) {
    reset_settings();
    settings.interpretation = interpretations[rng() % 5];
    settings.group_length = rng() % 4 == 0 ? 8 + rng() % 57 : 16;
    const size_t count = 1 + rng() % most_full_lines;
    std::string bytes(64 * count, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 2 ? rng() % 0x30 + 0x10 : rng());
    std::vector<ByteCell> cells(bytes.size());
    for (ByteCell& cell : cells)
      cell = make_cell(static_cast<CharPosition>(rng() % 4), rng() % 5 == 0);
    std::vector<uint64_t> masked(count);
    std::vector<PositionMasks> positions(count);
    for (size_t k = 0; k < count; ++k) {
      const ByteCell* line = cells.data() + 64 * k;
      masked[k] = split_mask(line, 64) |
                  none_mask(reinterpret_cast<const unsigned char*>(bytes.data()) + 64 * k, line, 64);
      positions[k] = position_masks(line, 64);
    }
    const uint64_t offset = (uint64_t{1} << 32) - 64 * (rng() % (count + 2)) + (rng() % 3 == 0 ? 64 : 0);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    begin_capture();
    render_full_lines(data, masked.data(), positions.data(), count, offset);
    const std::string tool = end_capture();
    begin_capture();
    for (size_t k = 0; k < count; ++k)
      reference_render_line(data + 64 * k, 64, cells.data() + 64 * k, offset + 64 * k);
    const std::string reference = end_capture();

    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " lines");
    ASSERT_EQ(tool, reference);
  }
  reset_settings();
}

}  // namespace

namespace {

// --- The offsets of a batch, each line's from the line's before it ----------
//
// Offsets off the multiples of 64 and carries through several digits: the
// batch at 00FFFFB5 has its lines at 00FFFFB5, 00FFFFF5 and 01000035; the
// one at FFFFFF3F at FFFFFF3F, FFFFFF7F, FFFFFFBF, the last that keeps
// eight digits; nine lines from 0 end at 00000200. Lines of x (78) with
// nothing masked.
class FullLineOffsets : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(FullLineOffsets);

TEST_P(FullLineOffsets, CarryFromLineToLine) {
  switch_to_japanese_locale();
  const struct {
    uint64_t offset;
    std::vector<std::string> shown;
  } batches[] = {
      {0x00FFFFB5, {"00FFFFB5", "00FFFFF5", "01000035"}},
      {0xFFFFFF3F, {"FFFFFF3F", "FFFFFF7F", "FFFFFFBF"}},
      // A digit that has carried once carries again.
      {0x0,
       {"00000000", "00000040", "00000080", "000000C0", "00000100", "00000140", "00000180",
        "000001C0", "00000200"}},
  };
  for (const auto& b : batches) {
    reset_settings();
    settings.interpretation = SJIS;
    const size_t count = b.shown.size();
    const std::string bytes(64 * count, 'x');
    const std::vector<uint64_t> masked(count, 0);
    const std::vector<PositionMasks> positions(count, PositionMasks{0, 0, 0});
    std::string expected;
    for (const std::string& offset : b.shown)
      expected += rows(repeat("xxxxxxxxxxxxxxxx ", 4), offset + " " + repeat("7777777777777777 ", 4),
                       repeat("8888888888888888 ", 4));
    begin_capture();
    render_full_lines(reinterpret_cast<const unsigned char*>(bytes.data()), masked.data(),
                      positions.data(), count, b.offset);
    SCOPED_TRACE(b.shown[0]);
    EXPECT_EQ(end_capture(), expected);
  }
  reset_settings();
}

}  // namespace
