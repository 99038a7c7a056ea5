// The terminal cells of characters as the committed table has them: the
// widths that wcwidth gives in C.UTF-8 by its rules, for code points of
// every kind, and, where this machine's C library is the one the table
// was made from, every code point against it.
#include <gtest/gtest.h>

#include <string>

#include "convert/widths.h"

#if defined(__GLIBC__)
#include <gnu/libc-version.h>

#include <clocale>
#include <cwchar>
#endif

namespace {

// Checks char_width and shown_cells in three independent tests. The first walks a hand-written
// list of code points, and the second tries shown_cells with different byte counts. The third,
// built only with glibc, sweeps the whole code space against wcwidth and skips itself unless the
// library version and the locale fit. That sweep changes the process-wide LC_CTYPE locale, so it
// has to put the old one back.
struct WidthCase {
  uint32_t code_point;
  int width;
  const char* what;
};

// A width of -1 means not printable, while 0 means valid but taking no cell. The last two rows lie
// beyond the range of the full sweep below, so out-of-range input is checked only here.
const WidthCase width_cases[] = {
    {0x0000, 0, "NUL takes no cell"},
    {0x0009, -1, "a C0 control"},
    {0x001B, -1, "ESC"},
    {0x0020, 1, "the blank"},
    {0x007E, 1, "tilde"},
    {0x007F, -1, "DEL"},
    {0x0080, -1, "the first C1 control"},
    {0x009F, -1, "the last C1 control"},
    {0x00A0, 1, "no-break space"},
    {0x00E9, 1, "e with acute"},
    {0x00C4, 1, "capital A with diaeresis"},
    {0x00D7, 1, "multiplication sign, ambiguous"},
    {0x0301, 0, "combining acute accent"},
    {0x0378, -1, "unassigned in Greek"},
    {0x03B1, 1, "Greek alpha, ambiguous"},
    {0x0416, 1, "Cyrillic Zhe"},
    {0x05D0, 1, "Hebrew alef"},
    {0x0627, 1, "Arabic alef"},
    {0x0E01, 1, "Thai ko kai"},
    {0x1100, 2, "Hangul choseong kiyeok, wide"},
    {0x1160, 0, "Hangul jungseong filler"},
    {0x200B, 0, "zero width space"},
    {0x200D, 0, "zero width joiner"},
    {0x2026, 1, "horizontal ellipsis, ambiguous"},
    {0x2028, -1, "line separator"},
    {0x2500, 1, "box drawing, ambiguous"},
    {0x3000, 2, "ideographic space"},
    {0x3040, -1, "unassigned before the hiragana"},
    {0x3042, 2, "hiragana a"},
    {0x3099, 0, "combining voiced sound mark"},
    {0x30A2, 2, "katakana a"},
    {0x4E00, 2, "the first CJK ideograph"},
    {0x4EEC, 2, "a simplified Chinese ideograph"},
    {0x9FA5, 2, "a late CJK ideograph"},
    {0xAC00, 2, "the first Hangul syllable"},
    {0xD55C, 2, "Hangul han"},
    {0xD7A3, 2, "the last Hangul syllable"},
    {0xD800, -1, "the first surrogate"},
    {0xDBFF, -1, "the last high surrogate"},
    {0xDC00, -1, "the first low surrogate"},
    {0xDFFF, -1, "the last surrogate"},
    {0xE000, 1, "the first private-use character"},
    {0xF8FF, 1, "the last private-use character of the BMP"},
    {0xFEFF, 0, "byte order mark, zero width no-break space"},
    {0xFF01, 2, "full-width exclamation mark"},
    {0xFF71, 1, "half-width katakana a"},
    {0xFFFD, 1, "replacement character, ambiguous"},
    {0xFFFE, -1, "noncharacter"},
    {0xFFFF, -1, "noncharacter"},
    {0x1F600, 2, "grinning face"},
    {0x20000, 2, "CJK extension B"},
    {0xE0001, 0, "language tag"},
    {0xF0000, 1, "supplementary private use"},
    {0x10FFFD, 1, "the last private-use character"},
    {0x10FFFF, -1, "the last code point, a noncharacter"},
    {0x110000, -1, "past the last code point"},
    {0xFFFFFFFF, -1, "far past it"},
};

TEST(CharWidth, CodePointsOfEveryKind) {
  for (const WidthCase& c : width_cases)
    EXPECT_EQ(char_width(c.code_point), c.width) << c.what << " U+" << std::hex << c.code_point;
}

// Shown: printable, one or two cells, no more than its bytes.
TEST(CharWidth, ShownCells) {
  EXPECT_EQ(shown_cells('A', 1), 1);
  EXPECT_EQ(shown_cells(0x3042, 3), 2);
  // A character too wide for its bytes gives 0 rather than being clipped to 1; the next line holds
  // the boundary, where two cells just fit two bytes.
  EXPECT_EQ(shown_cells(0x3042, 1), 0) << "two cells above one byte";
  EXPECT_EQ(shown_cells(0x3042, 2), 2);
  EXPECT_EQ(shown_cells(0x00E9, 2), 1);
  EXPECT_EQ(shown_cells(0x0301, 2), 0);
  EXPECT_EQ(shown_cells(0x0085, 2), 0);
  // char_width gives -1 for this surrogate, but shown_cells must turn that into 0, so callers get
  // no negative count.
  EXPECT_EQ(shown_cells(0xD800, 2), 0);
  EXPECT_EQ(shown_cells(0x1F600, 4), 2);
}

#if defined(__GLIBC__)
// On the C library that made the table, every code point as its wcwidth
// gives it in C.UTF-8.
TEST(CharWidth, EveryCodePointAsTheLibraryOfTheTable) {
  if (std::string(gnu_get_libc_version()) != width_table::kLibraryVersion)
    GTEST_SKIP() << "the table is of the C library " << width_table::kLibraryVersion;
  // Passing nullptr only queries the locale. The name is copied because a later setlocale call may
  // overwrite the returned string.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  // A failed setlocale leaves the locale unchanged, so skipping here needs no restoring.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  int differing = 0;
  for (uint32_t c = 0; c < 0x110000; ++c) {
    const int expected = wcwidth(static_cast<wchar_t>(c));
    // The counter rises on every mismatch, but only the first five are printed: 12 mismatches give
    // five messages and a final count of 12.
    if (char_width(c) != expected && ++differing <= 5)
      ADD_FAILURE() << "U+" << std::hex << c << ": table " << char_width(c) << ", wcwidth "
                    << expected;
  }
  // ADD_FAILURE does not end the test, so this is reached even after mismatches.
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_EQ(differing, 0);
}
#endif

}  // namespace
