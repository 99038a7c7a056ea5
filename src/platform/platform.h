// What the platform gives on Windows and what we stand in for on POSIX.
#ifndef MBPEEK_PLATFORM_H
#define MBPEEK_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Switches the C runtime locale to Japanese (code page 932). The result
// is not examined by the caller.
void switch_to_japanese_locale();

// One UCS-2 unit to code page 932 in the current locale: answers 1 or 2
// bytes written to out (room for max_char_bytes()), or -1 for no form.
int unit_to_mbcs(unsigned char* out, uint16_t unit);
int max_char_bytes();

// Writes to standard output, unbuffered by us; 1 when every byte went.
int write_stdout(const void* data, size_t size);

#endif
