// The character boundary tracker. The examples run byte by byte from a
// fresh tracker against the byte rule (track_char_byte) and against the
// runs the dump loop calls (track_char_run); then the runs are held to the
// byte rule from any state, over random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "dump/tracker.h"
#include "support/code_path.h"
#include "support/framing_cases.h"
#include "support/random_bytes.h"
#include "support/run_tool.h"
#include "support/vector_levels.h"

namespace {

constexpr CharPosition S = SINGLE, L = LEAD, M = MIDDLE, T = LAST;

struct Tracked {
  std::vector<CharPosition> positions;
  std::vector<int> results;  // pending after each byte
};

// Whether a byte by itself is no character, as the encodings have it: a
// Shift_JIS lead byte; any byte from 0x80 in EUC and UTF-8.
bool is_none_alone(int32_t interpretation, unsigned char b) {
  if (interpretation == SJIS) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return (interpretation == EUC || interpretation == UTF8) && b >= 0x80;
}

// The positions of a run by the byte rule, the bytes of every character
// that a later byte ended unfinished made SINGLE, as a run's masks: which
// of the SINGLE bytes are no character, and how many bytes before the run
// a character had that the run ended. Those of a JIS pair are its lead,
// the latest LEAD before the escape that ended it, or before the run.
RunPositions positions_by_byte_rule(const std::string& bytes, CharPosition* position,
                                    int32_t interpretation) {
  std::vector<CharPosition> positions;
  std::vector<bool> ended(bytes.size());
  int dropped_before = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    int dropped = 0;
    track_char_byte(static_cast<unsigned char>(bytes[i]), position, interpretation, &dropped);
    if (dropped > 0 && interpretation == JIS) {
      // The pair's lead alone; the escape's bytes come after it.
      int lead = static_cast<int>(i) - 1;
      while (lead >= 0 && positions[lead] != LEAD) --lead;
      if (lead >= 0) {
        positions[lead] = SINGLE;
        ended[lead] = true;
      } else {
        dropped_before = dropped;
      }
    }
    for (int d = 1; d <= dropped && interpretation != JIS; ++d) {
      if (static_cast<int>(i) - d >= 0) {
        positions[i - d] = SINGLE;
        ended[i - d] = true;
      } else {
        dropped_before = dropped - static_cast<int>(i);
      }
    }
    positions.push_back(*position);
  }
  RunPositions masks = {};
  masks.dropped = dropped_before;
  for (size_t i = 0; i < positions.size(); ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (positions[i] == LEAD) masks.lead |= bit;
    if (positions[i] == MIDDLE) masks.middle |= bit;
    if (positions[i] == LAST) masks.last |= bit;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (ended[i] || (positions[i] == SINGLE && is_none_alone(interpretation, byte)))
      masks.none |= bit;
  }
  return masks;
}

CharPosition position_in(const RunPositions& masks, size_t i) {
  const uint64_t bit = uint64_t{1} << i;
  return (masks.lead & bit) ? LEAD : (masks.middle & bit) ? MIDDLE : (masks.last & bit) ? LAST : SINGLE;
}

// Tracks one dump's bytes (at most 64) from the tracker as it stands, with
// a position that starts at SINGLE as a dump's does. The tool's code gives
// the positions and the final tracker in one run, and the result after
// each byte as the pending count after the run of the bytes up to it.
Tracked track(CodePath path, int32_t interpretation, const std::string& bytes) {
  Tracked tracked;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int count = static_cast<int>(bytes.size());
  const CharTracker before = char_tracker;
  if (path == REFERENCE_CODE) {
    CharPosition position = SINGLE;
    for (unsigned char b : bytes)
      tracked.results.push_back(track_char_byte(b, &position, interpretation));
    char_tracker = before;
    position = SINGLE;
    const RunPositions masks = positions_by_byte_rule(bytes, &position, interpretation);
    for (int i = 0; i < count; ++i)
      tracked.positions.push_back(position_in(masks, static_cast<size_t>(i)));
    return tracked;
  }
  for (int i = 1; i <= count; ++i) {
    char_tracker = before;
    CharPosition position = SINGLE;
    track_char_run(data, i, &position, interpretation);
    tracked.results.push_back(char_tracker.pending);
  }
  char_tracker = before;
  CharPosition position = SINGLE;
  const RunPositions masks = track_char_run(data, count, &position, interpretation);
  for (int i = 0; i < count; ++i) tracked.positions.push_back(position_in(masks, static_cast<size_t>(i)));
  EXPECT_EQ(position, count > 0 ? tracked.positions.back() : SINGLE) << "the position handed on";
  return tracked;
}

class TrackerExamples : public AgainstCodePaths {
 protected:
  void SetUp() override { reset_char_tracker(); }
  void TearDown() override { reset_char_tracker(); }
};

MBPEEK_AGAINST_EVERY_CODE_PATH(TrackerExamples);

struct TrackCase {
  const char* name;
  int32_t interpretation;
  const char* bytes;
  std::vector<CharPosition> positions;
  std::vector<int> results;  // empty where only the positions are listed
  // pending, expected_length, jis_state, lead_byte: in Shift_JIS, EUC and
  // UTF-8 the length and the lead byte are those of the open character,
  // 1 and 0 while none is open.
  CharTracker end;
};

// A character of Shift_JIS, EUC or UTF-8 is a well-formed sequence; a byte
// that does not continue the open character ends it, its bytes so far
// become SINGLE, and the byte is taken afresh. A byte by itself is SINGLE,
// after a character too.
const TrackCase track_cases[] = {
    {"sjis_pair_between_letters", SJIS, "41 82 A0 42", {S, L, T, S}, {0, 1, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    {"sjis_high_lead_opens_a_pair", SJIS, "41 E0 40 41", {S, L, T, S}, {0, 1, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    // A line break is no trail byte: the lead before it is no character.
    {"sjis_line_break_after_a_lead", SJIS, "82 0A", {S, S}, {1, 0}, {0, 1, JIS_SINGLE, 0}},
    // The issue's 82 31: the 1 stands by itself.
    {"sjis_digit_after_a_lead", SJIS, "82 31", {S, S}, {1, 0}, {0, 1, JIS_SINGLE, 0}},
    // 0x81..0x9F and 0xE0..0xFC lead: 0x80, 0xA0, 0xDF and 0xFD just
    // outside.
    {"sjis_lead_range_edges", SJIS, "80 81 41 A0 9F 41 DF E0 40 FC 40 FD",
     {S, L, T, S, L, T, S, L, T, L, T, S}, {0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    // 0x40..0x7E and 0x80..0xFC trail: 0x3F, 0x7F and 0xFD are none.
    {"sjis_trail_range_edges", SJIS, "81 3F 81 40 81 7E 81 7F 81 80 81 FC 81 FD",
     {S, S, L, T, L, T, S, S, L, T, L, T, S, S}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
     {0, 1, JIS_SINGLE, 0}},
    // A lead byte is a trail byte too: the pairs go from the first.
    {"sjis_leads_in_a_row", SJIS, "82 82 82 41", {L, T, L, T}, {1, 0, 1, 0},
     {0, 1, JIS_SINGLE, 0}},
    {"sjis_lead_cut_by_the_end", SJIS, "41 EA", {S, L}, {0, 1}, {1, 2, JIS_SINGLE, 0xEA}},
    // 8E and its katakana byte are one pair; the 78 between is a byte by
    // itself.
    {"euc_katakana_pair", EUC, "A4 A2 78 8E B1", {L, T, S, L, T}, {1, 0, 0, 1, 0},
     {0, 1, JIS_SINGLE, 0}},
    {"euc_three_byte_character", EUC, "8F A2 AF 41 A4 A2", {L, M, T, S, L, T},
     {1, 2, 0, 0, 1, 0}, {0, 1, JIS_SINGLE, 0}},
    {"euc_three_byte_character_cut_by_the_end", EUC, "41 8F A2", {S, L, M}, {0, 1, 2},
     {2, 3, JIS_SINGLE, 0x8F}},
    // A1..FE pair with A1..FE; 7F, 80, A0 and FF lead nothing, and A4
    // before 41 is no character.
    {"euc_pair_byte_edges", EUC, "7F 80 A0 FF A1 FE FE A1 A4 41", {S, S, S, S, L, T, L, T, S, S},
     {0, 0, 0, 0, 1, 0, 1, 0, 1, 0}, {0, 1, JIS_SINGLE, 0}},
    // The issue's A4 A2 A4 41 A4 A4: the A stands by itself.
    {"euc_letter_after_a_lead", EUC, "A4 A2 A4 41 A4 A4", {L, T, S, S, L, T},
     {1, 0, 1, 0, 1, 0}, {0, 1, JIS_SINGLE, 0}},
    // 8E takes A1..DF only; a byte it does not take is taken afresh: E0
    // opens a pair, which 8E ends, and 41 ends that 8E.
    {"euc_katakana_edges", EUC, "8E A1 8E DF 8E A0 8E E0 8E 41",
     {L, T, L, T, S, S, S, S, S, S}, {1, 0, 1, 0, 1, 0, 1, 1, 1, 0}, {0, 1, JIS_SINGLE, 0}},
    // 8F and one pair byte are no character before 41, or before 8E, which
    // opens a pair of its own.
    {"euc_three_byte_character_ended", EUC, "8F A2 41 8F A2 8E B1", {S, S, S, S, S, L, T},
     {1, 2, 0, 1, 2, 1, 0}, {0, 1, JIS_SINGLE, 0}},
    {"utf8_three_two_and_one_byte", UTF8, "E3 81 82 C3 A9 41", {L, M, T, L, T, S},
     {1, 2, 0, 1, 0, 0}, {0, 1, JIS_SINGLE, 0}},
    // Four bytes make one character, LEAD MIDDLE MIDDLE LAST.
    {"utf8_four_byte_character", UTF8, "F0 9F 98 80 41", {L, M, M, T, S}, {1, 2, 3, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    // A stray continuation byte opens nothing.
    {"utf8_stray_continuation_byte", UTF8, "80 41 42 43", {S, S, S, S}, {0, 0, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    // The issue's A E3 81 B あ 😀 い: E3 81 is no character, and い
    // follows the emoji.
    {"utf8_cut_sequence_between_characters", UTF8, "41 E3 81 42 E3 81 82 F0 9F 98 80 E3 81 84",
     {S, S, S, S, L, M, T, L, M, M, T, L, M, T}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 0},
     {0, 1, JIS_SINGLE, 0}},
    // 7F is ASCII; C0 and C1 lead nothing; C2..DF take one byte; E0 takes
    // A0..BF first, so E0 80 is none.
    {"utf8_lead_range_edges", UTF8, "7F C0 80 C1 BF C2 80 DF BF E0 80 80 BF 41 41",
     {S, S, S, S, S, L, T, L, T, S, S, S, S, S, S}, {0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    // ED takes 80..9F first, F0 90..BF, F4 80..8F; F5 leads nothing.
    {"utf8_narrowed_second_bytes", UTF8,
     "E0 A0 80 ED 9F BF ED A0 80 F0 90 80 80 F0 8F F4 8F BF BF F4 90 F5 80",
     {L, M, T, L, M, T, S, S, S, L, M, M, T, S, S, L, M, M, T, S, S, S, S},
     {1, 2, 0, 1, 2, 0, 1, 0, 0, 1, 2, 3, 0, 1, 0, 1, 2, 3, 0, 1, 0, 0, 0}, {0, 1, JIS_SINGLE, 0}},
    {"utf8_four_byte_character_cut_by_the_end", UTF8, "41 F0 9F 98", {S, L, M, M}, {0, 1, 2, 3},
     {3, 4, JIS_SINGLE, 0xF0}},
    // A lead ends the character open before it and opens its own.
    {"utf8_lead_after_a_lead", UTF8, "E3 E3 81 82", {S, L, M, T}, {1, 1, 2, 0},
     {0, 1, JIS_SINGLE, 0}},
    {"ucs2_alternation", UCS2, "61 00 62 00", {L, T, L, T}, {}, {0, 2, JIS_SINGLE, 0}},
    {"ascii_changes_nothing", ASCII, "82 A0 E3 81", {S, S, S, S}, {0, 0, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    {"jis_pairs_between_escapes", JIS, "1B 24 42 30 22 21 22 1B 28 42 41",
     {S, S, S, L, T, L, T, S, S, S, S}, {}, {0, 1, JIS_SINGLE, 0}},
    {"jis_line_breaks_pair_in_two_byte_mode", JIS, "1B 24 42 30 0A 0D 0A", {S, S, S, L, T, L, T},
     {}, {0, 1, JIS_DOUBLE, 0}},
    {"jis_shift_in_leaves_the_pair_open", JIS, "1B 24 42 30 0F 41 1B 24 42 30 22 41",
     {S, S, S, L, S, S, S, S, S, T, L, T}, {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0},
     {0, 1, JIS_DOUBLE, 0}},
    {"jis_escape_waits_for_its_final_byte", JIS, "1B 4B 41 28 1B 28 42", {S, S, S, S, S, S, S}, {},
     {0, 1, JIS_SINGLE, 0}},
    {"jis_paren_b_completes_a_waiting_dollar", JIS, "1B 24 28 44 30 21 1B 28 42",
     {S, S, S, S, S, S, S, S, S}, {}, {0, 1, JIS_DOUBLE, 0}},
    // ESC ( H, I and J end two-byte mode and drop an open pair as B does:
    // its lead is SINGLE.
    {"jis_every_designation_that_ends_two_byte_mode", JIS,
     "1B 24 42 30 1B 28 48 41 1B 24 42 30 1B 28 49 41 1B 24 42 30 1B 28 4A 41",
     {S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S},
     {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
     {0, 1, JIS_SINGLE, 0}},
    // ESC $ @ enters two-byte mode; SO leaves it, with the pair still open.
    {"jis_dollar_at_then_shift_out", JIS, "1B 24 40 30 0E 31", {S, S, S, L, S, S},
     {0, 0, 0, 1, 1, 1}, {1, 1, JIS_SINGLE, 0x30}},
    // Only an ESC begins an escape: SO and SI before '$' 'B' or '(' 'B'
    // leave two-byte mode, and those bytes are single ones after them.
    {"jis_shift_out_before_the_bytes_of_an_escape", JIS, "1B 24 42 30 21 0E 24 42 41",
     {S, S, S, L, T, S, S, S, S}, {0, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 1, JIS_SINGLE, 0}},
    {"jis_shift_in_before_the_bytes_of_an_escape", JIS, "1B 24 42 30 0F 28 42 41",
     {S, S, S, L, S, S, S, S}, {0, 0, 0, 1, 1, 1, 1, 1}, {1, 1, JIS_SINGLE, 0x30}},
    // An escape out of two-byte mode drops the pair that it finds open,
    // right after its lead or after SI and single bytes: the lead is SINGLE.
    {"jis_escape_out_drops_the_pair_after_its_lead", JIS, "1B 24 42 30 21 30 1B 28 42 41",
     {S, S, S, L, T, S, S, S, S, S}, {0, 0, 0, 1, 0, 1, 1, 1, 0, 0}, {0, 1, JIS_SINGLE, 0}},
    {"jis_escape_out_drops_the_pair_after_shift_in", JIS, "1B 24 42 30 0F 41 1B 28 4A 42",
     {S, S, S, S, S, S, S, S, S, S}, {0, 0, 0, 1, 1, 1, 1, 1, 0, 0}, {0, 1, JIS_SINGLE, 0}},
};

TEST_P(TrackerExamples, PositionsResultsAndFinalState) {
  for (const TrackCase& c : track_cases) {
    SCOPED_TRACE(c.name);
    reset_char_tracker();
    const Tracked tracked = track(GetParam(), c.interpretation, hex_bytes(c.bytes));
    EXPECT_EQ(tracked.positions, c.positions);
    if (!c.results.empty()) {
      EXPECT_EQ(tracked.results, c.results);
    }
    EXPECT_EQ(char_tracker.pending, c.end.pending);
    EXPECT_EQ(char_tracker.expected_length, c.end.expected_length);
    EXPECT_EQ(char_tracker.jis_state, c.end.jis_state);
    EXPECT_EQ(char_tracker.lead_byte, c.end.lead_byte);
  }
}

// The hand-worked framings of support/framing_cases.h.
TEST_P(TrackerExamples, WellFormedFramings) {
  for (const FramingCase& c : framing_cases) {
    SCOPED_TRACE(c.name);
    reset_char_tracker();
    std::vector<CharPosition> positions;
    for (const char* p = c.positions; *p; ++p)
      positions.push_back(*p == 'L' ? L : *p == 'M' ? M : *p == 'T' ? T : S);
    EXPECT_EQ(track(GetParam(), c.interpretation, hex_bytes(c.bytes)).positions, positions);
  }
}

// The tracker is never reset: one dump hands its state to the next,
// whatever the next one's interpretation.
struct CarryCase {
  const char* name;
  int32_t first_interpretation;
  const char* first_bytes;
  int32_t next_interpretation;
  const char* next_bytes;
  std::vector<CharPosition> next_positions;
  int32_t expected_length;  // after the next dump
  int32_t pending = 0;      // after the next dump, with the lead byte of what is open
  int32_t lead_byte = 0;
};

const CarryCase carry_cases[] = {
    {"sjis_dump_ending_with_a_lead", SJIS, "41 82", SJIS, "41", {T}, 1},
    // A byte that is no trail ends the pair: the lead in the dump before
    // is no character, and the byte stands by itself.
    {"sjis_lead_then_a_line_break_in_the_next_dump", SJIS, "41 82", SJIS, "0A 41", {S, S}, 1},
    // Shift_JIS reads the open E3 as a lead of two bytes, both of which
    // have come: nothing continues it, and 41 stands by itself.
    {"utf8_cut_then_sjis", UTF8, "E3 81", SJIS, "41", {S}, 1},
    {"euc_three_byte_character_into_the_next_dump", EUC, "8F", EUC, "A2 AF 41", {M, T, S}, 1},
    // EUC reads the open E3 as the lead of a pair, which A4 finishes; A2
    // then opens one that 41 ends.
    {"utf8_cut_then_euc", UTF8, "E3", EUC, "A4 A2 41", {T, S, S}, 1},
    {"utf8_four_byte_character_into_the_next_dump", UTF8, "F0 9F", UTF8, "98 80 41", {M, T, S}, 1},
    {"utf8_cut_and_ended_in_the_next_dump", UTF8, "41 E3 81", UTF8, "41 C3 A9", {S, L, T}, 1},
    // A dump of bytes that all continue the open character leaves it open.
    {"utf8_four_byte_character_through_a_dump", UTF8, "41 F0", UTF8, "9F 98", {M, M}, 4, 3, 0xF0},
    {"euc_three_byte_character_through_a_dump", EUC, "8F", EUC, "A2", {M}, 3, 2, 0x8F},
    {"ucs2_odd_dump_shifts_the_next", UCS2, "61 00 62", UCS2, "00 63 00", {T, L, T}, 2},
    {"jis_two_byte_mode_into_the_next_dump", JIS, "1B 24 42 30", JIS, "21 22", {T, L}, 1, 1, 0x22},
    {"jis_pair_open_into_the_next_dump_dropped_there", JIS, "1B 24 42 30", JIS, "1B 28 42 41",
     {S, S, S, S}, 1},
};

TEST_P(TrackerExamples, StateCarriesAcrossDumps) {
  for (const CarryCase& c : carry_cases) {
    SCOPED_TRACE(c.name);
    reset_char_tracker();
    track(GetParam(), c.first_interpretation, hex_bytes(c.first_bytes));
    EXPECT_EQ(track(GetParam(), c.next_interpretation, hex_bytes(c.next_bytes)).positions,
              c.next_positions);
    EXPECT_EQ(char_tracker.expected_length, c.expected_length);
    EXPECT_EQ(char_tracker.pending, c.pending);
    EXPECT_EQ(char_tracker.lead_byte, c.lead_byte);
  }
}

// A JIS pair that an escape out of two-byte mode drops: its lead, in the
// run, is no character and no lead; before the run, the run says so by
// `dropped`, the one byte of it that had come. The bytes before the run
// are tracked first, from a fresh tracker; the masks are written byte 0
// first. The run goes through the byte rule, a run at a time, and as a
// line of 64 by itself and with its classes.
struct DropCase {
  const char* name;
  std::string before;
  std::string bytes;
  std::string leads;
  std::string none;
  int dropped;
};

uint64_t mask_of_digits(const std::string& digits) {
  uint64_t mask = 0;
  for (size_t i = 0; i < digits.size(); ++i)
    if (digits[i] == '1') mask |= uint64_t{1} << i;
  return mask;
}

const std::string pairs_then_a_lead = hex_bytes("1B 24 42 30 21 30 21 30 21 30 21 30 21 30 21 30");

const DropCase drop_cases[] = {
    {"lead_mid_run", "", hex_bytes("1B 24 42 30 21 30 1B 28 42 41"), "0001000000", "0000010000", 0},
    {"lead_then_shift_in_and_a_letter", "", hex_bytes("1B 24 42 30 0F 41 1B 28 4A 42"),
     "0000000000", "0001000000", 0},
    // The lead at a line's column 15, the escape after it, letters to the
    // line's end.
    {"lead_at_a_group_end_of_a_line", "", pairs_then_a_lead + "\x1B(B" + std::string(45, 'a'),
     "0001010101010100" + std::string(48, '0'), "0000000000000001" + std::string(48, '0'), 0},
    {"lead_before_the_run", "1B 24 42 30", hex_bytes("1B 28 42 41"), "0000", "0000", 1},
    {"lead_and_shift_out_before_the_run", "1B 24 42 30 0E 41", hex_bytes("1B 28 42 41"), "0000",
     "0000", 1},
    {"lead_and_the_escape_cut_before_the_run", "1B 24 42 30 1B 28", hex_bytes("42 41"), "00", "00",
     1},
    {"lead_at_the_end_of_a_line_before", "1B 24 42 30",
     hex_bytes("1B 28 42") + std::string(61, 'a'), "", "", 1},
    // An escape into two-byte mode drops nothing: the pair goes on.
    {"escape_into_two_byte_mode_keeps_the_pair", "1B 24 42 30", hex_bytes("1B 24 42 21 1B 28 42"),
     "0000000", "0000000", 0},
};

TEST_P(TrackerExamples, JisPairsDroppedByAnEscape) {
  for (const DropCase& c : drop_cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const int count = static_cast<int>(c.bytes.size());
    const int ways = GetParam() == REFERENCE_CODE ? 1 : count == 64 ? 3 : 1;
    for (int way = 0; way < ways; ++way) {
      SCOPED_TRACE("way " + std::to_string(way));
      reset_char_tracker();
      CharPosition position = SINGLE;
      for (unsigned char b : hex_bytes(c.before)) track_char_byte(b, &position, JIS);
      RunPositions run;
      if (GetParam() == REFERENCE_CODE) {
        run = positions_by_byte_rule(c.bytes, &position, JIS);
      } else if (way == 0) {
        run = track_char_run(data, count, &position, JIS);
      } else if (way == 1) {
        run = track_char_line(data, &position, JIS);
      } else {
        LineClasses classes;
        classify_lines(data, 1, JIS, &classes);
        run = track_classified_line(data, classes, 0, &position, JIS);
      }
      EXPECT_EQ(run.lead, mask_of_digits(c.leads));
      EXPECT_EQ(run.none, mask_of_digits(c.none));
      EXPECT_EQ(run.dropped, c.dropped);
      // Each run ends with no pair open.
      EXPECT_EQ(char_tracker.pending, 0);
    }
  }
}

// --- Runs against the byte rule, from any state ----------------------------

const int32_t interpretations[] = {ASCII, SJIS, JIS, EUC, UTF8, UCS2};

class TrackerRuns : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(TrackerRuns);

TEST_P(TrackerRuns, MatchTheByteRuleFromAnyState) {
  std::mt19937 rng(1);
  for (int round = 0; round < 20000; ++round) {
    const int32_t interpretation = interpretations[rng() % 6];
    // Whole lines often, which have a way of their own, and runs of a few
    // bytes, which a character open before them may take up.
    const int kind = static_cast<int>(rng() % 4);
    std::string bytes(kind == 0 ? 64 : kind == 1 ? rng() % 5 : rng() % 65, '\0');
    for (char& b : bytes) b = static_cast<char>(telling_byte(rng));
    // Any state half the time; otherwise the state that a few bytes of
    // the interpretation leave, as a dump before this one would, often
    // with a lead byte last.
    static const unsigned char leads[] = {0x82, 0xE0, 0xFC, 0xA4, 0xFE, 0x8E, 0x8F,
                                          0xC3, 0xE3, 0xED, 0xF0, 0xF4};
    CharTracker start = random_tracker(rng);
    if (rng() % 2) {
      char_tracker = start;
      CharPosition ignored = SINGLE;
      for (int i = static_cast<int>(rng() % 8); i > 0; --i)
        track_char_byte(telling_byte(rng), &ignored, interpretation);
      if (rng() % 2) track_char_byte(leads[rng() % sizeof leads], &ignored, interpretation);
      start = char_tracker;
    }
    const auto start_position = static_cast<CharPosition>(rng() % 4);

    char_tracker = start;
    CharPosition expected_position = start_position;
    const RunPositions expected = positions_by_byte_rule(bytes, &expected_position, interpretation);
    const CharTracker expected_tracker = char_tracker;

    // A whole line goes through track_char_line, and through its classes
    // (classes_lines), half the time.
    const bool as_line = bytes.size() == 64 && rng() % 2;
    char_tracker = start;
    CharPosition position = start_position;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    RunPositions run;
    if (!as_line) {
      run = track_char_run(data, static_cast<int>(bytes.size()), &position, interpretation);
    } else if (classes_lines(interpretation) && rng() % 2) {
      LineClasses classes;
      classify_lines(data, 1, interpretation, &classes);
      run = track_classified_line(data, classes, 0, &position, interpretation);
    } else {
      run = track_char_line(data, &position, interpretation);
    }
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(interpretation) + " count " + std::to_string(bytes.size()) +
                 (as_line ? " as a line" : ""));
    ASSERT_EQ(run.lead, expected.lead);
    ASSERT_EQ(run.middle, expected.middle);
    ASSERT_EQ(run.last, expected.last);
    ASSERT_EQ(run.none, expected.none);
    ASSERT_EQ(run.dropped, expected.dropped);
    ASSERT_EQ(position, expected_position);
    ASSERT_EQ(char_tracker.pending, expected_tracker.pending);
    ASSERT_EQ(char_tracker.expected_length, expected_tracker.expected_length);
    ASSERT_EQ(char_tracker.jis_state, expected_tracker.jis_state);
    ASSERT_EQ(char_tracker.lead_byte, expected_tracker.lead_byte);
  }
  reset_char_tracker();
}

// JIS as text has it, which random bytes almost never are: escapes into
// and out of two-byte mode (each final byte the machine takes), pairs and
// single bytes among them, so that stretches of two-byte mode end on an
// open pair, escapes follow one another, and SO and SI come now and then.
// The stream goes in runs of any length, lines of 64 most of all, from any
// state, each held to the byte rule.
std::string jis_text(std::mt19937& rng, size_t size) {
  // The last ones miss an escape of text by a byte.
  static const char* const escapes[] = {"\x1b$B", "\x1b$@", "\x1b(B", "\x1b(J", "\x1b(H",
                                        "\x1b(I", "\x1b$A", "\x1b(K", "\x1b)B", "\x1b\x1b"};
  std::string text;
  while (text.size() < size) {
    const unsigned kind = rng() % 16;
    if (kind < 4) {
      text += escapes[rng() % 8 ? rng() % 6 : 6 + rng() % 4];
    } else if (kind < 11) {
      for (unsigned n = rng() % 12; n > 0; --n) text += static_cast<char>(0x21 + rng() % 0x5E);
    } else if (kind < 14) {
      text += "Ab c\n"[rng() % 5];
    } else if (kind == 14) {
      text += static_cast<char>(0x0E + rng() % 2);
    } else {
      text += static_cast<char>(rng());
    }
  }
  text.resize(size);
  return text;
}

TEST_P(TrackerRuns, JisTextMatchesTheByteRule) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = jis_text(rng, 64 * (1 + rng() % 6));
    const CharTracker start = rng() % 2 ? random_tracker(rng) : CharTracker{0, 1, JIS_SINGLE, 0};
    CharTracker expected_tracker = start, tracker = start;
    CharPosition expected_position = SINGLE, position = SINGLE;
    for (size_t at = 0; at < text.size();) {
      const size_t left = text.size() - at;
      const size_t count = std::min<size_t>(left, rng() % 4 ? 64 : 1 + rng() % 64);
      const std::string run = text.substr(at, count);
      char_tracker = expected_tracker;
      const RunPositions expected = positions_by_byte_rule(run, &expected_position, JIS);
      expected_tracker = char_tracker;
      char_tracker = tracker;
      // A line goes by itself or with its classes, as the dump loop has it.
      const auto* data = reinterpret_cast<const unsigned char*>(run.data());
      RunPositions got;
      if (count < 64) {
        got = track_char_run(data, static_cast<int>(count), &position, JIS);
      } else if (rng() % 2) {
        got = track_char_line(data, &position, JIS);
      } else {
        LineClasses classes;
        classify_lines(data, 1, JIS, &classes);
        got = track_classified_line(data, classes, 0, &position, JIS);
      }
      tracker = char_tracker;
      SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(at));
      ASSERT_EQ(got.lead, expected.lead);
      ASSERT_EQ(got.last, expected.last);
      ASSERT_EQ(got.middle, 0u);
      ASSERT_EQ(got.none, expected.none);
      ASSERT_EQ(got.dropped, expected.dropped);
      ASSERT_EQ(position, expected_position);
      ASSERT_EQ(tracker.pending, expected_tracker.pending);
      ASSERT_EQ(tracker.jis_state, expected_tracker.jis_state);
      ASSERT_EQ(tracker.lead_byte, expected_tracker.lead_byte);
      ASSERT_EQ(tracker.expected_length, expected_tracker.expected_length);
      at += count;
    }
  }
  reset_char_tracker();
}

// Lines classed together, as the dump loop classes the lines it shows
// anew, each tracked in turn: each gives what it gives as a line by
// itself.
TEST_P(TrackerRuns, ClassifiedLinesMatchTheByteRule) {
  std::mt19937 rng(5);
  const int32_t classed[] = {SJIS, EUC, UTF8, JIS};
  for (int round = 0; round < 1000; ++round) {
    const int32_t interpretation = classed[rng() % 4];
    const size_t count = 1 + rng() % most_classified_lines;
    std::string bytes(64 * count, '\0');
    for (char& b : bytes) b = static_cast<char>(telling_byte(rng));
    const CharTracker start = random_tracker(rng);

    char_tracker = start;
    CharPosition expected_position = SINGLE;
    std::vector<RunPositions> expected;
    for (size_t l = 0; l < count; ++l)
      expected.push_back(positions_by_byte_rule(bytes.substr(64 * l, 64), &expected_position,
                                                interpretation));
    const CharTracker expected_tracker = char_tracker;

    char_tracker = start;
    CharPosition position = SINGLE;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    LineClasses classes;
    classify_lines(data, count, interpretation, &classes);
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(interpretation) + " lines " + std::to_string(count));
    for (size_t l = 0; l < count; ++l) {
      const RunPositions run =
          track_classified_line(data + 64 * l, classes, l, &position, interpretation);
      SCOPED_TRACE("line " + std::to_string(l));
      ASSERT_EQ(run.lead, expected[l].lead);
      ASSERT_EQ(run.middle, expected[l].middle);
      ASSERT_EQ(run.last, expected[l].last);
      ASSERT_EQ(run.none, expected[l].none);
      ASSERT_EQ(run.dropped, expected[l].dropped);
    }
    ASSERT_EQ(position, expected_position);
    ASSERT_EQ(char_tracker.pending, expected_tracker.pending);
    ASSERT_EQ(char_tracker.expected_length, expected_tracker.expected_length);
    ASSERT_EQ(char_tracker.lead_byte, expected_tracker.lead_byte);
  }
  reset_char_tracker();
}

}  // namespace
