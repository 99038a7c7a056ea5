// Byte tests the scoring pass applies to the bytes just behind its position.
#include "detect/detect.h"

#include "common/byte_classes.h"

// Bit 0: Shift_JIS lead byte (0x81-0x9F, 0xE0-0xFC), bit 1: half-width
// katakana (0xA1-0xDF); 0x80, 0xA0 and 0xFD-0xFF are neither.
constinit const std::array<unsigned char, 256> sjis_class_table = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    table[b] = static_cast<unsigned char>((is_sjis_lead_byte(byte) ? 1 : 0) |
                                          (is_halfwidth_kana(byte) ? 2 : 0));
  }
  return table;
}();

namespace {

constexpr unsigned char kSjisLeadBit = 1;
constexpr unsigned char kLastTextSjisLead = 0xEF;

}  // namespace

int is_sjis_lead(int32_t value) {
  if (value >= 256) return 0;
  // Below 256 only the low eight bits count, which also keeps a negative
  // value inside the table.
  return sjis_class_table[value & 0xFF] & kSjisLeadBit;
}

int is_dbcs_pair(unsigned char first, unsigned char second) {
  const bool euc_pair = is_euc_pair_byte(first) && is_euc_pair_byte(second);
  const bool euc_kana_pair = first == euc_kana_prefix && is_halfwidth_kana(second);
  // The lead range stops at 0xEF here, short of the table's 0xFC: the
  // rows above hold only user-defined characters, which text seldom has.
  const bool sjis_pair = is_sjis_lead_byte(first) && first <= kLastTextSjisLead &&
                         is_sjis_trail_byte(second);
  return euc_pair || euc_kana_pair || sjis_pair;
}
