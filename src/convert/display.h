// The line display conversion: one display byte, in Shift_JIS, per data
// byte of a line, so that every character covers its own columns.
#ifndef MBPEEK_CONVERT_DISPLAY_H
#define MBPEEK_CONVERT_DISPLAY_H

#include "dump/cell.h"

// Fills out[0..n-1] with the display bytes of the line's bytes[0..n-1],
// the first start of them the mark; out has room for at least n + 1 bytes.
void convert_line_for_display(const unsigned char* bytes, int start, int n,
                              const ByteCell* cells, unsigned char* out);

#endif
