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

#include "common/line_layout.h"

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

#endif
