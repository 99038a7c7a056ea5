// The character boundary tracker: where each byte stands within its
// character, from lead-byte ranges and byte counts only.
#ifndef MBPEEK_DUMP_TRACKER_H
#define MBPEEK_DUMP_TRACKER_H

#include <cstdint>

#include "common/char_position.h"

enum JisState : int32_t {
  JIS_SINGLE = 0,
  JIS_ESC = 1,
  JIS_ESC_DOLLAR = 10,
  JIS_DOUBLE = 11,
  JIS_ESC_PAREN = 20,
};

struct CharTracker {
  int32_t pending;          // bytes of the open character seen so far, 0..2
  int32_t expected_length;  // length of the current character
  int32_t jis_state;        // a JisState
};

// Process-wide and never reset by the tool itself: a character cut at
// the end of one dump is finished by the first bytes of the next one.
extern CharTracker char_tracker;

// Tests start from a fresh tracker.
void reset_char_tracker();

// The rule itself, a byte at a time: updates *position for the byte under
// the interpretation and answers the tracker's pending count after the
// update. The tool tracks whole runs instead (track_char_run); this is the
// reference that the runs are checked against.
int track_char_byte(unsigned char byte, CharPosition* position,
                    int32_t interpretation);

// The positions of a run of bytes, bit i for byte i; a byte in none of
// the masks is SINGLE.
struct RunPositions {
  uint64_t lead;
  uint64_t middle;
  uint64_t last;
};

// Tracks bytes[0..count-1], count at most 64, with the same result as count
// calls of track_char_byte: the tracker and *position end as those calls
// leave them, and the masks give each byte's position. This is what the
// dump loop runs.
RunPositions track_char_run(const unsigned char* bytes, int count, CharPosition* position,
                            int32_t interpretation);

// The same for a whole line of 64 bytes, the common case.
RunPositions track_char_line(const unsigned char* bytes, CharPosition* position,
                             int32_t interpretation);

#endif
