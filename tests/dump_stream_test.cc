// The dump loop: the examples against the plain statement
// (reference_dump_bytes, a byte at a time through track_char_byte) and the
// loop the tool runs, over a file sought to the start offset or over
// standard input; then the two held to each other over random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/settings.h"
#include "convert/codepage.h"
#include "dump/dump.h"
#include "dump/tracker.h"
#include "platform/platform.h"
#include "support/capture.h"
#include "support/code_path.h"
#include "support/dump_reader.h"
#include "support/framing_cases.h"
#include "support/random_bytes.h"
#include "support/reference.h"
#include "support/run_tool.h"
#include "support/temp_file.h"
#include "support/vector_levels.h"

namespace {

// Standard input is reopened on a file of a name of its own, so that runs
// of the suite side by side do not meet.
std::string stdin_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("mbpeek-dump-stream-" + std::to_string(std::random_device{}()) + ".bin"))
          .string();
  return path;
}

// The output of one dump of input under the current settings. The tool
// reads it from a file, which it seeks to the start offset, or from
// standard input, which it reads from its start and passes over the bytes
// before the offset; the reference is given the bytes from there.
std::string dump(CodePath path, const std::string& input, bool from_stdin = false) {
  const size_t skipped =
      std::min(input.size(), static_cast<size_t>(std::max<int64_t>(0, settings.start_offset)));
  if (path == REFERENCE_CODE) {
    const std::string seen = input.substr(skipped);
    begin_capture();
    reference_dump_bytes(reinterpret_cast<const unsigned char*>(seen.data()), seen.size());
    return end_capture();
  }
  FILE* stream = nullptr;
  if (from_stdin) {
    { std::ofstream(stdin_path(), std::ios::binary) << input; }
    stream = std::freopen(stdin_path().c_str(), "rb", stdin);
  } else {
    stream = open_temporary_file();
    if (stream) std::fwrite(input.data(), 1, input.size(), stream);
  }
  EXPECT_NE(stream, nullptr);
  if (!stream) return "";
  begin_capture();
  EXPECT_EQ(dump_stream(stream, from_stdin ? INPUT_STREAM : INPUT_FILE), 1);
  std::string out = end_capture();
  if (from_stdin) {
    // Windows removes no file that is open.
#ifdef _WIN32
    std::freopen("NUL", "rb", stdin);
#else
    std::freopen("/dev/null", "rb", stdin);
#endif
    std::error_code ignored;
    std::filesystem::remove(stdin_path(), ignored);
  } else {
    std::fclose(stream);
  }
  return out;
}

std::string repeat(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

std::string rows(const std::string& chars, const std::string& offset_and_high,
                 const std::string& low) {
  return "\n         " + chars + "\n" + offset_and_high + "\n         " + low + "\n";
}

// A full line of 64 equal bytes in groups of 16.
std::string full_line(const std::string& offset, char shown, char high, char low) {
  return rows(repeat(std::string(16, shown) + " ", 4),
              offset + " " + repeat(std::string(16, high) + " ", 4),
              repeat(std::string(16, low) + " ", 4));
}

std::string repeat_message(int count) {
  return "\n    ===== Next " + std::to_string(count) + " lines were same as above line =====    \n";
}

struct DumpCase {
  const char* name;
  int32_t interpretation;
  uint32_t group_length;
  bool verbose;
  int32_t start_offset;
  uint32_t byte_count;
  bool from_stdin;
  std::string input;
  std::string output;
};

const std::string zeros_line = std::string(64, '\0');
const std::string a_line = std::string(64, 'A');
// The rows of a line of JIS two-byte mode from byte 3, its pairs 30 21
// shown as 88 9F, each separator and the line end cutting one.
const std::string jis_line_of_cut_pairs =
    rows(".$B" + repeat("\x88\x9F", 6) + ". " + repeat("." + repeat("\x88\x9F", 7) + ". ", 3),
         "00000000 124" + repeat("32", 6) + "3 " + repeat("2" + repeat("32", 7) + "3 ", 3),
         "B42" + repeat("01", 6) + "0 " + repeat("1" + repeat("01", 7) + "0 ", 3));

// JIS two-byte mode from byte 3, its pairs up to a lead that the
// separator after 47 cuts, and the rows of the three groups before that
// separator, with the pairs cut at 15 and 31 marked.
const std::string jis_lead_at_47 = "\x1B\x24\x42" + repeat("\x30\x21", 22) + "\x30";
const std::string jis_lead_at_47_chars =
    ".$B" + repeat("\x88\x9F", 6) + ". " + repeat("." + repeat("\x88\x9F", 7) + ". ", 2);
const std::string jis_lead_at_47_high =
    "124" + repeat("32", 6) + "3 " + repeat("2" + repeat("32", 7) + "3 ", 2);
const std::string jis_lead_at_47_low =
    "B42" + repeat("01", 6) + "0 " + repeat("1" + repeat("01", 7) + "0 ", 2);

// 63 letters and a Shift_JIS lead byte that the line end cuts.
const std::string sjis_cut_line = std::string(63, 'A') + "\x82";
const std::string sjis_cut_rows = rows(
    repeat(std::string(16, 'A') + " ", 3) + std::string(15, 'A') + ". ",
    "00000000 " + repeat(std::string(16, '4') + " ", 3) + std::string(15, '4') + "8 ",
    repeat(std::string(16, '1') + " ", 3) + std::string(15, '1') + "2 ");

const DumpCase dump_cases[] = {
    {"a_count_of_0_prints_nothing", SJIS, 16, false, 0, 0, false, "ABC", ""},
    {"empty_input_prints_nothing", SJIS, 16, false, 0, 0xFFFFFFFF, false, "", ""},
    {"exactly_64_bytes_make_one_full_line", SJIS, 16, false, 0, 0xFFFFFFFF, false, a_line,
     full_line("00000000", 'A', '4', '1')},
    {"65_bytes_make_a_full_line_and_a_line_of_one", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     a_line + "A", full_line("00000000", 'A', '4', '1') + rows("A", "00000040 4", "1")},
    {"128_equal_bytes_report_the_run_at_the_end", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     std::string(128, '\0'), full_line("00000000", '.', '0', '0') + repeat_message(1)},
    {"201_zero_bytes_collapse_two_lines", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     std::string(201, '\0'),
     full_line("00000000", '.', '0', '0') + repeat_message(2) +
         rows(".........", "000000C0 000000000", "000000000")},
    {"201_zero_bytes_verbose_show_every_line", SJIS, 16, true, 0, 0xFFFFFFFF, false,
     std::string(201, '\0'),
     full_line("00000000", '.', '0', '0') + full_line("00000040", '.', '0', '0') +
         full_line("00000080", '.', '0', '0') + rows(".........", "000000C0 000000000", "000000000")},
    {"the_first_full_line_after_a_start_offset_is_shown", SJIS, 16, false, 64, 0xFFFFFFFF, false,
     std::string(192, '\0'), full_line("00000040", '.', '0', '0') + repeat_message(1)},
    {"a_different_line_ends_a_run_and_starts_the_next", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     zeros_line + zeros_line + a_line + a_line,
     full_line("00000000", '.', '0', '0') + repeat_message(1) + full_line("00000080", 'A', '4', '1') +
         repeat_message(1)},
    {"a_count_stops_the_dump", SJIS, 16, false, 0, 2, false, "ABC", rows("AB", "00000000 44", "12")},
    // The lines after the first begin with the trail of a cut pair, and
    // are suppressed all the same; the carry still marks the trail of the
    // last one's cut pair, the first byte after it.
    {"equal_lines_aligned_otherwise_are_suppressed", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     sjis_cut_line + sjis_cut_line + sjis_cut_line + "B",
     sjis_cut_rows + repeat_message(2) + rows(".", "000000C0 4", "2")},
    {"a_pair_cut_at_a_separator_marks_lead_and_trail", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     std::string(15, 'A') + "\x82\xA0" "B",
     rows(std::string(15, 'A') + ". .B", "00000000 4444444444444448 A4", "1111111111111112 02")},
    {"a_utf8_character_cut_at_a_line_end", UTF8, 16, false, 0, 0xFFFFFFFF, false,
     std::string(62, 'A') + "\xE3\x81\x82" "B",
     rows(repeat(std::string(16, 'A') + " ", 3) + std::string(14, 'A') + ".. ",
          "00000000 " + repeat(std::string(16, '4') + " ", 3) + std::string(14, '4') + "E8 ",
          repeat(std::string(16, '1') + " ", 3) + std::string(14, '1') + "31 ") +
         rows(".B", "00000040 84", "22")},
    {"a_utf8_character_cut_at_the_end_of_a_suppressed_line", UTF8, 16, false, 0, 0xFFFFFFFF, false,
     std::string(62, 'A') + "\xE3\x81" + std::string(62, 'A') + "\xE3\x81" "\x82" "B",
     rows(repeat(std::string(16, 'A') + " ", 3) + std::string(14, 'A') + ".. ",
          "00000000 " + repeat(std::string(16, '4') + " ", 3) + std::string(14, '4') + "E8 ",
          repeat(std::string(16, '1') + " ", 3) + std::string(14, '1') + "31 ") +
         repeat_message(1) + rows(".B", "00000080 84", "22")},
    {"groups_of_10_cut_after_the_10th_byte", SJIS, 10, false, 0, 0xFFFFFFFF, false,
     std::string(9, 'A') + "\x82\xA0" "B",
     rows(std::string(9, 'A') + ". .B", "00000000 4444444448 A4", "1111111112 02")},
    // A Shift_JIS lead from 0xE0 and an EUC lead from 0xE0, cut by a
    // separator and by a line end: the lead, and the trail through the
    // carry, show the mark; the byte after them does not.
    {"an_sjis_pair_of_a_high_lead_cut_at_a_separator", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     std::string(15, 'A') + "\xE0\x40" "B",
     rows(std::string(15, 'A') + ". .B", "00000000 444444444444444E 44", "1111111111111110 02")},
    {"an_sjis_pair_of_the_highest_lead_cut_at_a_line_end", SJIS, 16, false, 0, 0xFFFFFFFF, false,
     std::string(63, 'A') + "\xFC\x4B" "B",
     rows(repeat(std::string(16, 'A') + " ", 3) + std::string(15, 'A') + ". ",
          "00000000 " + repeat(std::string(16, '4') + " ", 3) + std::string(15, '4') + "F ",
          repeat(std::string(16, '1') + " ", 3) + std::string(15, '1') + "C ") +
         rows(".B", "00000040 44", "B2")},
    {"an_euc_pair_of_a_high_lead_cut_at_a_separator", EUC, 16, false, 0, 0xFFFFFFFF, false,
     std::string(15, 'A') + "\xE0\xA1" "B",
     rows(std::string(15, 'A') + ". .B", "00000000 444444444444444E A4", "1111111111111110 12")},
    {"an_euc_pair_of_a_high_lead_cut_at_a_line_end", EUC, 16, false, 0, 0xFFFFFFFF, false,
     std::string(63, 'A') + "\xF4\xA6" "B",
     rows(repeat(std::string(16, 'A') + " ", 3) + std::string(15, 'A') + ". ",
          "00000000 " + repeat(std::string(16, '4') + " ", 3) + std::string(15, '4') + "F ",
          repeat(std::string(16, '1') + " ", 3) + std::string(15, '1') + "4 ") +
         rows(".B", "00000040 A4", "62")},
    {"an_euc_katakana_pair_cut_at_a_separator", EUC, 16, false, 0, 0xFFFFFFFF, false,
     std::string(15, 'A') + "\x8E\xB1" "B",
     rows(std::string(15, 'A') + ". .B", "00000000 4444444444444448 B4", "111111111111111E 12")},
    // An EUC three-byte character shows the mark and two blanks; cut, all
    // three of its bytes show the mark, after its first byte and after its
    // second, at a separator and at a line end.
    {"an_euc_three_byte_character_and_a_katakana_pair", EUC, 16, false, 0, 0xFFFFFFFF, false,
     "A\x8F\xB0\xA1\x8E\xB1" "B", rows("A.  \xB1 B", "00000000 48BA8B4", "1F01E12")},
    {"an_euc_three_byte_character_cut_after_its_first_byte", EUC, 16, false, 0, 0xFFFFFFFF, false,
     std::string(15, 'A') + "\x8F\xB0\xA1" "B",
     rows(std::string(15, 'A') + ". ..B", "00000000 4444444444444448 BA4", "111111111111111F 012")},
    {"an_euc_three_byte_character_cut_after_its_second_byte", EUC, 16, false, 0, 0xFFFFFFFF, false,
     std::string(14, 'A') + "\x8F\xB0\xA1" "B",
     rows(std::string(14, 'A') + ".. .B", "00000000 444444444444448B A4", "11111111111111F0 12")},
    {"an_euc_three_byte_character_cut_at_a_line_end", EUC, 16, false, 0, 0xFFFFFFFF, false,
     std::string(62, 'A') + "\x8F\xB0\xA1" "B",
     rows(repeat(std::string(16, 'A') + " ", 3) + std::string(14, 'A') + ".. ",
          "00000000 " + repeat(std::string(16, '4') + " ", 3) + std::string(14, '4') + "8B ",
          repeat(std::string(16, '1') + " ", 3) + std::string(14, '1') + "F0 ") +
         rows(".B", "00000040 A4", "12")},
    // JIS pairs of whole lines, 30 21 shown as 88 9F, from byte 3: every
    // separator and the line end cut one, its two bytes marked. A pair
    // whose lead an ESC $ B interrupts before a separator ends at the byte
    // after the escape, and all five bytes show the mark; the display,
    // walking on from the ESC, pairs each byte of two-byte mode with the
    // one after it: 21 30 shows as 81 4F.
    {"jis_pairs_cut_at_every_separator_of_a_whole_line", JIS, 16, false, 0, 0xFFFFFFFF, false,
     "\x1B\x24\x42" + repeat("\x30\x21", 31) + "\x1B\x28\x42" "A",
     jis_line_of_cut_pairs +
         rows("..(BA", "00000040 21244", "1B821")},
    {"a_jis_pair_interrupted_by_an_escape_across_a_separator", JIS, 16, false, 0, 0xFFFFFFFF,
     false,
     "\x1B\x24\x42" + repeat("\x30\x21", 6) + "\x30\x1B\x24\x42\x21" +
         repeat("\x30\x21", 22) + "\x1B\x28\x42" "A",
     rows(".$B" + repeat("\x88\x9F", 6) + ". ...." + repeat("O\x81", 6) + " " +
              repeat(repeat("O\x81", 8) + " ", 2),
          "00000000 124" + repeat("32", 6) + "3 1242" + repeat("32", 6) + " " +
              repeat(repeat("32", 8) + " ", 2),
          "B42" + repeat("01", 6) + "0 B421" + repeat("01", 6) + " " +
              repeat(repeat("01", 8) + " ", 2)) +
         rows(".(BA", "00000040 1244", "B821")},
    // An escape out of two-byte mode drops a pair that it finds open: the
    // lead alone shows the mark, cut or not, and the bytes after it show
    // as themselves. Cut at a separator, the lead is at 15, the escape
    // after it; cut at the line end, the escape in the next line; cut at
    // 47 with SI after it, the escape cut by the line end, the cut's
    // marks to that line's end, none after it.
    {"a_jis_pair_cut_at_a_separator_then_dropped", JIS, 16, false, 0, 0xFFFFFFFF, false,
     "\x1B\x24\x42" + repeat("\x30\x21", 6) + "\x30\x1B\x28\x42" + std::string(45, 'a') + "b",
     rows(".$B" + repeat("\x88\x9F", 6) + ". .(B" + std::string(13, 'a') + " " +
              repeat(std::string(16, 'a') + " ", 2),
          "00000000 124" + repeat("32", 6) + "3 124" + std::string(13, '6') + " " +
              repeat(std::string(16, '6') + " ", 2),
          "B42" + repeat("01", 6) + "0 B82" + std::string(13, '1') + " " +
              repeat(std::string(16, '1') + " ", 2)) +
         rows("b", "00000040 6", "2")},
    {"a_jis_pair_dropped_mid_group", JIS, 16, false, 0, 0xFFFFFFFF, false,
     "\x1B\x24\x42\x30\x21\x30\x1B\x28\x42" "A",
     rows(".$B\x88\x9F..(BA", "00000000 1243231244", "B42010B821")},
    {"a_jis_pair_cut_at_a_line_end_then_dropped", JIS, 16, false, 0, 0xFFFFFFFF, false,
     "\x1B\x24\x42" + repeat("\x30\x21", 30) + "\x30\x1B\x28\x42" "A",
     jis_line_of_cut_pairs +
         rows(".(BA", "00000040 1244", "B821")},
    {"a_jis_pair_cut_then_dropped_by_an_escape_that_the_line_end_cuts", JIS, 16, false, 0,
     0xFFFFFFFF, false,
     jis_lead_at_47 + "\x0F" + std::string(13, 'a') + "\x1B\x28\x42" "AB",
     rows(jis_lead_at_47_chars + std::string(16, '.') + " ",
          "00000000 " + jis_lead_at_47_high + "0" + std::string(13, '6') + "12 ",
          jis_lead_at_47_low + "F" + std::string(13, '1') + "B8 ") +
         rows("BAB", "00000040 444", "212")},
    // SI drops nothing: the pair cut at 47 goes on after ESC $ B, its
    // marks up to its last at 63, and the next line is as it is.
    {"a_jis_pair_cut_then_interrupted_by_shift_in_goes_on", JIS, 16, false, 0, 0xFFFFFFFF, false,
     jis_lead_at_47 + "\x0F" + std::string(11, 'a') + "\x1B\x24\x42\x21" "\x30\x21\x1B\x28\x42" "A",
     rows(jis_lead_at_47_chars + std::string(16, '.') + " ",
          "00000000 " + jis_lead_at_47_high + "0" + std::string(11, '6') + "1242 ",
          jis_lead_at_47_low + "F" + std::string(11, '1') + "B421 ") +
         rows("\x88\x9F.(BA", "00000040 321244", "01B821")},
    // The tracked positions reach the JIS display through the cells.
    {"jis_pairs_shown_from_the_tracked_cells", JIS, 16, false, 0, 0xFFFFFFFF, false,
     "\x1B\x24\x42\x24\x22\x30\x21\x1B\x28\x42",
     rows(".$B\x82\xA0\x88\x9F.(B", "00000000 1242232124", "B424201B82")},
    // Standard input is read from its start: the bytes before the offset
    // are passed over, and every label is the byte's true offset.
    {"a_start_offset_on_standard_input_is_skipped", SJIS, 16, false, 64, 0xFFFFFFFF, true,
     std::string(64, 'a') + std::string(64, 'b') + "c",
     full_line("00000040", 'b', '6', '2') + rows("c", "00000080 6", "3")},
    {"a_start_offset_past_the_end_of_standard_input_shows_nothing", SJIS, 16, false, 200,
     0xFFFFFFFF, true, std::string(100, 'a'), ""},
    {"a_count_after_a_skipped_start", SJIS, 16, false, 3, 2, true, "abcdef",
     rows("de", "00000003 66", "45")},
};

class DumpStreamExamples : public AgainstCodePaths {
 protected:
  void SetUp() override {
    switch_to_japanese_locale();
    reset_char_tracker();
  }
  void TearDown() override {
    reset_settings();
    reset_char_tracker();
  }
};

MBPEEK_AGAINST_EVERY_CODE_PATH(DumpStreamExamples);

TEST_P(DumpStreamExamples, Output) {
  for (const DumpCase& c : dump_cases) {
    SCOPED_TRACE(c.name);
    reset_settings();
    reset_char_tracker();
    settings.interpretation = c.interpretation;
    settings.auto_detect = false;
    settings.group_length = c.group_length;
    settings.verbose = c.verbose;
    settings.start_offset = c.start_offset;
    settings.byte_count = c.byte_count;
    EXPECT_EQ(dump(GetParam(), c.input, c.from_stdin), c.output);
  }
}

// --- Framings wherever they stand --------------------------------------------
//
// Each hand-worked framing among blanks, which continue no character: at
// the start, in the middle and at the end of a line, across a group
// separator and across a line end. Its columns show its row, but where a
// separator or the line end cuts a character: all the bytes of that one
// show the mark.

// The columns of every character row of a dump, their separators left out.
std::string row_columns(const std::string& out, unsigned group) {
  const dump_reader::Dump dump = dump_reader::read_dump(out, group);
  EXPECT_EQ(dump.error, "");
  std::string columns;
  for (const dump_reader::Shown& line : dump.shown) {
    const std::string layout = dump_reader::row_layout(line.bytes.size(), group);
    for (size_t i = 0; i < layout.size() && i < line.chars.size(); ++i)
      if (layout[i] == 'x') columns += line.chars[i];
  }
  return columns;
}

// What the columns of the input show: the blanks themselves, and the
// framing's row with each character that a boundary cuts (its first and
// its last byte in different groups of 16) shown as marks.
std::string expected_columns(const FramingCase& c, size_t at, size_t size) {
  std::string columns(size, ' ');
  const std::string row = hex_bytes(c.row);
  const std::string positions = c.positions;
  columns.replace(at, row.size(), row);
  for (size_t k = 0; k < positions.size(); ++k) {
    if (positions[k] != 'L') continue;
    size_t last = k + 1;
    while (positions[last] == 'M') ++last;
    if ((at + k) / 16 != (at + last) / 16) columns.replace(at + k, last - k + 1, last - k + 1, '.');
  }
  return columns;
}

TEST_P(DumpStreamExamples, FramingsWhereverTheyStand) {
  for (const FramingCase& c : framing_cases) {
    const std::string bytes = hex_bytes(c.bytes);
    const size_t half = bytes.size() / 2;
    const size_t places[] = {0, 24, 64 - bytes.size(), 16 - half, 64 - half};
    for (size_t at : places) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      reset_settings();
      reset_char_tracker();
      settings.interpretation = c.interpretation;
      settings.auto_detect = false;
      settings.verbose = true;
      std::string input(3 * 64, ' ');
      input.replace(at, bytes.size(), bytes);
      EXPECT_EQ(row_columns(dump(GetParam(), input), 16), expected_columns(c, at, input.size()));
    }
  }
}

// --- The tool's loop against the reference, over random inputs -------------

const int32_t interpretations[] = {ASCII, SJIS, JIS, EUC, UTF8, UCS2};

// Inputs with repeated lines, so that suppression and carries over
// suppressed lines come up.
std::string random_input(std::mt19937& rng) {
  std::string input;
  const int pieces = static_cast<int>(rng() % 6);
  for (int i = 0; i < pieces; ++i) {
    const bool whole_line = rng() % 3 == 0;
    // Whole lines, line-aligned, repeat as whole lines.
    if (whole_line && rng() % 2) input.resize(input.size() / 64 * 64);
    std::string piece(whole_line ? 64 : rng() % 200, '\0');
    for (char& b : piece) b = static_cast<char>(telling_byte(rng));
    // Long runs now and then, some with one byte of one copy changed.
    const int copies = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 24 : 4));
    const size_t run_start = input.size();
    for (int c = 0; c < copies; ++c) input += piece;
    if (rng() % 3 == 0 && input.size() > run_start)
      input[run_start + rng() % (input.size() - run_start)] ^= static_cast<char>(1 + rng() % 255);
  }
  return input;
}

class DumpStreamAgainstReference : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(DumpStreamAgainstReference);

TEST_P(DumpStreamAgainstReference, AnyInputSettingsAndTracker) {
  switch_to_japanese_locale();
  std::mt19937 rng(2);
  for (int round = 0; round < 3000; ++round) {
    reset_settings();
    settings.interpretation = interpretations[rng() % 6];
    settings.ucs2_big_endian = rng() % 2;
    // The default groups of 16 often: full lines in them have a way of their own.
    settings.group_length = rng() % 3 == 0 ? 16 : 8 + rng() % 57;
    settings.verbose = rng() % 2;
    settings.nonprint_mark = rng() % 8 == 0 ? 0 : static_cast<unsigned char>(0x20 + rng() % 0x60);
    settings.start_offset = static_cast<int32_t>(rng() % 4 == 0 ? rng() % 1000 : 0);
    if (rng() % 4 == 0) settings.byte_count = static_cast<uint32_t>(rng() % 300);
    const std::string input = random_input(rng);
    const CharTracker start = random_tracker(rng);

    char_tracker = start;
    const std::string tool = dump(TOOL_CODE, input);
    const CharTracker tool_tracker = char_tracker;
    char_tracker = start;
    const std::string reference = dump(REFERENCE_CODE, input);

    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(tool, reference);
    ASSERT_EQ(tool_tracker.pending, char_tracker.pending);
    ASSERT_EQ(tool_tracker.expected_length, char_tracker.expected_length);
    ASSERT_EQ(tool_tracker.jis_state, char_tracker.jis_state);
  }
  reset_settings();
  reset_char_tracker();
}

}  // namespace

namespace {

// --- The repeat decision for a stretch of whole lines -------------------------
//
// Each letter a line of 64 of it; 'a' the line of A with its last byte
// changed, which is no repeat of it. Answered: how many lines come before
// the first that equals the line before it, the line before the first
// being `previous` (none where empty).
class NewLinesOfAStretch : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(NewLinesOfAStretch);

TEST_P(NewLinesOfAStretch, CountedUpToTheFirstRepeat) {
  const struct {
    std::string lines;
    std::string previous;
    size_t fresh;
  } cases[] = {
      {"", "", 0},
      {"ABB", "", 2},
      {"ABB", "A", 0},
      {"ABB", "Z", 2},
      {"ABAB", "", 4},
      {"AaA", "", 3},
      {"AA", "a", 1},
      {"ABABABABABABABABABABABABABABABABABABABAB" "B", "", 40},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", "N", 40},
  };
  const auto line_of = [](char letter) {
    std::string line(64, letter == 'a' ? 'A' : letter);
    if (letter == 'a') line[63] = 'B';
    return line;
  };
  for (const auto& c : cases) {
    std::string lines;
    for (char letter : c.lines) lines += line_of(letter);
    const std::string previous = c.previous.empty() ? "" : line_of(c.previous[0]);
    SCOPED_TRACE(c.lines + " after " + (c.previous.empty() ? "none" : c.previous));
    EXPECT_EQ(vector_ops().count_new_lines(
                  reinterpret_cast<const unsigned char*>(lines.data()), c.lines.size(),
                  previous.empty() ? nullptr : reinterpret_cast<const unsigned char*>(previous.data())),
              c.fresh);
  }
}

}  // namespace
