// The character boundary tracker: where each byte stands within its
// character. Shift_JIS, EUC and UTF-8 by their well-formed characters, JIS
// by its escape machine, UCS-2 by pairs.
#ifndef MBPEEK_DUMP_TRACKER_H
#define MBPEEK_DUMP_TRACKER_H

#include <cstddef>
#include <cstdint>

#include "common/bits.h"
#include "common/char_position.h"
#include "common/settings.h"

enum JisState : int32_t {
  JIS_SINGLE = 0,
  JIS_ESC = 1,
  JIS_ESC_DOLLAR = 10,
  JIS_DOUBLE = 11,
  JIS_ESC_PAREN = 20,
};

struct CharTracker {
  int32_t pending;          // bytes of the open character seen so far, 0..3
  int32_t expected_length;  // length of the open character; 1 while none is open
                            // (UCS-2: always 2)
  int32_t jis_state;        // a JisState
  int32_t lead_byte;        // the open character's first byte; 0 while none is open
};

// Process-wide and never reset by the tool itself: a character cut at
// the end of one dump is finished by the first bytes of the next one.
extern CharTracker char_tracker;

// Tests start from a fresh tracker.
void reset_char_tracker();

// Whether the interpretation frames well-formed characters (Shift_JIS,
// EUC, UTF-8), whose bytes are cut where a dump begins or ends inside one.
constexpr bool cuts_at_dump_edges(int32_t interpretation) {
  return interpretation == SJIS || interpretation == EUC || interpretation == UTF8;
}

// The rule itself, a byte at a time: updates *position for the byte under
// the interpretation and answers the tracker's pending count after the
// update. Where the byte ends a character of Shift_JIS, EUC or UTF-8 that
// it does not continue, or is the final byte of a JIS escape out of
// two-byte mode that finds a pair open, the bytes of that character so far
// are no character: *dropped, when given, says how many they are (0
// otherwise), and the caller makes them SINGLE. They begin at the latest
// LEAD before this byte (before the bytes the caller has, where none of
// those is one). Those of Shift_JIS, EUC and UTF-8 run up to this byte;
// the JIS pair has only its lead, and the escape's bytes after it are
// SINGLE already. The tool tracks whole runs instead (track_char_run);
// this is the reference that the runs are checked against.
int track_char_byte(unsigned char byte, CharPosition* position, int32_t interpretation,
                    int* dropped = nullptr);

// The positions of a run of bytes, bit i for byte i; a byte in none of
// the masks is SINGLE. Of those, the bytes in `none` are no character
// (Shift_JIS, EUC, UTF-8: common/byte_classes.h; the lead of a JIS pair
// that an escape in the run ended). `dropped` counts the bytes before the
// run of a character open before it that the run ended unfinished: they
// are no character either, from the latest LEAD before the run on.
struct RunPositions : PositionMasks {
  uint64_t none;
  int dropped;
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

// Whole lines of Shift_JIS, EUC, UTF-8 and JIS (classes_lines) in two steps,
// so that the vector code that classes their bytes runs once for many
// lines: classify_lines for count lines one after the other, at most
// most_classified_lines, then track_classified_line for each of them in
// order, which gives what track_char_line gives. The classes are the
// tracker's own: Shift_JIS's leads and trails in first and second, EUC's
// ranges in spans, UTF-8's ranges in spans and its second bytes that fit
// in first, JIS's four masks of mask_jis_lines in spans.
constexpr bool classes_lines(int32_t interpretation) {
  return cuts_at_dump_edges(interpretation) || interpretation == JIS;
}
constexpr size_t most_classified_lines = 32;
struct LineClasses {
  uint64_t first[most_classified_lines];
  uint64_t second[most_classified_lines];
  uint64_t spans[most_spans * most_classified_lines];
};
void classify_lines(const unsigned char* lines, size_t count, int32_t interpretation,
                    LineClasses* classes);
RunPositions track_classified_line(const unsigned char* line, const LineClasses& classes,
                                   size_t index, CharPosition* position, int32_t interpretation);

#endif
