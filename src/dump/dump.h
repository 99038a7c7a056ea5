// The dump engine: the loop over a stream, the character boundary
// tracker, the line renderer and the output writer they all print through.
#ifndef MBPEEK_DUMP_H
#define MBPEEK_DUMP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where a byte stands within its character.
enum CharPosition : uint8_t {
  SINGLE = 0,
  LEAD = 1,
  MIDDLE = 2,  // only the second byte of a UTF-8 three-byte character
  LAST = 3,
};

// Kept beside each byte of the current line.
struct ByteCell {
  uint8_t position : 2;  // a CharPosition
  uint8_t split : 1;     // the byte's character is cut by a boundary
};

enum JisState : int32_t {
  JIS_SINGLE = 0,
  JIS_ESC = 1,
  JIS_ESC_DOLLAR = 10,
  JIS_DOUBLE = 11,
  JIS_ESC_PAREN = 20,
};

struct CharTracker {
  int32_t pending;          // bytes of the open character seen so far, 0..2
  int32_t expected_length;  // length of the current UTF-8 character
  int32_t jis_state;        // a JisState
};

// Process-wide and never reset by the tool itself: a character cut at
// the end of one dump is finished by the first bytes of the next one.
extern CharTracker char_tracker;

// Tests start from a fresh tracker.
void reset_char_tracker();

// Updates *position for the byte under the interpretation and answers
// the tracker's pending count after the update.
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
// leave them, and the masks give each byte's position. Runs whole lines
// at a time where the rule allows it.
RunPositions track_char_run(const unsigned char* bytes, int count, CharPosition* position,
                            int32_t interpretation);

// Dumps one open stream; seeks it to the start offset unless it is
// standard input. 1 when the dump ran to its end, 0 when the seek failed.
int dump_stream(FILE* stream);

// Prints one line of 1..64 bytes as a blank line and three rows.
void render_line(const unsigned char* bytes, int n, const ByteCell* cells,
                 uint32_t offset);

// All output of the tool goes through one buffered writer to standard
// output. A failed write ends the run with exit status 1.
void out_write(const void* data, size_t size);
void out_text(const char* text);  // a terminated text, without the zero
void out_flush();

// Room for size bytes (at most 64 KiB) at the end of the buffer, to be
// filled in place and then handed over with out_commit.
unsigned char* out_space(size_t size);
void out_commit(size_t size);

// Where flushed output goes; tests divert it. The sink answers 1 when
// every byte was written.
using OutSink = int (*)(const void* data, size_t size);
void out_set_sink(OutSink sink);  // nullptr restores standard output

#endif
