/*
 * Packs the cells of a line into 64-bit masks, bit i for byte i, and hands them to the renderer
 * and converter that work on masks. Cells past the 64th set no bit.
 */
#include "support/cells.h"

#include "common/byte_classes.h"
#include "common/settings.h"
#include "convert/display.h"
#include "dump/render.h"

uint64_t split_mask(const ByteCell* cells, int n) {
  uint64_t mask = 0;
  // Widened before the shift, since an int cannot be shifted by up to 63. Split cells 0 and 2 give
  // 0x5.
  for (int i = 0; i < n && i < 64; ++i) mask |= uint64_t{cell_split(cells[i])} << i;
  return mask;
}

PositionMasks position_masks(const ByteCell* cells, int n) {
  PositionMasks masks = {0, 0, 0};
  // A SINGLE cell sets no bit in the three masks.
  for (int i = 0; i < n && i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (cell_position(cells[i]) == LEAD) masks.lead |= bit;
    if (cell_position(cells[i]) == MIDDLE) masks.middle |= bit;
    if (cell_position(cells[i]) == LAST) masks.last |= bit;
  }
  return masks;
}

uint64_t none_mask(const unsigned char* bytes, const ByteCell* cells, int n) {
  // Null under other interpretations, where only cells marked none count.
  const Framing* framing = settings.interpretation == SJIS  ? &sjis_framing
                           : settings.interpretation == EUC ? &euc_framing
                           : settings.interpretation == UTF8 ? &utf8_framing
                                                             : nullptr;
  uint64_t mask = 0;
  for (int i = 0; i < n && i < 64; ++i)
    if (cell_none(cells[i]) || (framing && cell_position(cells[i]) == SINGLE &&
                                is_no_character_alone(*framing, bytes[i])))
      mask |= uint64_t{1} << i;
  return mask;
}

void render_line(const unsigned char* bytes, int n, const ByteCell* cells, uint64_t offset) {
  // Bytes of cut characters and bytes that are no character share one mask here.
  render_line_bits(bytes, n, split_mask(cells, n) | none_mask(bytes, cells, n),
                   position_masks(cells, n), offset);
}

void convert_line_for_display(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                              unsigned char* out) {
  convert_line_bits(bytes, start, n, position_masks(cells, n), out);
}
