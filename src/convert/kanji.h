// The Kanji code arithmetic: JIS X 0208 pairs, as they stand in JIS and in
// EUC text, into Shift_JIS, by arithmetic alone and for any byte pair.
#ifndef MBPEEK_CONVERT_KANJI_H
#define MBPEEK_CONVERT_KANJI_H

#include <cstdint>

#include "common/byte_classes.h"

// Shift_JIS lead byte in the upper 8 bits, trail byte in the lower 8.
uint16_t jis_to_sjis(unsigned first, unsigned second);
uint16_t euc_to_sjis(unsigned first, unsigned second);

// The two bytes of those results, modulo 256, written as arithmetic
// without branches so that the line display can apply them to a whole
// line at once, in vectors too; the pair functions above are made of them,
// so the rule stands here alone. Two rows share a lead byte, the odd row
// first; rows from 63 on (JIS 0x5F, EUC 0xDF) take the lead bytes from
// 0xE0. An odd row's trail bytes skip 0x7F; an even row's start at 0x9F.
// JIS and EUC differ only in the constants of the rule.
struct PairRule {
  uint8_t lead_base;        // lead: (first >> 1) + lead_base + (first & 1)
  uint8_t lead_high_from;   //   and 0x40 more from this first byte on
  uint8_t trail_odd;        // trail after an odd first: second + trail_odd
  uint8_t trail_odd_above;  //   and 1 more above this second byte
  uint8_t trail_even;       // trail after an even first: second + trail_even
};

inline constexpr PairRule jis_pair_rule = {0x70, 0x5F, 0x1F, 0x5F, 0x7E};
inline constexpr PairRule euc_pair_rule = {0x30, 0xDF, static_cast<uint8_t>(-0x61), 0xDF,
                                           static_cast<uint8_t>(-2)};

constexpr uint8_t pair_lead(const PairRule& rule, uint8_t first) {
  return static_cast<uint8_t>((first >> 1) + rule.lead_base + (first & 1) +
                              (first >= rule.lead_high_from ? 0x40 : 0));
}
constexpr uint8_t pair_trail(const PairRule& rule, uint8_t first, uint8_t second) {
  return static_cast<uint8_t>((first & 1) ? second + rule.trail_odd +
                                                (second > rule.trail_odd_above ? 1 : 0)
                                          : second + rule.trail_even);
}

inline uint8_t sjis_lead_of_jis(uint8_t first) { return pair_lead(jis_pair_rule, first); }
inline uint8_t sjis_trail_of_jis(uint8_t first, uint8_t second) {
  return pair_trail(jis_pair_rule, first, second);
}
inline uint8_t sjis_lead_of_euc(uint8_t first) { return pair_lead(euc_pair_rule, first); }
inline uint8_t sjis_trail_of_euc(uint8_t first, uint8_t second) {
  return pair_trail(euc_pair_rule, first, second);
}

#endif
