// The code page service, and the forms of the UCS-2 units as one table, so
// that a line converts a unit with one look-up instead of a call into the
// locale: each entry is asked of unit_to_mbcs the first time it is needed
// after a locale switch.
#include "convert/codepage.h"

#include <cstring>

#include "convert/cp932.h"
#include "platform/platform.h"

namespace {

// Set by the switch where the system has no code page 932 of its own.
bool table_stands_in = false;

// One entry more than the units, so that a four-byte gather at the last
// unit reads inside the table.
uint16_t codes[65536 + 1];
bool learned = false;  // until then the table is as the program began, all 0

}  // namespace

void switch_to_japanese_locale() {
  switch_system_locale_to_japanese();
  table_stands_in = !system_has_code_page_932;
  forget_unit_forms();
}

int max_char_bytes() { return table_stands_in ? 2 : system_max_char_bytes(); }

int unit_to_mbcs(unsigned char* out, uint16_t unit) {
  return table_stands_in ? cp932_encode(unit, out) : system_unit_to_mbcs(out, unit);
}

void forget_unit_forms() {
  if (learned) std::memset(codes, 0, sizeof codes);
  learned = false;
}

uint16_t learn_unit_form(uint16_t unit) {
  unsigned char form[16] = {};
  uint16_t code = unit_form_none;
  if (max_char_bytes() <= static_cast<int>(sizeof form)) {
    const int size = unit_to_mbcs(form, unit);
    if (size == 1) code = static_cast<uint16_t>(unit_form_single | form[0]);
    if (size == 2) code = static_cast<uint16_t>(form[0] << 8 | form[1]);
  }
  codes[unit] = code;
  learned = true;
  return code;
}

const uint16_t* unit_form_codes() { return codes; }
