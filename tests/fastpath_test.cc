// The fast paths against plain reference paths of the same rules: runs of
// the tracker against byte-by-byte tracking, the dump loop against a loop
// that takes one byte at a time, and the renderer against rows printed
// character by character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/display.h"
#include "convert/kanji.h"
#include "convert/unicode.h"
#include "driver/settings.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "dump/render.h"
#include "dump/tracker.h"
#include "platform/platform.h"

namespace {

// Seeded random inputs are run through a fast routine and through a slower reference, and every
// test requires equal results. Both ways read the global settings, and the tracking also advances
// the global char_tracker, so the tests that track set it to the same start before each pass.
// Printed output is collected by installing capture as the sink, and out_flush has to run before
// captured is read or cleared. The tests put the settings they change back at the end, so that
// later tests do not inherit them.
const int32_t interpretations[] = {ASCII, SJIS, JIS, EUC, UTF8, UCS2};
// The draws index this table with rng() % 5 and the one above with rng() % 6, so an added entry is
// reached only when its modulus grows too.
const int32_t jis_states[] = {JIS_SINGLE, JIS_ESC, JIS_ESC_DOLLAR, JIS_DOUBLE, JIS_ESC_PAREN};

// Bytes drawn to hit every rule often: lead ranges, escapes, controls.
unsigned char random_byte(std::mt19937& rng) {
  static const unsigned char interesting[] = {0x00, 0x0A, 0x0E, 0x0F, 0x1B, 0x24, 0x28, 0x40,
                                              0x42, 0x48, 0x49, 0x4A, 0x80, 0x81, 0x82, 0x8E,
                                              0x8F, 0x9F, 0xA0, 0xA1, 0xA4, 0xC3, 0xDF, 0xE0,
                                              0xE3, 0xEF, 0xF0, 0xFE, 0xFF};
  // About half the bytes come from the table. The rest keep the low 8 bits of a draw, so every
  // byte value can still turn up.
  if (rng() % 2) return interesting[rng() % sizeof interesting];
  return static_cast<unsigned char>(rng());
}

std::string random_bytes(std::mt19937& rng, size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random_byte(rng));
  return bytes;
}

// Draws 0 to 2, then 1 to 3, then one of the five JIS states, each independent of the others.
// Braces evaluate their elements left to right, so a seed gives the same states on every run.
CharTracker random_tracker(std::mt19937& rng) {
  return {static_cast<int32_t>(rng() % 3), static_cast<int32_t>(1 + rng() % 3),
          jis_states[rng() % 5]};
}

TEST(FastPaths, TrackerRunsMatchByteByByteTracking) {
  std::mt19937 rng(1);
  for (int round = 0; round < 20000; ++round) {
    const int32_t interpretation = interpretations[rng() % 6];
    // 0 to 64 bytes: the empty run is covered, and 64 is the most that masks with one bit per byte
    // can hold.
    const int count = static_cast<int>(rng() % 65);
    const std::string bytes = random_bytes(rng, static_cast<size_t>(count));
    const CharTracker start = random_tracker(rng);
    const CharPosition start_position = static_cast<CharPosition>(rng() % 4);

    char_tracker = start;
    CharPosition expected_position = start_position;
    RunPositions expected = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
      track_char_byte(static_cast<unsigned char>(bytes[i]), &expected_position, interpretation);
      // The one must be 64 bits wide, because i reaches 63 and shifting a plain int that far is
      // undefined. Bytes placed SINGLE, LEAD, LAST give lead 2, middle 0 and last 4; a SINGLE byte
      // sets no bit in any mask.
      const uint64_t bit = uint64_t{1} << i;
      if (expected_position == LEAD) expected.lead |= bit;
      if (expected_position == MIDDLE) expected.middle |= bit;
      if (expected_position == LAST) expected.last |= bit;
    }
    // Copied before the second pass, which starts by overwriting the global tracker.
    const CharTracker expected_tracker = char_tracker;

    char_tracker = start;
    CharPosition position = start_position;
    const RunPositions run = track_char_run(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            count, &position, interpretation);
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(interpretation) + " count " + std::to_string(count));
    ASSERT_EQ(run.lead, expected.lead);
    ASSERT_EQ(run.middle, expected.middle);
    ASSERT_EQ(run.last, expected.last);
    // The end state counts as much as the masks: the next run continues from this position and
    // tracker, so a difference here would only show up in later bytes.
    ASSERT_EQ(position, expected_position);
    ASSERT_EQ(char_tracker.pending, expected_tracker.pending);
    ASSERT_EQ(char_tracker.expected_length, expected_tracker.expected_length);
    ASSERT_EQ(char_tracker.jis_state, expected_tracker.jis_state);
  }
}

std::string captured;
// Appends, so output that arrives in several blocks is joined in order; the tests clear captured
// themselves before each pass.
int capture(const void* data, size_t size) {
  captured.append(static_cast<const char*>(data), size);
  return 1;
}

// The rows of one line as three printf calls would print them, one
// character at a time.
void reference_render(const unsigned char* bytes, int n, const ByteCell* cells, uint32_t offset) {
  // Split cells at the front hold the rest of a character begun before this line, so conversion
  // starts behind them. With cells 0 and 1 split, start is 2; with all of them split, it is n.
  int start = 0;
  while (start < n && cell_split(cells[start])) ++start;
  unsigned char display[128];
  convert_line_for_display(bytes, start, n, cells, display);
  std::string chars, high, low;
  uint32_t group_count = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char d = display[i];
    // ASCII goes by the value alone, so 0x7E and above show as the mark and split cells are
    // ignored. The other interpretations show anything from 0x20 up, unless its cell is split.
    const bool printable = settings.interpretation == ASCII ? (d >= 0x20 && d <= 0x7D)
                                                            : (!cell_split(cells[i]) && d >= 0x20);
    chars += static_cast<char>(printable ? d : settings.nonprint_mark);
    high += "0123456789ABCDEF"[bytes[i] >> 4];
    low += "0123456789ABCDEF"[bytes[i] & 0xF];
    // The blank follows each full group, also the last one: 64 bytes in groups of 16 end in a
    // blank, while 20 bytes get just one, after the 16th.
    if (++group_count == settings.group_length) {
      chars += ' ';
      high += ' ';
      low += ' ';
      group_count = 0;
    }
  }
  char label[16];
  // Eight digits and a blank make nine columns, the width of the margins before the other two
  // rows.
  std::snprintf(label, sizeof label, "%08lX ", static_cast<unsigned long>(offset));
  out_text("\n         ");
  out_text(chars.c_str());  // terminated text: a mark of 0 ends it
  out_text("\n");
  out_text(label);
  out_text(high.c_str());
  out_text("\n         ");
  out_text(low.c_str());
  out_text("\n");
}

// The dump loop one byte at a time, as plainly as it can be said.
void reference_dump(const std::string& input) {
  unsigned char line[64], previous[64];
  ByteCell cells[64] = {};
  int fill = 0;
  // split_carry lives outside the line buffers because a character cut at a line's end goes on in
  // the next line, even when the line between them is not printed.
  bool have_previous = false, split_carry = false;
  uint32_t line_offset = static_cast<uint32_t>(settings.start_offset);
  uint32_t remaining = settings.byte_count, group_count = 0, repeat_count = 0;
  CharPosition position = SINGLE;
  auto repeats = [&] {
    if (repeat_count == 0) return;
    out_text(("\n    ===== Next " + std::to_string(repeat_count) +
              " lines were same as above line =====    \n").c_str());
    repeat_count = 0;
  };
  // Marks a character that a group or line boundary cuts. With fill 16 and pending 2, cells 15 and
  // 14 are marked, and split_carry passes the mark on to the bytes still to come.
  auto mark = [&](int pending) {
    if (position != LEAD && position != MIDDLE) return;
    split_carry = true;
    for (int i = 0; i < pending; ++i) cells[fill - 1 - i].bits |= cell_split_bit;
  };
  for (size_t at = 0; at < input.size() && remaining > 0; ++at, --remaining) {
    const int pending = track_char_byte(static_cast<unsigned char>(input[at]), &position,
                                        settings.interpretation);
    line[fill] = static_cast<unsigned char>(input[at]);
    // The cell takes split_carry before it is cleared below, so the last byte of a cut character
    // is marked as well.
    cells[fill] = make_cell(position, split_carry);
    ++fill;
    ++group_count;
    if (split_carry && position == LAST) split_carry = false;
    if (group_count == settings.group_length) {
      mark(pending);
      group_count = 0;
    }
    if (fill == 64) {
      // Needed when the line ends inside a group, as with groups of 24, which end at 24 and 48.
      // Where both boundaries fall at 64 the second call changes nothing, since it sets the same
      // bits again.
      mark(pending);
      // Only the bytes are compared, not the cells, so a line counts as a repeat even if its split
      // marks differ from those of the line above.
      if (!settings.verbose && have_previous && std::memcmp(line, previous, 64) == 0) {
        ++repeat_count;
      } else {
        repeats();
        std::memcpy(previous, line, 64);
        have_previous = true;
        reference_render(line, 64, cells, line_offset);
      }
      std::memset(cells, 0, sizeof cells);
      fill = 0;
      group_count = 0;
      // Suppressed lines advance the offset too, so the next printed line carries its own offset.
      line_offset += 64;
    }
  }
  // A short last line is printed without being compared, after the count of any repeats before it.
  if (fill > 0) {
    repeats();
    reference_render(line, fill, cells, line_offset);
  }
  // Reports repeats that run up to the end of the input; after a short last line the count is
  // already 0 and nothing is printed.
  repeats();
}

// Inputs with repeated lines, so that suppression and carries over
// suppressed lines come up.
std::string random_input(std::mt19937& rng) {
  std::string input;
  const int pieces = static_cast<int>(rng() % 6);
  for (int i = 0; i < pieces; ++i) {
    const bool whole_line = rng() % 3 == 0;
    // Whole lines, line-aligned, repeat as whole lines.
    if (whole_line && rng() % 2) input.resize(input.size() / 64 * 64);
    // A 64-byte piece on a line boundary, copied four times, gives one printed line and three
    // suppressed ones. Other lengths shift the copies against the lines.
    std::string piece = random_bytes(rng, whole_line ? 64 : rng() % 200);
    const int copies = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < copies; ++c) input += piece;
  }
  return input;
}

TEST(FastPaths, DumpLoopMatchesAByteAtATimeLoop) {
  switch_to_japanese_locale();
  std::mt19937 rng(2);
  for (int round = 0; round < 3000; ++round) {
    // Each round starts from the defaults because byte_count is set in only some rounds and would
    // otherwise carry over.
    reset_settings();
    settings.interpretation = interpretations[rng() % 6];
    settings.group_length = 8 + rng() % 57;
    settings.verbose = rng() % 2;
    settings.nonprint_mark = rng() % 8 == 0 ? 0 : static_cast<unsigned char>(0x20 + rng() % 0x60);
    settings.start_offset = static_cast<int32_t>(rng() % 4 == 0 ? rng() % 1000 : 0);
    if (rng() % 4 == 0) settings.byte_count = static_cast<uint32_t>(rng() % 300);
    const std::string input = random_input(rng);
    const CharTracker start = random_tracker(rng);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(input.data(), 1, input.size(), file);
    // The stream is positioned at start_offset, so the reference sees the
    // input from there.
    const std::string seen = input.substr(std::min(input.size(), static_cast<size_t>(settings.start_offset)));

    out_set_sink(capture);
    captured.clear();
    char_tracker = start;
    ASSERT_EQ(dump_stream(file), 1);
    out_flush();
    const std::string fast = captured;
    const CharTracker fast_tracker = char_tracker;
    std::fclose(file);

    captured.clear();
    char_tracker = start;
    reference_dump(seen);
    out_flush();
    out_set_sink(nullptr);

    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(fast, captured);
    ASSERT_EQ(fast_tracker.pending, char_tracker.pending);
    ASSERT_EQ(fast_tracker.expected_length, char_tracker.expected_length);
    ASSERT_EQ(fast_tracker.jis_state, char_tracker.jis_state);
  }
  reset_settings();
  reset_char_tracker();
}

TEST(FastPaths, RendererMatchesRowsBuiltCharacterByCharacter) {
  switch_to_japanese_locale();
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    reset_settings();
    settings.interpretation = interpretations[rng() % 6];
    // Full lines in the default groups of 16 often, which have a way of their own.
    const bool default_layout = rng() % 3 == 0;
    settings.group_length = default_layout ? 16 : 8 + rng() % 57;
    settings.nonprint_mark = rng() % 8 == 0 ? 0 : static_cast<unsigned char>(rng());
    const int n = default_layout ? 64 : 1 + static_cast<int>(rng() % 64);
    const std::string bytes = random_bytes(rng, static_cast<size_t>(n));
    ByteCell cells[64] = {};
    for (int i = 0; i < n; ++i) {
      const auto position = static_cast<CharPosition>(rng() % 4);
      // The first three cells are split about 60% of the time (0.2 + 0.8 × 0.5), the others 20%,
      // so lines that begin with split cells are common.
      cells[i] = make_cell(position, rng() % 5 == 0 || (i < 3 && rng() % 2));
    }
    const uint32_t offset = static_cast<uint32_t>(rng());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    out_set_sink(capture);
    captured.clear();
    render_line(data, n, cells, offset);
    out_flush();
    const std::string fast = captured;
    captured.clear();
    reference_render(data, n, cells, offset);
    out_flush();
    out_set_sink(nullptr);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(fast, captured);
  }
  reset_settings();
}

}  // namespace

namespace {

// The UTF-8 display of a line as plainly as it can be said: the laid-out
// text through the heap-allocating conversion.
void reference_utf8_display(const unsigned char* bytes, int start, int n, unsigned char* out) {
  std::memset(out, settings.nonprint_mark, static_cast<size_t>(start));
  std::string laid_out;
  for (int k = start; k < n;) {
    const unsigned char lead = bytes[k];
    // Only the lead decides the length: 0x41 takes one byte, 0xCE two, and everything else from
    // 0x80 up three, stray continuation bytes included.
    const int taken = lead < 0x80 ? 1 : (lead >= 0xC0 && lead <= 0xDF) ? 2 : 3;
    // Bytes past the line's end become zeros, and since the text is passed on as a C string, the
    // conversion stops at the first zero.
    for (int i = 0; i < taken; ++i) laid_out += static_cast<char>(k + i < n ? bytes[k + i] : 0);
    // A three-byte character that converts to two bytes fills its three columns with this blank.
    if (taken == 3) laid_out += ' ';
    k += taken;
  }
  size_t length = 0;
  unsigned char* text = utf8_to_mbcs(reinterpret_cast<const unsigned char*>(laid_out.c_str()), &length);
  ASSERT_NE(text, nullptr);
  for (int i = start; i < n; ++i)
    out[i] = static_cast<size_t>(i - start) < length ? text[i - start] : 0;
  // The converted text belongs to the caller, so each call frees it.
  std::free(text);
}

TEST(FastPaths, Utf8DisplayMatchesTheHeapConversion) {
  switch_to_japanese_locale();
  reset_settings();
  settings.interpretation = UTF8;
  std::mt19937 rng(4);
  // Real text as well as noise, so that converted characters dominate.
  const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE abc \xEF\xBD\xB1\xCE\xB1";
  for (int round = 0; round < 20000; ++round) {
    const int n = 1 + static_cast<int>(rng() % 64);
    std::string line = rng() % 2 ? random_bytes(rng, static_cast<size_t>(n)) : std::string();
    while (static_cast<int>(line.size()) < n) line += text.substr(rng() % text.size());
    line.resize(static_cast<size_t>(n));
    // start may equal n, which leaves nothing to convert and a line made of marks alone.
    const int start = rng() % 4 == 0 ? static_cast<int>(rng() % (n + 1)) : 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    ByteCell cells[64] = {};
    unsigned char fast[128], plain[128];
    convert_line_for_display(bytes, start, n, cells, fast);
    reference_utf8_display(bytes, start, n, plain);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(std::string(reinterpret_cast<char*>(fast), n), std::string(reinterpret_cast<char*>(plain), n));
  }
  reset_settings();
}

}  // namespace

namespace {

// The JIS and EUC display as a walk over the line, a pair at a time.
void reference_pair_display(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                            unsigned char* out) {
  for (int k = 0; k < start; ++k) out[k] = settings.nonprint_mark;
  for (int k = start; k < n;) {
    // JIS pairs use bytes below 0x80, which look like single characters, so the cell positions
    // must tell them apart; in EUC the high bit is enough.
    const bool opens = settings.interpretation == JIS ? cell_position(cells[k]) != SINGLE : bytes[k] >= 0x80;
    if (!opens) {
      out[k] = bytes[k];
      k += 1;
      continue;
    }
    // A pair opening on the last byte is converted with a second byte of 0, and only the first
    // half of the result is stored. At n = 5 and k = 4, out[5] stays untouched.
    const unsigned second = k + 1 < n ? bytes[k + 1] : 0;
    const uint16_t pair = settings.interpretation == JIS ? jis_to_sjis(bytes[k], second)
                                                         : euc_to_sjis(bytes[k], second);
    out[k] = static_cast<unsigned char>(pair >> 8);
    if (k + 1 < n) out[k + 1] = static_cast<unsigned char>(pair & 0xFF);
    k += 2;
  }
}

TEST(FastPaths, PairDisplayMatchesAWalkOverTheLine) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    reset_settings();
    settings.interpretation = rng() % 2 ? JIS : EUC;
    const int n = 1 + static_cast<int>(rng() % 64);
    const std::string line = random_bytes(rng, static_cast<size_t>(n));
    const int start = rng() % 4 == 0 ? static_cast<int>(rng() % (n + 1)) : 0;
    ByteCell cells[64] = {};
    // About half the cells get position 0 (1/3 + 2/3 × 1/4), and the positions are drawn without
    // regard to the bytes, so pairs open at odd places too.
    for (int i = 0; i < n; ++i) cells[i] = make_cell(static_cast<CharPosition>(rng() % 3 == 0 ? 0u : rng() % 4), false);
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    unsigned char fast[128], plain[128];
    convert_line_for_display(bytes, start, n, cells, fast);
    reference_pair_display(bytes, start, n, cells, plain);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(std::string(reinterpret_cast<char*>(fast), n), std::string(reinterpret_cast<char*>(plain), n));
  }
  reset_settings();
}

}  // namespace
