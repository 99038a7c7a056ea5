// The cell of the dump loop, one beside every byte of a line, as the
// tests write their examples: the tool keeps a line's cells as bit masks
// instead (render_line_bits, convert_line_bits), and these take the cells
// over into them.
#ifndef MBPEEK_TESTS_CELLS_H
#define MBPEEK_TESTS_CELLS_H

#include <cstdint>

#include "common/char_position.h"

// One byte a cell, with its fields at fixed bits: the position in bits 0-1,
// split in bit 2 (set when the byte belongs to a character cut by a
// boundary), none in bit 3 (set on the lead of a JIS pair that an escape
// ended, which is no character though its byte could be one). A clear
// cell, SINGLE and not split, is 0.
struct ByteCell {
  uint8_t bits;
};
static_assert(sizeof(ByteCell) == 1);

constexpr uint8_t cell_position_mask = 0x03;
constexpr uint8_t cell_split_bit = 0x04;
constexpr uint8_t cell_none_bit = 0x08;

constexpr ByteCell make_cell(CharPosition position, bool split) {
  return {static_cast<uint8_t>(position | (split ? cell_split_bit : 0))};
}

constexpr CharPosition cell_position(ByteCell cell) {
  return static_cast<CharPosition>(cell.bits & cell_position_mask);
}

constexpr bool cell_split(ByteCell cell) { return (cell.bits & cell_split_bit) != 0; }
constexpr bool cell_none(ByteCell cell) { return (cell.bits & cell_none_bit) != 0; }

// The masks of the first n cells: the bytes of cut characters, and their
// positions.
uint64_t split_mask(const ByteCell* cells, int n);
PositionMasks position_masks(const ByteCell* cells, int n);

// The bytes by themselves that are no character under the interpretation
// in force, as the dump loop hands them to the renderer: SINGLE cells of
// a Shift_JIS lead byte, or of an EUC or UTF-8 byte from 0x80, and cells
// marked none.
uint64_t none_mask(const unsigned char* bytes, const ByteCell* cells, int n);

// render_line_bits and convert_line_bits with the cells of the line.
void render_line(const unsigned char* bytes, int n, const ByteCell* cells, uint64_t offset);
void convert_line_for_display(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                              unsigned char* out);

#endif
