// The byte classes of every encoding the tool reads, each written once:
// the tracker, the line display, the terminal row, the detector and every
// vector version take their ranges from here. Vector code that tests a
// class with fewer operations (one range after a flip, one range less one
// byte) takes those constants from here too, and the static_asserts below
// hold them to the classes over all 256 bytes.
#ifndef MBPEEK_COMMON_BYTE_CLASSES_H
#define MBPEEK_COMMON_BYTE_CLASSES_H

#include <cstddef>

// The bytes low..high, both included.
struct ByteRange {
  unsigned char low;
  unsigned char high;
};

constexpr bool in_range(unsigned char byte, ByteRange range) {
  return byte >= range.low && byte <= range.high;
}

// --- ASCII -------------------------------------------------------------

constexpr ByteRange printable_ascii = {0x20, 0x7E};
constexpr ByteRange seven_bit = {0x00, 0x7F};
constexpr ByteRange high_bytes = {0x80, 0xFF};

// --- Shift_JIS (code page 932) -----------------------------------------

constexpr ByteRange sjis_leads_low = {0x81, 0x9F};
constexpr ByteRange sjis_leads_high = {0xE0, 0xFC};
constexpr ByteRange sjis_trails_low = {0x40, 0x7E};
constexpr ByteRange sjis_trails_high = {0x80, 0xFC};
// Half-width katakana, one byte each; also the second byte of EUC's 0x8E.
constexpr ByteRange halfwidth_kana = {0xA1, 0xDF};

constexpr bool is_sjis_lead_byte(unsigned char b) {
  return in_range(b, sjis_leads_low) || in_range(b, sjis_leads_high);
}
constexpr bool is_sjis_trail_byte(unsigned char b) {
  return in_range(b, sjis_trails_low) || in_range(b, sjis_trails_high);
}
constexpr bool is_halfwidth_kana(unsigned char b) { return in_range(b, halfwidth_kana); }

// The leads as one range once bit 5 is flipped: 81..9F become A1..BF and
// E0..FC C0..DC, right behind them, and no other byte lands in A1..DC. So
// (b ^ flip) - low is also the lead's row, 0..59, in tables by lead.
constexpr unsigned char sjis_lead_flip = 0x20;
constexpr ByteRange sjis_leads_flipped = {0xA1, 0xDC};
constexpr unsigned sjis_lead_rows = sjis_leads_flipped.high - sjis_leads_flipped.low + 1;
constexpr unsigned sjis_lead_row(unsigned char lead) {
  return static_cast<unsigned char>(lead ^ sjis_lead_flip) - sjis_leads_flipped.low;
}

// The trails as one range less one byte.
constexpr ByteRange sjis_trail_span = {sjis_trails_low.low, sjis_trails_high.high};
constexpr unsigned char sjis_trail_gap = 0x7F;

// --- EUC ---------------------------------------------------------------

// Every byte from 0x80 opens a character: the prefix 0x8E one of two bytes
// (a half-width katakana byte follows), 0x8F one of three (JIS X 0212),
// any other a pair. The bytes of JIS X 0208 pairs are A1..FE.
constexpr ByteRange euc_leads = high_bytes;
constexpr unsigned char euc_kana_prefix = 0x8E;
constexpr unsigned char euc_three_byte_prefix = 0x8F;
constexpr ByteRange euc_prefixes = {euc_kana_prefix, euc_three_byte_prefix};
constexpr ByteRange euc_pair_bytes = {0xA1, 0xFE};

constexpr bool is_euc_pair_byte(unsigned char b) { return in_range(b, euc_pair_bytes); }

// The bytes an EUC character takes, decided by its first byte alone.
constexpr int euc_sequence_length(unsigned char lead) {
  return !in_range(lead, euc_leads) ? 1 : lead == euc_three_byte_prefix ? 3 : 2;
}

// --- UTF-8 -------------------------------------------------------------

constexpr ByteRange utf8_continuations = {0x80, 0xBF};
constexpr bool is_utf8_continuation(unsigned char b) { return in_range(b, utf8_continuations); }

// The leads as the tracker and the line display take them, by the lead
// byte alone: C0..DF open two bytes, every other byte from 0x80 (E0..FF,
// and a stray continuation byte) three.
constexpr ByteRange utf8_two_byte_leads = {0xC0, 0xDF};
constexpr ByteRange utf8_three_byte_takers = {0xE0, 0xFF};
constexpr ByteRange utf8_three_byte_leads = {0xE0, 0xEF};

constexpr size_t utf8_sequence_length(unsigned char lead) {
  return in_range(lead, seven_bit) ? 1 : in_range(lead, utf8_two_byte_leads) ? 2 : 3;
}

// The well-formed sequences: a lead byte in lead, then `continuations`
// bytes 80..BF, the first of them narrowed to `first` so that no overlong
// form, surrogate or value past U+10FFFF gets through (E0, ED, F0, F4).
// 80..C1 and F5..FF lead nothing.
struct Utf8Form {
  ByteRange lead;
  int continuations;
  ByteRange first;
};

inline constexpr Utf8Form utf8_forms[] = {
    {{0x00, 0x7F}, 0, {0x00, 0x00}}, {{0xC2, 0xDF}, 1, {0x80, 0xBF}},
    {{0xE0, 0xE0}, 2, {0xA0, 0xBF}}, {{0xE1, 0xEC}, 2, {0x80, 0xBF}},
    {{0xED, 0xED}, 2, {0x80, 0x9F}}, {{0xEE, 0xEF}, 2, {0x80, 0xBF}},
    {{0xF0, 0xF0}, 3, {0x90, 0xBF}}, {{0xF1, 0xF3}, 3, {0x80, 0xBF}},
    {{0xF4, 0xF4}, 3, {0x80, 0x8F}},
};

// The form that the byte leads; one with continuations -1 for a byte that
// leads none.
constexpr Utf8Form utf8_form_of(unsigned char lead) {
  for (const Utf8Form& form : utf8_forms)
    if (in_range(lead, form.lead)) return form;
  return {{lead, lead}, -1, {0, 0}};
}

// --- The shortcuts, held to the classes --------------------------------

namespace byte_class_checks {

template <typename Both>
constexpr bool for_every_byte(Both agree) {
  for (unsigned b = 0; b < 256; ++b)
    if (!agree(static_cast<unsigned char>(b))) return false;
  return true;
}

static_assert(for_every_byte([](unsigned char b) {
  return is_sjis_lead_byte(b) ==
         in_range(static_cast<unsigned char>(b ^ sjis_lead_flip), sjis_leads_flipped);
}));
static_assert(sjis_lead_row(sjis_leads_low.low) == 0 &&
              sjis_lead_row(sjis_leads_high.high) == sjis_lead_rows - 1 &&
              sjis_lead_row(sjis_leads_high.low) == sjis_lead_row(sjis_leads_low.high) + 1);
static_assert(for_every_byte([](unsigned char b) {
  return is_sjis_trail_byte(b) == (in_range(b, sjis_trail_span) && b != sjis_trail_gap);
}));
static_assert(for_every_byte([](unsigned char b) {
  const size_t length = utf8_sequence_length(b);
  return (length == 3) == in_range(b, utf8_three_byte_takers) ||
         (length == 3 && is_utf8_continuation(b));
}));
static_assert(for_every_byte([](unsigned char b) {
  const Utf8Form form = utf8_form_of(b);
  // Every well-formed lead takes, by itself, the bytes its form has, but a
  // four-byte lead, which the lead-byte rule takes as three.
  return form.continuations < 0 || form.continuations == 3 ||
         utf8_sequence_length(b) == static_cast<size_t>(1 + form.continuations);
}));
static_assert(in_range(euc_kana_prefix, euc_leads) && in_range(euc_three_byte_prefix, euc_leads));

}  // namespace byte_class_checks

#endif
