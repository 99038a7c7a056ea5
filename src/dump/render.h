// The line renderer: one line of the dump as a blank line and three rows.
#ifndef MBPEEK_DUMP_RENDER_H
#define MBPEEK_DUMP_RENDER_H

#include <cstddef>
#include <cstdint>

#include "common/char_position.h"

// Prints one line of 1..64 bytes labelled with offset, in as many digits
// as it takes (common/line_layout.h), with its cells as the dump loop
// keeps them, bit i for byte i: the bytes that show the mark whatever they
// are (those of cut characters, and those that are no character), and the
// positions of all.
void render_line_bits(const unsigned char* bytes, int n, uint64_t masked,
                      const PositionMasks& cells, uint64_t offset);

// Prints count full lines, bytes[0..64 count-1], the first labelled with
// offset: the same as render_line_bits for each line k with masked[k] and
// cells[k]; the fastest for at most most_full_lines of them.
constexpr size_t most_full_lines = 32;
void render_full_lines(const unsigned char* bytes, const uint64_t* masked,
                       const PositionMasks* cells, size_t count, uint64_t offset);

// Prints count full lines of ASCII, bytes[0..64 count-1], the first
// labelled with offset: the same as render_line_bits for each of them with
// no byte cut or in a character.
void render_ascii_lines(const unsigned char* bytes, size_t count, uint64_t offset);

#endif
