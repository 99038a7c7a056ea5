// The character row for a UTF-8 terminal (POSIX): the code page 932 bytes
// of a finished row in, UTF-8 out, each column of the row exactly one
// terminal cell, as a console that shows code page 932 would have shown it.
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
#ifndef MBPEEK_PLATFORM_UTF8_ROW_H
#define MBPEEK_PLATFORM_UTF8_ROW_H

#include <cstddef>

// Writes the row converted at out, which has room for
// most_char_row_bytes(size) (platform.h); answers the end of what it
// wrote.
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
