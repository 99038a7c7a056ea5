// Where a byte stands within its character, and the cell that the dump
// loop keeps beside every byte of a line.
#ifndef MBPEEK_COMMON_CELL_H
#define MBPEEK_COMMON_CELL_H

#include <cstdint>

enum CharPosition : uint8_t {
  SINGLE = 0,
  LEAD = 1,
  MIDDLE = 2,  // the second byte of a three-byte character (UTF-8, EUC)
  LAST = 3,
};

// One byte a cell, with its fields at fixed bits, so that the code that
// works a line at a time reads and writes a line's 64 cells as 64 bytes:
// the position in bits 0-1, split in bit 2 (set when the byte belongs to a
// character cut by a boundary). A clear cell, SINGLE and not split, is 0.
struct ByteCell {
  uint8_t bits;
};
static_assert(sizeof(ByteCell) == 1);

constexpr uint8_t cell_position_mask = 0x03;
constexpr uint8_t cell_split_bit = 0x04;

constexpr ByteCell make_cell(CharPosition position, bool split) {
  return {static_cast<uint8_t>(position | (split ? cell_split_bit : 0))};
}

constexpr CharPosition cell_position(ByteCell cell) {
  return static_cast<CharPosition>(cell.bits & cell_position_mask);
}

constexpr bool cell_split(ByteCell cell) { return (cell.bits & cell_split_bit) != 0; }

#endif
