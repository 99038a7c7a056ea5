// The Unicode text conversion: UTF-8 into the locale's code page through
// UCS-2. The decoder trusts the lead byte alone and the encoder never
// fails on a character, so every input yields a text.
#ifndef MBPEEK_CONVERT_UNICODE_H
#define MBPEEK_CONVERT_UNICODE_H

#include <cstddef>
#include <cstdint>

#include "common/byte_classes.h"

// The unit of a sequence from its first length bytes.
uint16_t utf8_sequence_unit(const unsigned char* taken, size_t length);

// A byte order mark in either byte order. As the first unit of a text it
// is dropped; as the first unit of a UCS-2 line it shows as two marks.
constexpr bool is_byte_order_mark(uint16_t unit) { return unit == 0xFEFF || unit == 0xFFFE; }

// The form of one unit in the locale's code page: answers its size, 1 or
// 2, with its bytes in scratch, lead byte first, or 0 where the unit has
// none. scratch holds max_char_bytes() bytes and never less than two;
// without one, no unit has a form.
int unit_form(uint16_t unit, unsigned char* scratch);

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

#endif
