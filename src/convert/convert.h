// Character conversion for display: the code page service, the Kanji
// code arithmetic, the Unicode text conversion and the line conversion.
#ifndef MBPEEK_CONVERT_H
#define MBPEEK_CONVERT_H

#include <cstddef>
#include <cstdint>

#include "dump/cell.h"

// Shift_JIS lead byte in the upper 8 bits, trail byte in the lower 8.
uint16_t jis_to_sjis(unsigned first, unsigned second);
uint16_t euc_to_sjis(unsigned first, unsigned second);

// The two bytes of those results, modulo 256, written as arithmetic
// without branches so that a line's worth vectorises. Two rows share a
// lead byte, the odd row first; rows from 63 on (JIS 0x5F, EUC 0xDF) take
// the lead bytes from 0xE0. An odd row's trail bytes skip 0x7F; an even
// row's start at 0x9F.
inline uint8_t sjis_lead_of_jis(uint8_t first) {
  return static_cast<uint8_t>((first >> 1) + 0x70 + (first & 1) + (first >= 0x5F ? 0x40 : 0));
}
inline uint8_t sjis_trail_of_jis(uint8_t first, uint8_t second) {
  return static_cast<uint8_t>((first & 1) ? second + 0x1F + (second > 0x5F ? 1 : 0) : second + 0x7E);
}
inline uint8_t sjis_lead_of_euc(uint8_t first) {
  return static_cast<uint8_t>((first >> 1) + 0x30 + (first & 1) + (first >= 0xDF ? 0x40 : 0));
}
inline uint8_t sjis_trail_of_euc(uint8_t first, uint8_t second) {
  return static_cast<uint8_t>((first & 1) ? second - 0x61 + (second > 0xDF ? 1 : 0) : second - 2);
}

// The bytes a UTF-8 sequence takes, decided by its lead byte alone (1, 2
// or 3), and the unit of a sequence from its first length bytes.
size_t utf8_sequence_length(unsigned char lead);
uint16_t utf8_sequence_unit(const unsigned char* taken, size_t length);

// Counts the units of bytes[0..count-1]; with a destination also stores
// them and a terminating zero unit.
size_t decode_utf8(uint16_t* destination, const unsigned char* bytes,
                   size_t count);

// Each answers a newly allocated text that the caller releases with
// free(), or nullptr when memory runs out.
uint16_t* utf8_to_ucs2(const unsigned char* text, size_t* count);
unsigned char* ucs2_to_mbcs(const uint16_t* units, size_t* length);
unsigned char* utf8_to_mbcs(const unsigned char* text, size_t* length);

// The zero-filled allocation, calloc by default, behind every text above
// and the one-character scratch area of ucs2_to_mbcs. Tests swap it to
// make memory run out; nullptr restores calloc. Whatever it answers is
// released with free().
using TextAllocator = void* (*)(size_t count, size_t size);
void set_text_allocator(TextAllocator allocator);

// Fills out[0..n-1] with the display bytes of the line; out has room for
// at least n + 1 bytes.
void convert_line_for_display(const unsigned char* bytes, int start, int n,
                              const ByteCell* cells, unsigned char* out);

#endif
