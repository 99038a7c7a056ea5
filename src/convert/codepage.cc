// The code page service, and the forms of the units as tables, so that a
// line converts a unit with one look-up instead of a call into the locale:
// each entry is asked of unit_to_mbcs the first time it is needed after a
// locale switch.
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

uint16_t columns[65536];
bool columns_learned = false;

uint16_t ask_unit_form(uint16_t unit) {
  unsigned char form[16] = {};
  if (max_char_bytes() > static_cast<int>(sizeof form)) return unit_form_none;
  const int size = unit_to_mbcs(form, unit);
  if (size == 1) return static_cast<uint16_t>(unit_form_single | form[0]);
  if (size == 2) return static_cast<uint16_t>(form[0] << 8 | form[1]);
  return unit_form_none;
}

uint16_t columns_of(uint16_t code) {
  unsigned char shown[2] = {0, 0x20};
  if (code >= unit_form_pairs_from) {
    shown[0] = static_cast<unsigned char>(code >> 8);
    shown[1] = static_cast<unsigned char>(code);
  } else if (code & unit_form_single) {
    shown[0] = static_cast<unsigned char>(code);
  }
  uint16_t word;
  std::memcpy(&word, shown, 2);
  return word;
}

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
  if (columns_learned) std::memset(columns, 0, sizeof columns);
  columns_learned = false;
}

uint16_t learn_unit_form(uint16_t unit) {
  const uint16_t code = ask_unit_form(unit);
  codes[unit] = code;
  learned = true;
  return code;
}

const uint16_t* unit_form_codes() { return codes; }

const uint16_t* unit_columns_table() { return columns; }

uint16_t learn_unit_columns(uint16_t unit) {
  const uint16_t word = columns_of(ask_unit_form(unit));
  columns[unit] = word;
  columns_learned = true;
  return word;
}
