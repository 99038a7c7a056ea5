// The C runtime's own Japanese locale: its wctomb converts through the
// system's code page 932 tables.
#include <clocale>
#include <cstdlib>

#include "platform/platform.h"

void switch_system_locale_to_japanese() { std::setlocale(LC_ALL, "Japanese"); }

int system_max_char_bytes() { return static_cast<int>(MB_CUR_MAX); }

int system_unit_to_mbcs(unsigned char* out, uint16_t unit) {
  int length = std::wctomb(reinterpret_cast<char*>(out), static_cast<wchar_t>(unit));
  return length == 1 || length == 2 ? length : -1;
}
