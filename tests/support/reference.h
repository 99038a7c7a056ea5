// The plain statements of the line display, the renderer and the dump
// loop: a byte or a character at a time, on the per-byte and per-character
// rules (track_char_byte, jis_to_sjis, euc_to_sjis and the code page
// service). The tool runs whole lines at a time instead; the
// tests and the fuzz targets hold its code to these, and run the example
// tables against both. They read the same settings as the tool and print
// through the same writer.
#ifndef MBPEEK_TESTS_REFERENCE_H
#define MBPEEK_TESTS_REFERENCE_H

#include <cstddef>
#include <cstdint>

#include "support/cells.h"

// As convert_line_for_display: out[0..n-1], the first start of them the
// mark; nothing at out[n] or beyond is written.
void reference_convert_line(const unsigned char* bytes, int start, int n,
                            const ByteCell* cells, unsigned char* out);

// As render_line, with the display bytes of reference_convert_line.
void reference_render_line(const unsigned char* bytes, int n, const ByteCell* cells,
                           uint64_t offset);

// As dump_stream over an input whose bytes from the start offset on are
// bytes[0..size-1]: lines of 64 through reference_render_line, labelled
// from the start offset.
void reference_dump_bytes(const unsigned char* bytes, size_t size);

#endif
