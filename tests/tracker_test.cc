// The character boundary tracker, byte by byte from a fresh state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/settings.h"
#include "dump/tracker.h"
#include "support/run_tool.h"

namespace {

constexpr CharPosition S = SINGLE, L = LEAD, M = MIDDLE, T = LAST;

struct TrackCase {
  int32_t interpretation;
  const char* bytes;
  std::vector<CharPosition> positions;
  std::vector<int> results;  // empty when the case does not list them
  int final_pending;
};

std::vector<CharPosition> track(int32_t interpretation, const std::string& bytes,
                                std::vector<int>* results) {
  CharPosition position = SINGLE;
  std::vector<CharPosition> positions;
  for (unsigned char b : bytes) {
    results->push_back(track_char_byte(b, &position, interpretation));
    positions.push_back(position);
  }
  return positions;
}

TEST(Tracker, PositionsAndPendingPerInterpretation) {
  const TrackCase cases[] = {
      {SJIS, "41 82 A0 42", {S, L, T, T}, {0, 1, 0, 0}, 0},
      {SJIS, "41 E0 40 41", {S, S, S, S}, {0, 0, 0, 0}, 0},
      {SJIS, "82 0A", {L, T}, {}, 0},
      {EUC, "A4 A2 78 8E B1", {L, T, T, T, L}, {}, 1},
      {UTF8, "E3 81 82 C3 A9 41", {L, M, T, L, T, S}, {1, 2, 0, 1, 0, 0}, 0},
      {UTF8, "F0 9F 98 80 41", {L, M, T, L, M}, {}, 2},
      {UTF8, "80 41 42 43", {L, M, T, S}, {}, 0},
      {UCS2, "61 00 62 00", {L, T, L, T}, {}, 0},
      {ASCII, "82 A0 E3 81", {S, S, S, S}, {0, 0, 0, 0}, 0},
      {JIS, "1B 24 42 30 22 21 22 1B 28 42 41", {S, S, S, L, T, L, T, S, S, S, S}, {}, 0},
      {JIS, "1B 24 42 30 0A 0D 0A", {S, S, S, L, T, L, T}, {}, 0},
      {JIS, "1B 24 42 30 0F 41 1B 24 42 30 22 41",
       {S, S, S, L, S, S, S, S, S, T, L, T},
       {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0}, 0},
      {JIS, "1B 4B 41 28 1B 28 42", {S, S, S, S, S, S, S}, {}, 0},
      {JIS, "1B 24 28 44 30 21 1B 28 42", {S, S, S, S, S, S, S, S, S}, {}, 0},
  };
  for (const TrackCase& c : cases) {
    reset_char_tracker();
    std::vector<int> results;
    EXPECT_EQ(track(c.interpretation, hex_bytes(c.bytes), &results), c.positions) << c.bytes;
    if (!c.results.empty()) {
      EXPECT_EQ(results, c.results) << c.bytes;
    }
    EXPECT_EQ(char_tracker.pending, c.final_pending) << c.bytes;
  }
}

TEST(Tracker, FinalStatesOfTheEscapeMachineAndLengths) {
  std::vector<int> results;
  reset_char_tracker();
  track(JIS, hex_bytes("1B 24 42 30 22 21 22 1B 28 42 41"), &results);
  EXPECT_EQ(char_tracker.jis_state, JIS_SINGLE);

  // The 'B' of ESC ( B completes the ESC $ still waiting for '@' or 'B'.
  reset_char_tracker();
  track(JIS, hex_bytes("1B 24 28 44 30 21 1B 28 42"), &results);
  EXPECT_EQ(char_tracker.jis_state, JIS_DOUBLE);

  reset_char_tracker();
  track(UTF8, hex_bytes("F0 9F 98 80 41"), &results);
  EXPECT_EQ(char_tracker.expected_length, 3);

  reset_char_tracker();
  track(UCS2, hex_bytes("61 00 62 00"), &results);
  EXPECT_EQ(char_tracker.expected_length, 2);
}

TEST(Tracker, StateCarriesAcrossDumpsAndInterpretations) {
  std::vector<int> results;
  // An SJIS dump that ends with a lead byte: the next dump's first byte is its trail.
  reset_char_tracker();
  track(SJIS, hex_bytes("41 82"), &results);
  EXPECT_EQ(track(SJIS, hex_bytes("41"), &results), std::vector<CharPosition>{T});

  // A UTF-8 dump cut after E3 81, then SJIS: its first byte closes the character.
  reset_char_tracker();
  track(UTF8, hex_bytes("E3 81"), &results);
  EXPECT_EQ(track(SJIS, hex_bytes("41"), &results), std::vector<CharPosition>{T});
  EXPECT_EQ(char_tracker.expected_length, 1);

  // UCS-2 pairs by alternation: an odd dump shifts the next one by one.
  reset_char_tracker();
  track(UCS2, hex_bytes("61 00 62"), &results);
  EXPECT_EQ(track(UCS2, hex_bytes("00 63 00"), &results), (std::vector<CharPosition>{T, L, T}));
}

}  // namespace
