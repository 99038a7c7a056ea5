#include "support/cells.h"

#include "convert/display.h"
#include "dump/render.h"

uint64_t split_mask(const ByteCell* cells, int n) {
  uint64_t mask = 0;
  for (int i = 0; i < n && i < 64; ++i) mask |= uint64_t{cell_split(cells[i])} << i;
  return mask;
}

uint64_t not_single_mask(const ByteCell* cells, int n) {
  uint64_t mask = 0;
  for (int i = 0; i < n && i < 64; ++i) mask |= uint64_t{cell_position(cells[i]) != SINGLE} << i;
  return mask;
}

void render_line(const unsigned char* bytes, int n, const ByteCell* cells, uint64_t offset) {
  render_line_bits(bytes, n, split_mask(cells, n), not_single_mask(cells, n), offset);
}

void convert_line_for_display(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                              unsigned char* out) {
  convert_line_bits(bytes, start, n, not_single_mask(cells, n), out);
}
