// The character boundary tracker. The examples run byte by byte from a
// fresh tracker against the byte rule (track_char_byte) and against the
// runs the dump loop calls (track_char_run); then the runs are held to the
// byte rule from any state, over random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "dump/tracker.h"
#include "support/code_path.h"
#include "support/random_bytes.h"
#include "support/run_tool.h"
#include "support/vector_levels.h"

namespace {

constexpr CharPosition S = SINGLE, L = LEAD, M = MIDDLE, T = LAST;

struct Tracked {
  std::vector<CharPosition> positions;
  std::vector<int> results;  // pending after each byte
};

RunPositions positions_by_byte_rule(const std::string& bytes, CharPosition* position,
                                    int32_t interpretation) {
  RunPositions masks = {0, 0, 0};
  for (size_t i = 0; i < bytes.size(); ++i) {
    track_char_byte(static_cast<unsigned char>(bytes[i]), position, interpretation);
    const uint64_t bit = uint64_t{1} << i;
    if (*position == LEAD) masks.lead |= bit;
    if (*position == MIDDLE) masks.middle |= bit;
    if (*position == LAST) masks.last |= bit;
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
  if (path == REFERENCE_CODE) {
    CharPosition position = SINGLE;
    for (unsigned char b : bytes) {
      tracked.results.push_back(track_char_byte(b, &position, interpretation));
      tracked.positions.push_back(position);
    }
    return tracked;
  }
  const CharTracker before = char_tracker;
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
  CharTracker end;           // pending, expected_length, jis_state
};

const TrackCase track_cases[] = {
    {"sjis_pair_between_letters", SJIS, "41 82 A0 42", {S, L, T, T}, {0, 1, 0, 0}, {0, 1, JIS_SINGLE}},
    {"sjis_high_lead_opens_a_pair", SJIS, "41 E0 40 41", {S, L, T, T}, {0, 1, 0, 0},
     {0, 1, JIS_SINGLE}},
    {"sjis_line_break_taken_as_trail", SJIS, "82 0A", {L, T}, {}, {0, 1, JIS_SINGLE}},
    // 0x81..0x9F and 0xE0..0xFC lead: 0x80, 0xA0, 0xDF and 0xFD just
    // outside; a byte after a pair keeps the LAST its trail left.
    {"sjis_lead_range_edges", SJIS, "80 81 41 A0 9F 41 DF E0 40 FC 40 FD",
     {S, L, T, T, L, T, T, L, T, L, T, T}, {0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0},
     {0, 1, JIS_SINGLE}},
    {"sjis_lead_cut_by_the_end", SJIS, "41 EA", {S, L}, {0, 1}, {1, 2, JIS_SINGLE}},
    // 8E and its katakana byte are one pair; the 78 between keeps LAST.
    {"euc_katakana_pair", EUC, "A4 A2 78 8E B1", {L, T, T, L, T}, {1, 0, 0, 1, 0},
     {0, 2, JIS_SINGLE}},
    {"euc_three_byte_character", EUC, "8F A2 AF 41 A4 A2", {L, M, T, T, L, T},
     {1, 2, 0, 0, 1, 0}, {0, 2, JIS_SINGLE}},
    {"euc_three_byte_character_cut_by_the_end", EUC, "41 8F A2", {S, L, M}, {0, 1, 2},
     {2, 3, JIS_SINGLE}},
    // Every byte from 0x80 leads, 0x7F not; an open pair takes any byte,
    // 0x8F too, as its last.
    {"euc_lead_range_edges", EUC, "7F 80 41 FF 0A A0 8F", {S, L, T, L, T, L, T},
     {0, 1, 0, 1, 0, 1, 0}, {0, 2, JIS_SINGLE}},
    {"utf8_three_two_and_one_byte", UTF8, "E3 81 82 C3 A9 41", {L, M, T, L, T, S},
     {1, 2, 0, 1, 0, 0}, {0, 1, JIS_SINGLE}},
    {"utf8_four_byte_lead_takes_three", UTF8, "F0 9F 98 80 41", {L, M, T, L, M}, {},
     {2, 3, JIS_SINGLE}},
    {"utf8_stray_continuation_opens_three", UTF8, "80 41 42 43", {L, M, T, S}, {},
     {0, 1, JIS_SINGLE}},
    // 0x7F is ASCII, 0xC0..0xDF take two bytes, 0xE0 on and 0xBF three.
    {"utf8_lead_range_edges", UTF8, "7F C0 80 DF BF E0 80 80 BF 41 41",
     {S, L, T, L, T, L, M, T, L, M, T}, {0, 1, 0, 1, 0, 1, 2, 0, 1, 2, 0}, {0, 3, JIS_SINGLE}},
    {"ucs2_alternation", UCS2, "61 00 62 00", {L, T, L, T}, {}, {0, 2, JIS_SINGLE}},
    {"ascii_changes_nothing", ASCII, "82 A0 E3 81", {S, S, S, S}, {0, 0, 0, 0},
     {0, 1, JIS_SINGLE}},
    {"jis_pairs_between_escapes", JIS, "1B 24 42 30 22 21 22 1B 28 42 41",
     {S, S, S, L, T, L, T, S, S, S, S}, {}, {0, 1, JIS_SINGLE}},
    {"jis_line_breaks_pair_in_two_byte_mode", JIS, "1B 24 42 30 0A 0D 0A", {S, S, S, L, T, L, T},
     {}, {0, 1, JIS_DOUBLE}},
    {"jis_shift_in_leaves_the_pair_open", JIS, "1B 24 42 30 0F 41 1B 24 42 30 22 41",
     {S, S, S, L, S, S, S, S, S, T, L, T}, {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0},
     {0, 1, JIS_DOUBLE}},
    {"jis_escape_waits_for_its_final_byte", JIS, "1B 4B 41 28 1B 28 42", {S, S, S, S, S, S, S}, {},
     {0, 1, JIS_SINGLE}},
    {"jis_paren_b_completes_a_waiting_dollar", JIS, "1B 24 28 44 30 21 1B 28 42",
     {S, S, S, S, S, S, S, S, S}, {}, {0, 1, JIS_DOUBLE}},
    // ESC ( H, I and J end two-byte mode and clear an open pair as B does.
    {"jis_every_designation_that_ends_two_byte_mode", JIS,
     "1B 24 42 30 1B 28 48 41 1B 24 42 30 1B 28 49 41 1B 24 42 30 1B 28 4A 41",
     {S, S, S, L, S, S, S, S, S, S, S, L, S, S, S, S, S, S, S, L, S, S, S, S},
     {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
     {0, 1, JIS_SINGLE}},
    // ESC $ @ enters two-byte mode; SO leaves it, with the pair still open.
    {"jis_dollar_at_then_shift_out", JIS, "1B 24 40 30 0E 31", {S, S, S, L, S, S},
     {0, 0, 0, 1, 1, 1}, {1, 1, JIS_SINGLE}},
    // Only an ESC begins an escape: SO and SI before '$' 'B' or '(' 'B'
    // leave two-byte mode, and those bytes are single ones after them.
    {"jis_shift_out_before_the_bytes_of_an_escape", JIS, "1B 24 42 30 21 0E 24 42 41",
     {S, S, S, L, T, S, S, S, S}, {0, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 1, JIS_SINGLE}},
    {"jis_shift_in_before_the_bytes_of_an_escape", JIS, "1B 24 42 30 0F 28 42 41",
     {S, S, S, L, S, S, S, S}, {0, 0, 0, 1, 1, 1, 1, 1}, {1, 1, JIS_SINGLE}},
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
};

const CarryCase carry_cases[] = {
    {"sjis_dump_ending_with_a_lead", SJIS, "41 82", SJIS, "41", {T}, 1},
    {"utf8_cut_then_sjis", UTF8, "E3 81", SJIS, "41", {T}, 1},
    {"euc_three_byte_character_into_the_next_dump", EUC, "8F", EUC, "A2 AF 41", {M, T, T}, 3},
    // EUC finishes a cut UTF-8 character by its length, as UTF-8 would.
    {"utf8_cut_then_euc", UTF8, "E3", EUC, "A4 A2 41", {M, T, T}, 3},
    {"ucs2_odd_dump_shifts_the_next", UCS2, "61 00 62", UCS2, "00 63 00", {T, L, T}, 2},
    {"jis_two_byte_mode_into_the_next_dump", JIS, "1B 24 42 30", JIS, "21 22", {T, L}, 1},
};

TEST_P(TrackerExamples, StateCarriesAcrossDumps) {
  for (const CarryCase& c : carry_cases) {
    SCOPED_TRACE(c.name);
    reset_char_tracker();
    track(GetParam(), c.first_interpretation, hex_bytes(c.first_bytes));
    EXPECT_EQ(track(GetParam(), c.next_interpretation, hex_bytes(c.next_bytes)).positions,
              c.next_positions);
    EXPECT_EQ(char_tracker.expected_length, c.expected_length);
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
    // Whole lines often: they have a way of their own.
    std::string bytes(rng() % 4 == 0 ? 64 : rng() % 65, '\0');
    for (char& b : bytes) b = static_cast<char>(telling_byte(rng));
    const CharTracker start = random_tracker(rng);
    const auto start_position = static_cast<CharPosition>(rng() % 4);

    char_tracker = start;
    CharPosition expected_position = start_position;
    const RunPositions expected = positions_by_byte_rule(bytes, &expected_position, interpretation);
    const CharTracker expected_tracker = char_tracker;

    // A whole line goes through track_char_line half the time.
    const bool as_line = bytes.size() == 64 && rng() % 2;
    char_tracker = start;
    CharPosition position = start_position;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const RunPositions run =
        as_line ? track_char_line(data, &position, interpretation)
                : track_char_run(data, static_cast<int>(bytes.size()), &position, interpretation);
    SCOPED_TRACE("round " + std::to_string(round) + " interpretation " +
                 std::to_string(interpretation) + " count " + std::to_string(bytes.size()) +
                 (as_line ? " as a line" : ""));
    ASSERT_EQ(run.lead, expected.lead);
    ASSERT_EQ(run.middle, expected.middle);
    ASSERT_EQ(run.last, expected.last);
    ASSERT_EQ(position, expected_position);
    ASSERT_EQ(char_tracker.pending, expected_tracker.pending);
    ASSERT_EQ(char_tracker.expected_length, expected_tracker.expected_length);
    ASSERT_EQ(char_tracker.jis_state, expected_tracker.jis_state);
  }
  reset_char_tracker();
}

}  // namespace
