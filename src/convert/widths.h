// The terminal cells of a character, as the C library's wcwidth gives them
// in the C.UTF-8 locale (convert/width_table.h, generated): ambiguous-width
// characters take one cell, East Asian wide ones two, combining marks and
// format characters none; controls, surrogates, noncharacters and
// unassigned code points are not printable.
#ifndef MBPEEK_CONVERT_WIDTHS_H
#define MBPEEK_CONVERT_WIDTHS_H

#include <cstdint>

#include "convert/width_table.h"

// wcwidth of the code point: 1 or 2 cells, 0 for none, -1 where it is not
// printable (and past U+10FFFF).
constexpr int char_width(uint32_t code_point) {
  if (code_point > 0x10FFFF) return -1;
  const uint8_t block = width_table::kBlockOf[code_point >> 8];
  const unsigned code = width_table::kBlocks[block][(code_point & 0xFF) >> 2] >> (2 * (code_point & 3)) & 3;
  return static_cast<int>(code) - 1;
}

// The cells in which a character of byte_count bytes shows itself on the
// terminal, above its own bytes: its width where it is printable and takes
// one or two cells, no more than its bytes; 0 where it shows the mark.
constexpr int shown_cells(uint32_t code_point, int byte_count) {
  const int width = char_width(code_point);
  return width >= 1 && width <= byte_count ? width : 0;
}

#endif
