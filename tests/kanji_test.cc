// Shift_JIS pairs from JIS and EUC pairs, by arithmetic modulo 256: the
// pair functions, and the same pairs as the tool's line display shows them
// (a JIS pair by its cells, an EUC pair by its high bit).
#include <gtest/gtest.h>

#include <cstdint>

#include "common/settings.h"
#include "convert/display.h"
#include "convert/kanji.h"
#include "support/cells.h"
#include "support/code_path.h"

namespace {

// The Shift_JIS form of one pair under the interpretation (JIS or EUC), by
// the code under test. The display takes an EUC pair only where its first
// byte has the high bit, and shows half-width katakana (8E A1..DF) and
// three-byte characters (8F) otherwise; *shown is false for those.
uint16_t pair_of(CodePath path, int32_t interpretation, unsigned first, unsigned second,
                 bool* shown = nullptr) {
  if (shown) *shown = true;
  if (path == REFERENCE_CODE)
    return interpretation == JIS ? jis_to_sjis(first, second) : euc_to_sjis(first, second);
  const bool katakana = first == 0x8E && second >= 0xA1 && second <= 0xDF;
  if (interpretation == EUC && (first < 0x80 || katakana || first == 0x8F)) {
    if (shown) *shown = false;
    return 0;
  }
  reset_settings();
  settings.interpretation = interpretation;
  const unsigned char line[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
  const ByteCell cells[2] = {make_cell(LEAD, false), make_cell(LAST, false)};
  unsigned char out[3] = {};
  convert_line_for_display(line, 0, 2, cells, out);
  reset_settings();
  return static_cast<uint16_t>(out[0] << 8 | out[1]);
}

struct PairCase {
  unsigned first;
  unsigned second;
  uint16_t expected;
};

class KanjiExamples : public AgainstCodePaths {};

MBPEEK_AGAINST_EVERY_CODE_PATH(KanjiExamples);

void expect_pairs(CodePath path, int32_t interpretation, const PairCase* begin, const PairCase* end) {
  for (const PairCase* c = begin; c != end; ++c) {
    bool shown = true;
    const uint16_t result = pair_of(path, interpretation, c->first, c->second, &shown);
    if (!shown) continue;  // a pair the display never hands to the arithmetic
    EXPECT_EQ(result, c->expected) << std::hex << c->first << " " << c->second;
  }
}

TEST_P(KanjiExamples, JisPairs) {
  const PairCase cases[] = {
      // Characters of the set, across the row and cell boundaries.
      {0x21, 0x21, 0x8140}, {0x24, 0x22, 0x82A0}, {0x30, 0x21, 0x889F},
      {0x21, 0x5F, 0x817E}, {0x21, 0x60, 0x8180}, {0x5D, 0x7E, 0x9F9E},
      {0x5E, 0x21, 0x9F9F}, {0x5F, 0x21, 0xE040}, {0x7E, 0x7E, 0xEFFC},
      {0x5D, 0x21, 0x9F40}, {0x5E, 0x7E, 0x9FFC}, {0x60, 0x21, 0xE09F},
      // Outside the set the same rules wrap modulo 256.
      {0x21, 0x7F, 0x819F}, {0x00, 0x00, 0x707E}, {0xFF, 0xFF, 0x301F},
      {0x1B, 0x24, 0x7E43}, {0x80, 0x90, 0xF00E},
  };
  expect_pairs(GetParam(), JIS, std::begin(cases), std::end(cases));
}

TEST_P(KanjiExamples, EucPairs) {
  const PairCase cases[] = {
      {0xA1, 0xA1, 0x8140}, {0xA4, 0xA2, 0x82A0}, {0xDE, 0xA1, 0x9F9F},
      {0xFE, 0xFE, 0xEFFC}, {0x8E, 0xB1, 0x77AF}, {0xDF, 0xA1, 0xE040},
      {0xE0, 0xA1, 0xE09F}, {0xDD, 0xE0, 0x9F80}, {0xA1, 0xDF, 0x817E},
      // The three-byte prefix and bytes outside the set wrap as well.
      {0x8F, 0xE0, 0x7880}, {0x8F, 0xA2, 0x7841}, {0x00, 0x00, 0x30FE},
      {0xFF, 0x00, 0xF09F}, {0xAF, 0x41, 0x88E0},
  };
  expect_pairs(GetParam(), EUC, std::begin(cases), std::end(cases));
}

// Every character of the set, against the row and cell layout of the
// Shift_JIS code: two rows per lead byte, odd rows on the lower trails.
TEST_P(KanjiExamples, WholeCharacterSetFollowsRowAndCellLayout) {
  for (unsigned row = 1; row <= 94; ++row) {
    const unsigned lead =
        row <= 62 ? 0x81 + (row - 1) / 2 : 0xE0 + (row - 63) / 2;
    for (unsigned cell = 1; cell <= 94; ++cell) {
      unsigned trail;
      if (row % 2 == 0) {
        trail = 0x9E + cell;
      } else {
        trail = cell <= 63 ? 0x3F + cell : 0x40 + cell;
      }
      const auto expected = static_cast<uint16_t>(lead << 8 | trail);
      ASSERT_EQ(pair_of(GetParam(), JIS, row + 0x20, cell + 0x20), expected)
          << "row " << row << " cell " << cell;
      ASSERT_EQ(pair_of(GetParam(), EUC, row + 0xA0, cell + 0xA0), expected)
          << "row " << row << " cell " << cell;
    }
  }
}

}  // namespace
