// The built-in code page 932 table that stands in for the C runtime's
// Japanese locale on POSIX (src/convert/cp932_table.cc, generated).
#ifndef MBPEEK_CONVERT_CP932_H
#define MBPEEK_CONVERT_CP932_H

#include <cstdint>

// One UCS-2 unit into code page 932 as the runtime's wctomb converts it:
// 1 or 2 bytes written to out, lead byte first, or -1 for no form.
int cp932_encode(uint16_t unit, unsigned char* out);

#endif
