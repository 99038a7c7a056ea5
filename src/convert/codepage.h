// The code page service: one UCS-2 unit into code page 932 as the C
// runtime's Japanese locale converts it, through the system where it has
// that locale (platform.h) and through the built-in table (convert/cp932.h)
// where it does not; and the form of every unit as one table, for the code
// that converts whole lines.
#ifndef MBPEEK_CONVERT_CODEPAGE_H
#define MBPEEK_CONVERT_CODEPAGE_H

#include <cstdint>

#include "common/byte_classes.h"

// Switches to the Japanese locale, all categories. The caller does not
// examine the result; where the table stands in, the switch always
// succeeds.
void switch_to_japanese_locale();

// One UCS-2 unit, taken by itself, into the current locale's code page:
// answers 1 or 2 (bytes written to out, lead byte first) or -1 when the
// unit has no form. out has room for max_char_bytes() bytes. Before the
// switch the locale is "C", where only the units of one byte have a form.
int unit_to_mbcs(unsigned char* out, uint16_t unit);
int max_char_bytes();

// The form of every unit as one code of a table indexed by the unit:
// lead << 8 | trail for two bytes (from unit_form_pairs_from on, a lead
// byte being 0x81 or more), unit_form_single | byte for one byte,
// unit_form_none for none, and 0 for a unit not asked yet, which
// learn_unit_form asks of unit_to_mbcs, enters and answers. The table has
// one entry more, always 0, for vector reads of four bytes at a unit.
constexpr uint16_t unit_form_single = 0x0100;
constexpr uint16_t unit_form_none = 0x0200;
constexpr uint16_t unit_form_pairs_from = sjis_leads_low.low << 8;
const uint16_t* unit_form_codes();
uint16_t learn_unit_form(uint16_t unit);

inline uint16_t unit_form_code(uint16_t unit) {
  const uint16_t code = unit_form_codes()[unit];
  return code != 0 ? code : learn_unit_form(unit);
}

// The form of every unit as the two bytes that a character's first column
// and the one after it show, in memory order: 82 A0 for the pair 0x82A0, c
// and a blank for a single byte c, 0 (the mark) and a blank for no form;
// 0 0 for a unit not asked yet, which learn_unit_columns asks, enters and
// answers. No form leaves 0 in the second column, so that a line can store
// its characters' columns without a test and find a unit not asked yet
// afterwards, once for the whole line.
const uint16_t* unit_columns_table();
uint16_t learn_unit_columns(uint16_t unit);

inline uint16_t unit_columns(uint16_t unit) {
  const uint16_t columns = unit_columns_table()[unit];
  return columns != 0 ? columns : learn_unit_columns(unit);
}

// Clears the tables; the locale switch calls it.
void forget_unit_forms();

#endif
