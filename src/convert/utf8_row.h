// The character row as the terminal gets it: as it is, or for a UTF-8
// terminal (POSIX) the code page 932 bytes of a finished row in, UTF-8
// out, each column of the row exactly one terminal cell, as a console
// that shows code page 932 would have shown it.
//
// The row is walked byte by byte:
// - 0x20..0x7E stand for themselves;
// - 0xA1..0xDF are the half-width katakana U+FF61..U+FF9F;
// - a lead byte (0x81..0x9F, 0xE0..0xFC) followed by a trail byte
//   (0x40..0x7E, 0x80..0xFC) is one pair: its character, followed by a
//   blank when it takes one cell, or two marks when the pair does not
//   decode or its character takes no cell;
// - every other byte, a lone lead byte among them, shows one mark.
// The mark is the non-printable mark itself when it is printable ASCII or
// a half-width katakana byte, and '.' otherwise, so that no control byte
// ever reaches the terminal.
#ifndef MBPEEK_CONVERT_UTF8_ROW_H
#define MBPEEK_CONVERT_UTF8_ROW_H

#include <cstddef>
#include <cstring>

#include "common/char_position.h"
#include "common/line_layout.h"
#include "common/settings.h"
#include "common/vector_level.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

// The room that put_char_row needs for a row of size columns: three bytes
// for a column of half-width katakana in UTF-8, and eight spare.
constexpr size_t most_char_row_bytes(size_t size) { return 3 * size + 8; }

// Writes the finished character row, size bytes of code page 932 with its
// marks and separators, at out as the terminal is to get it: the bytes as
// they are, or on a UTF-8 terminal (terminal_is_utf8, platform.h) each
// column as one cell in UTF-8, where bytes that cannot be shown show the
// mark. Answers the end of what it wrote.
unsigned char* put_char_row(unsigned char* out, const unsigned char* row, size_t size,
                            unsigned char mark);

// The same for the character row of a full line in groups of 16, given
// as its 64 columns: the row is those groups, each with a blank behind it.
unsigned char* put_char_groups_of_16(unsigned char* out, const unsigned char* columns,
                                     unsigned char mark);

#if MBPEEK_X86
// put_char_groups_of_16 for a renderer of the AVX2 level, which has the 64
// columns in two vectors: they reach the row as they are, without a trip
// through memory or through the table of the level.
MBPEEK_AVX2 unsigned char* put_char_groups_of_16_avx2(unsigned char* out, __m256i left,
                                                      __m256i right, unsigned char mark);
#endif

// That row as it is.
inline unsigned char* put_groups_of_16_as_they_are(unsigned char* out,
                                                   const unsigned char* columns) {
  for (int g = 0; g < full_line_groups; ++g, out += group_stride) {
    std::memcpy(out, columns + default_group_length * g, default_group_length);
    std::memcpy(out + default_group_length, group_separator, separator_width);
  }
  return out;
}

// Whether put_char_row writes the row as it is, byte for byte: everywhere
// but on a UTF-8 terminal.
bool char_row_as_is();

// Whether a row of printable ASCII and the mark goes to the terminal as it
// is: also on a UTF-8 terminal when the mark is printable ASCII, for then
// every byte of the row stands for itself there too.
bool ascii_row_as_is(unsigned char mark);

// Writes the row converted at out, which has room for
// most_char_row_bytes(size); answers the end of what it wrote.
unsigned char* cp932_row_to_utf8(unsigned char* out, const unsigned char* row, size_t size,
                                 unsigned char mark);

// The character row of a full line in groups of 16, given as its 64
// columns: the same as cp932_row_to_utf8 of the 68 bytes that are each
// group followed by a blank. No pair spans a blank, so the groups are
// taken apart, from the columns as they come, without the row being made.
unsigned char* cp932_groups_of_16_to_utf8(unsigned char* out, const unsigned char* columns,
                                          unsigned char mark);

// The same rule one byte at a time: the reference that the line-at-a-time
// conversion above is checked against.
unsigned char* cp932_row_to_utf8_reference(unsigned char* out, const unsigned char* row,
                                           size_t size, unsigned char mark);

// The mark as the terminal gets it at out, up to four bytes: itself when
// it is printable ASCII or a half-width katakana byte, '.' otherwise.
// Answers its size.
int put_terminal_mark(unsigned char* out, unsigned char mark);

// --- The row in the characters of the data ---------------------------
//
// On a UTF-8 terminal the UTF8 and UCS2 interpretations show the data's
// own characters, not what code page 932 makes of them. Each whole
// character (the tracker's: a LEAD, its MIDDLEs and its LAST, none of them
// cut or no character) that is printable and takes 1 or 2 cells, no more
// than its bytes (convert/widths.h), shows itself in the cell of its
// first byte, and blanks over the rest of its bytes: C3 A9 is é and a
// blank, E4 B8 80 is 一 over two cells and a blank, F0 9F 98 80 is 😀 and
// two blanks, the UCS-2 unit 42 30 あ over both cells. Any other character
// shows the mark and blanks: controls, characters of no cell (combining
// marks, format characters, the byte order mark), unassigned code points
// and surrogate units. Every other byte shows the mark by itself, but
// printable ASCII in UTF8; a byte order mark unit at a line's start in
// UCS2 shows the mark over both its bytes, as the code page 932 row does.

// Whether the character row shows the data's own characters under the
// interpretation: on a UTF-8 terminal, in UTF8 and UCS2.
bool char_row_is_own(int32_t interpretation);

// Whether the row could be the data's own under the interpretation, on
// some terminal: then it reads the tracker's positions.
constexpr bool own_row_reads_cells(int32_t interpretation) {
  return interpretation == UTF8 || interpretation == UCS2;
}

// One line as the own row reads it.
struct OwnRow {
  const unsigned char* bytes;  // the line's bytes, n of them
  int n;                       // 1..64
  uint64_t masked;  // bit i: byte i shows the mark whatever it is (cut, or no character)
  PositionMasks cells;  // the tracker's positions
  int group;            // the group length, a separator behind each full group
  unsigned char mark;   // the non-printable mark; 0 ends the row at the first
  bool ucs2;            // UCS2 rather than UTF8
  bool high_first;      // UCS2 units high byte first
};

// Writes the line's row, its separators with it, at out, which has room
// for most_char_row_bytes(most_row_columns); answers the end of what it
// wrote. By the level in force.
unsigned char* put_own_row(unsigned char* out, const OwnRow& row);

#endif
