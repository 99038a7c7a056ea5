// The line display conversion: one display byte, in Shift_JIS, per data
// byte of a line, so that every character covers its own columns.
#ifndef MBPEEK_CONVERT_DISPLAY_H
#define MBPEEK_CONVERT_DISPLAY_H

#include <cstddef>
#include <cstdint>

#include "common/char_position.h"
#include "common/settings.h"

// Fills out[0..n-1] with the display bytes of the line's bytes[0..n-1],
// the first start of them the mark; out has room for at least n + 1 bytes.
// The characters are those of the cells, the tracker's positions as masks:
// in JIS a pair at every byte that is not SINGLE, in EUC and UTF-8 each
// whole character from `start` on, a LEAD, its MIDDLEs and its LAST. Any
// other byte shows as itself; where it is no character, or cut, the
// renderer shows the mark over it.
void convert_line_bits(const unsigned char* bytes, int start, int n, const PositionMasks& cells,
                       unsigned char* out);

// The same for count full lines one after the other, line k from
// bytes + 64 k into out + 64 k, from its start, countr_one(masked[k]), on.
// The columns before the start are masked, and the renderer shows the
// mark over them whatever they hold.
void convert_full_lines(const unsigned char* bytes, const uint64_t* masked,
                        const PositionMasks* cells, size_t count, unsigned char* out);

// Whether the display of an interpretation reads the cells at all.
constexpr bool display_reads_cells(int32_t interpretation) {
  return interpretation == JIS || interpretation == EUC || interpretation == UTF8;
}

// Whether an interpretation shows every data byte as itself (ASCII, SJIS
// and any unknown value), so that a caller may take the data for the
// display bytes past the first start.
constexpr bool display_is_data(int32_t interpretation) {
  return interpretation != JIS && interpretation != EUC && interpretation != UTF8 &&
         interpretation != UCS2;
}

#endif
