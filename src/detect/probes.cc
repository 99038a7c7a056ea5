// Byte tests the scoring pass applies to the bytes just behind its position.
#include "detect/detect.h"

// One row per high nibble. 1 = Shift_JIS lead byte (0x81-0x9F, 0xE0-0xFC),
// 2 = half-width katakana (0xA1-0xDF); 0x80, 0xA0 and 0xFD-0xFF are neither.
const unsigned char sjis_class_table[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x70
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xA0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xB0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xC0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xD0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,  // 0xF0
};

namespace {

constexpr unsigned char kSjisLeadBit = 1;

int in_range(unsigned char value, unsigned char low, unsigned char high) {
  return value >= low && value <= high;
}

}  // namespace

int is_sjis_lead(int32_t value) {
  if (value >= 256) return 0;
  // Below 256 only the low eight bits count, which also keeps a negative
  // value inside the table.
  return sjis_class_table[value & 0xFF] & kSjisLeadBit;
}

int is_dbcs_pair(unsigned char first, unsigned char second) {
  const int euc_pair = in_range(first, 0xA1, 0xFE) && in_range(second, 0xA1, 0xFE);
  const int euc_kana_pair = first == 0x8E && in_range(second, 0xA1, 0xDF);
  // The lead range stops at 0xEF here, short of the table's 0xFC: the
  // rows above hold only user-defined characters, which text seldom has.
  const int sjis_pair = (in_range(first, 0x81, 0x9F) || in_range(first, 0xE0, 0xEF)) &&
                        (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFC));
  return euc_pair || euc_kana_pair || sjis_pair;
}
