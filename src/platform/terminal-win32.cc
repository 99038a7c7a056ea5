// The Windows console shows the code page 932 row itself.
#include <cstring>

#include "platform/platform.h"

void read_terminal_codeset() {}

unsigned char* put_char_row(unsigned char* out, const unsigned char* row, size_t size,
                            unsigned char) {
  std::memcpy(out, row, size);
  return out + size;
}
