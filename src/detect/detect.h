// Encoding detection: a verdict letter for the first bytes of a file.
#ifndef MBPEEK_DETECT_H
#define MBPEEK_DETECT_H

#include <array>
#include <cstdint>

// Bit 0: Shift_JIS lead byte; bit 1: half-width katakana.
extern const std::array<unsigned char, 256> sjis_class_table;

int is_sjis_lead(int32_t value);
int is_dbcs_pair(unsigned char first, unsigned char second);

// 'S', 'E', 'J', 'T', 'U' or the fallback letter (a fallback of 'U'
// counts as 'S'), returned as a signed character widened to int.
int detect_encoding(char fallback, const unsigned char* bytes, int32_t length);

#endif
