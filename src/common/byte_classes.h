// The byte classes of every encoding the tool reads, each written once:
// the tracker, the line display, the terminal row, the detector and every
// vector version take their ranges from here; so do the forms of the
// characters of Shift_JIS, EUC and UTF-8, which the tracker frames. Vector code that tests a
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

// The range that holds no byte.
constexpr ByteRange no_bytes = {0xFF, 0x00};

// --- ASCII -------------------------------------------------------------

constexpr ByteRange printable_ascii = {0x20, 0x7E};
constexpr ByteRange seven_bit = {0x00, 0x7F};
constexpr ByteRange high_bytes = {0x80, 0xFF};

// A display byte shows as itself from 0x20 on, but DEL, which a terminal
// shows as nothing and so would move every column after it.
constexpr unsigned char shown_from = 0x20;
constexpr unsigned char delete_byte = 0x7F;
constexpr bool shows_as_itself(unsigned char display) {
  return display >= shown_from && display != delete_byte;
}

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

// The bytes of JIS X 0208 pairs are A1..FE; the prefix 0x8E takes one
// half-width katakana byte after it, 0x8F a pair of JIS X 0212.
constexpr ByteRange euc_pair_bytes = {0xA1, 0xFE};
constexpr unsigned char euc_kana_prefix = 0x8E;
constexpr unsigned char euc_three_byte_prefix = 0x8F;
constexpr ByteRange euc_prefixes = {euc_kana_prefix, euc_three_byte_prefix};

constexpr bool is_euc_pair_byte(unsigned char b) { return in_range(b, euc_pair_bytes); }

// The classes that EUC is framed by, in this order: the pair bytes, the
// half-width katakana, the prefix of katakana, the prefix of three bytes,
// and the high bytes, of which those in no character are no character.
// The katakana lie in the pair bytes from their first on, so that one
// subtraction tells both, and the high bytes are those with the top bit.
// The prefixes are high bytes below the pair bytes, so that a line without
// such a byte has none.
inline constexpr ByteRange euc_spans[5] = {euc_pair_bytes,
                                           halfwidth_kana,
                                           {euc_kana_prefix, euc_kana_prefix},
                                           {euc_three_byte_prefix, euc_three_byte_prefix},
                                           high_bytes};
static_assert(euc_prefixes.low >= high_bytes.low && euc_prefixes.high < euc_pair_bytes.low &&
              halfwidth_kana.low == euc_pair_bytes.low &&
              halfwidth_kana.high < euc_pair_bytes.high && high_bytes.low == 0x80 &&
              high_bytes.high == 0xFF);

// --- JIS ---------------------------------------------------------------

// The bytes of the escape machine: ESC; after it the byte that begins a
// designation of two-byte mode ($) or of single-byte mode ((); the final
// bytes of each; and SO and SI, which end two-byte mode.
constexpr unsigned char jis_escape = 0x1B;
constexpr unsigned char jis_to_double = '$';
constexpr unsigned char jis_to_single = '(';
constexpr ByteRange jis_shifts = {0x0E, 0x0F};
inline constexpr ByteRange jis_double_finals[2] = {{'@', '@'}, {'B', 'B'}};
inline constexpr ByteRange jis_single_finals[2] = {{'B', 'B'}, {'H', 'J'}};

// A line's JIS bytes are classed at once into these bits of a byte, so that
// whole escapes (ESC, its kind, its final byte) come out as masks: ESC, SO
// or SI, the finals of each kind, and the two kinds. Each kind's bit is
// its final's moved up by two, so that vector code lines up a kind with
// the final after it by one shift.
enum JisClassBit : int {
  jis_bit_escape = 0,
  jis_bit_shift = 1,
  jis_bit_single_final = 4,
  jis_bit_double_final = 5,
  jis_bit_to_single = 6,
  jis_bit_to_double = 7,
};
constexpr int jis_class_bits = 8;

constexpr unsigned char jis_class_of(unsigned char b) {
  const auto in_either = [b](const ByteRange(&r)[2]) {
    return in_range(b, r[0]) || in_range(b, r[1]);
  };
  const auto bit = [](bool is, int at) { return is ? 1u << at : 0u; };
  return static_cast<unsigned char>(
      bit(b == jis_escape, jis_bit_escape) | bit(in_range(b, jis_shifts), jis_bit_shift) |
      bit(in_either(jis_single_finals), jis_bit_single_final) |
      bit(in_either(jis_double_finals), jis_bit_double_final) |
      bit(b == jis_to_single, jis_bit_to_single) | bit(b == jis_to_double, jis_bit_to_double));
}

// jis_class_of as two look-ups by nibble, for vector code with a byte
// shuffle: each nibble's entry holds the classes of every byte with that
// nibble, and the two entries ANDed are the byte's own classes (the
// static_assert below holds this over all 256 bytes). 0x42 B: high 4 has
// both finals, low 2 both finals, so B is a final of either kind.
struct JisNibbleTables {
  unsigned char high[16];
  unsigned char low[16];
};
inline constexpr JisNibbleTables jis_class_tables = [] {
  JisNibbleTables t{};
  for (unsigned b = 0; b < 256; ++b) {
    t.high[b >> 4] |= jis_class_of(static_cast<unsigned char>(b));
    t.low[b & 15] |= jis_class_of(static_cast<unsigned char>(b));
  }
  return t;
}();

// --- UTF-8 -------------------------------------------------------------

constexpr ByteRange utf8_continuations = {0x80, 0xBF};
constexpr bool is_utf8_continuation(unsigned char b) { return in_range(b, utf8_continuations); }

// The leads as the Unicode text conversion takes them, by the lead byte
// alone: C0..DF open two bytes, every other byte from 0x80 (E0..FF, and a
// stray continuation byte) three. The character row frames UTF-8 by its
// well-formed sequences instead (utf8_forms).
constexpr ByteRange utf8_two_byte_leads = {0xC0, 0xDF};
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

// --- Characters of more than one byte ------------------------------------
//
// In Shift_JIS, EUC and UTF-8 a character is a well-formed sequence: a lead
// byte of one of the encoding's forms and the bytes that the form takes
// after it. Any other byte stands by itself: a character of one byte, or,
// where the encoding gives it none (a Shift_JIS lead byte, any byte from
// 0x80 in EUC and UTF-8), no character, which the character row marks.

struct CharForm {
  ByteRange lead;
  int length;           // of its characters, the lead included: 2 to 4
  ByteRange second[2];  // the byte after the lead lies in either range
  ByteRange later;      // each byte after the second lies here
};

// An encoding's forms, and the bytes by themselves that are no character:
// those that lie in alone_none once the bits of alone_flip are flipped,
// the same test as the vector code's.
struct Framing {
  const CharForm* forms;
  int form_count;
  unsigned char alone_flip;
  ByteRange alone_none;
};

inline constexpr CharForm sjis_forms[] = {
    {sjis_leads_low, 2, {sjis_trails_low, sjis_trails_high}, no_bytes},
    {sjis_leads_high, 2, {sjis_trails_low, sjis_trails_high}, no_bytes},
};

inline constexpr CharForm euc_forms[] = {
    {euc_pair_bytes, 2, {euc_pair_bytes, euc_pair_bytes}, no_bytes},
    {{euc_kana_prefix, euc_kana_prefix}, 2, {halfwidth_kana, halfwidth_kana}, no_bytes},
    {{euc_three_byte_prefix, euc_three_byte_prefix},
     3,
     {euc_pair_bytes, euc_pair_bytes},
     euc_pair_bytes},
};

// UTF-8's from its well-formed sequences.
inline constexpr auto utf8_char_forms = [] {
  struct Forms {
    CharForm of[sizeof utf8_forms / sizeof utf8_forms[0]];
    int count;
  } forms{};
  for (const Utf8Form& form : utf8_forms)
    if (form.continuations > 0)
      forms.of[forms.count++] = {
          form.lead, 1 + form.continuations, {form.first, form.first}, utf8_continuations};
  return forms;
}();

inline constexpr Framing sjis_framing = {sjis_forms, 2, sjis_lead_flip, sjis_leads_flipped};
inline constexpr Framing euc_framing = {euc_forms, 3, 0, high_bytes};
inline constexpr Framing utf8_framing = {utf8_char_forms.of, utf8_char_forms.count, 0, high_bytes};

// The index of the form that a byte leads, -1 for a byte by itself. An
// index rather than a pointer: with the sanitizers on, GCC will not
// compare the address of a table with nullptr in a constant expression.
constexpr int form_led_by(const Framing& framing, unsigned char lead) {
  for (int k = 0; k < framing.form_count; ++k)
    if (in_range(lead, framing.forms[k].lead)) return k;
  return -1;
}

// The length of the character that a byte opens: 1 for a byte by itself.
constexpr int char_length(const Framing& framing, unsigned char lead) {
  const int k = form_led_by(framing, lead);
  return k < 0 ? 1 : framing.forms[k].length;
}

// Whether b may stand at `index` (1 for the second byte) of a character
// that lead opens.
constexpr bool continues_character(const Framing& framing, unsigned char lead, int index,
                                   unsigned char b) {
  const int k = form_led_by(framing, lead);
  if (k < 0 || index < 1 || index >= framing.forms[k].length) return false;
  const CharForm& form = framing.forms[k];
  if (index > 1) return in_range(b, form.later);
  return in_range(b, form.second[0]) || in_range(b, form.second[1]);
}

constexpr bool is_no_character_alone(const Framing& framing, unsigned char b) {
  return in_range(static_cast<unsigned char>(b ^ framing.alone_flip), framing.alone_none);
}

// The longest character of any of the encodings.
constexpr int longest_character = 4;

// UTF-8's leads by the bits that begin them, as the vector code takes
// them: 110xxxxx two bytes, 1110xxxx three, 11110xxx (and every byte above)
// four. Those that lead no form (C0, C1, F5..FF) take no second byte
// (utf8_second_fits), which leaves them out.
constexpr ByteRange utf8_two_by_bits = {0xC0, 0xDF};
constexpr ByteRange utf8_three_by_bits = {0xE0, 0xEF};
constexpr ByteRange utf8_four_by_bits = {0xF0, 0xFF};

// The bytes that lead a form, C2..F4, as one range.
inline constexpr ByteRange utf8_leads = [] {
  unsigned low = 0xFF, high = 0;
  for (const Utf8Form& form : utf8_forms) {
    if (form.continuations == 0) continue;
    low = form.lead.low < low ? form.lead.low : low;
    high = form.lead.high > high ? form.lead.high : high;
  }
  return ByteRange{static_cast<unsigned char>(low), static_cast<unsigned char>(high)};
}();

// The leads whose second byte lies in a narrower range than 80..BF, each
// one byte (E0, ED, F0, F4): where vector code without a byte shuffle
// tests the second bytes, it moves the bounds of 80..BF by these.
struct NarrowSecond {
  unsigned char lead;
  ByteRange second;
};
inline constexpr auto utf8_narrow_seconds = [] {
  struct Narrow {
    NarrowSecond of[sizeof utf8_forms / sizeof utf8_forms[0]];
    int count;
  } narrow{};
  for (const Utf8Form& form : utf8_forms)
    if (form.continuations > 0 &&
        (form.first.low != utf8_continuations.low || form.first.high != utf8_continuations.high))
      narrow.of[narrow.count++] = {form.lead.low, form.first};
  return narrow;
}();

// Whether `second` may follow `lead` as the second byte of a UTF-8
// character: lead leads a form, and second lies in the range of its form.
constexpr bool utf8_second_fits(unsigned char lead, unsigned char second) {
  const int k = form_led_by(utf8_framing, lead);
  return k >= 0 && in_range(second, utf8_framing.forms[k].second[0]);
}

// utf8_second_fits as three look-ups by nibble, for vector code with a
// byte shuffle: the entries of the lead's high nibble, of its low nibble
// and of the second byte's high nibble, ANDed, are utf8_second_fit where
// the byte fits. That bit marks a continuation byte; each other bit marks
// one block of leads (some high nibbles by some low nibbles) after which
// the continuation bytes of some high nibbles do not fit, and is set for
// those. The ranges of second bytes begin and end on nibbles, so the
// high nibble of the second byte tells. E0 A5: E0's block, the
// continuation bit, and A's entry has the bit but not E0's, so A5 fits.
struct NibbleTables {
  unsigned char lead_high[16];
  unsigned char lead_low[16];
  unsigned char second_high[16];
};
constexpr unsigned char utf8_second_fit = 0x80;

inline constexpr NibbleTables utf8_second_tables = [] {
  // The high nibbles of continuation bytes that do not fit after lead, as
  // bits 0..3 for the nibbles 8..B.
  const auto misfits = [](unsigned lead) {
    unsigned set = 0;
    for (unsigned n = 0; n < 4; ++n)
      if (!utf8_second_fits(static_cast<unsigned char>(lead),
                            static_cast<unsigned char>(utf8_continuations.low + 16 * n)))
        set |= 1u << n;
    return set;
  };
  NibbleTables t{};
  for (unsigned n = 0; n < 16; ++n) {
    t.lead_high[n] = t.lead_low[n] = utf8_second_fit;
    if (in_range(static_cast<unsigned char>(16 * n), utf8_continuations))
      t.second_high[n] = utf8_second_fit;
  }
  unsigned char bit = 1;
  for (unsigned set = 1; set < 16; ++set) {
    // The low nibbles of the leads of this set under each high nibble;
    // high nibbles with the same low nibbles make one block.
    unsigned lows[16] = {};
    for (unsigned lead = 0; lead < 256; ++lead)
      if (misfits(lead) == set) lows[lead >> 4] |= 1u << (lead & 15);
    bool done[16] = {};
    for (unsigned high = 0; high < 16; ++high) {
      if (!lows[high] || done[high]) continue;
      for (unsigned other = high; other < 16; ++other)
        if (lows[other] == lows[high]) {
          t.lead_high[other] |= bit;
          done[other] = true;
        }
      for (unsigned low = 0; low < 16; ++low)
        if (lows[high] >> low & 1) t.lead_low[low] |= bit;
      for (unsigned n = 0; n < 4; ++n)
        if (set >> n & 1) t.second_high[(utf8_continuations.low >> 4) + n] |= bit;
      bit = static_cast<unsigned char>(bit << 1);
    }
  }
  return t;
}();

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
  const Utf8Form form = utf8_form_of(b);
  // Every well-formed lead takes, by itself, the bytes its form has, but a
  // four-byte lead, which the lead-byte rule takes as three.
  return form.continuations < 0 || form.continuations == 3 ||
         utf8_sequence_length(b) == static_cast<size_t>(1 + form.continuations);
}));

// The forms against the classes: Shift_JIS's leads take one trail, and a
// lead alone is no character; EUC's and UTF-8's bytes from 0x80 alone are
// none.
static_assert(for_every_byte([](unsigned char b) {
  return (char_length(sjis_framing, b) == 2) == is_sjis_lead_byte(b) &&
         continues_character(sjis_framing, 0x82, 1, b) == is_sjis_trail_byte(b) &&
         is_no_character_alone(sjis_framing, b) == is_sjis_lead_byte(b) &&
         is_no_character_alone(euc_framing, b) == in_range(b, high_bytes) &&
         is_no_character_alone(utf8_framing, b) == in_range(b, high_bytes);
}));
static_assert(for_every_byte([](unsigned char b) {
  const int length = char_length(euc_framing, b);
  return length == (b == euc_three_byte_prefix                    ? 3
                    : b == euc_kana_prefix || is_euc_pair_byte(b) ? 2
                                                                  : 1);
}));
// UTF-8's leads of each length lie in the range of their bits, and the
// look-ups by nibble give utf8_second_fits for every pair of bytes: each
// second byte range begins and ends on a nibble, and the blocks took no
// more bits than there are.
static_assert(for_every_byte([](unsigned char b) {
  const int length = char_length(utf8_framing, b);
  return (length != 2 || in_range(b, utf8_two_by_bits)) &&
         (length != 3 || in_range(b, utf8_three_by_bits)) &&
         (length != 4 || in_range(b, utf8_four_by_bits)) &&
         (length > 1 || (!utf8_second_fits(b, 0x80) && !utf8_second_fits(b, 0xBF)));
}));
static_assert(for_every_byte([](unsigned char b) {
  return in_range(b, utf8_leads) == (char_length(utf8_framing, b) > 1);
}));
static_assert([] {
  for (int k = 0; k < utf8_narrow_seconds.count; ++k) {
    const NarrowSecond& n = utf8_narrow_seconds.of[k];
    const int f = form_led_by(utf8_framing, n.lead);
    if (f < 0 || utf8_framing.forms[f].lead.low != utf8_framing.forms[f].lead.high ||
        !in_range(n.second.low, utf8_continuations) ||
        !in_range(n.second.high, utf8_continuations))
      return false;
  }
  return utf8_narrow_seconds.count > 0;
}());
// The look-ups agree with utf8_second_fits for every pair of bytes: the
// ranges of second bytes begin and end on nibbles, so within one high
// nibble of the second byte the rule gives the same answer as at its first
// and its last byte, and those two are compared (every byte of every
// nibble would pass clang's limit of steps in a constant expression).
static_assert([] {
  for (int k = 0; k < utf8_framing.form_count; ++k) {
    const ByteRange second = utf8_framing.forms[k].second[0];
    if (second.low % 16 != 0 || second.high % 16 != 15) return false;
  }
  const NibbleTables& t = utf8_second_tables;
  for (unsigned lead = 0; lead < 256; ++lead)
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      const unsigned looked_up = t.lead_high[lead >> 4] & t.lead_low[lead & 15] & t.second_high[nibble];
      for (unsigned end = 0; end < 2; ++end)
        if ((looked_up == utf8_second_fit) !=
            utf8_second_fits(static_cast<unsigned char>(lead),
                             static_cast<unsigned char>(16 * nibble + 15 * end)))
          return false;
    }
  return true;
}());

static_assert([] {
  const Framing* framings[] = {&sjis_framing, &euc_framing, &utf8_framing};
  for (const Framing* framing : framings)
    for (int k = 0; k < framing->form_count; ++k)
      if (framing->forms[k].length > longest_character) return false;
  return true;
}());

static_assert([] {
  for (unsigned b = 0; b < 256; ++b)
    if ((jis_class_tables.high[b >> 4] & jis_class_tables.low[b & 15]) !=
        jis_class_of(static_cast<unsigned char>(b)))
      return false;
  return true;
}());

}  // namespace byte_class_checks

#endif
