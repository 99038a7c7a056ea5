// The character row for a UTF-8 terminal (POSIX): the rule case by case,
// with the UTF-8 of each character worked out from the code page's
// published mapping, and the line-at-a-time conversion against the byte
// walk and against the C library's own idea of the terminal cells.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "convert/utf8_row.h"
#include "platform/platform.h"
#include "support/run_tool.h"
#include "support/vector_levels.h"

namespace {

using Convert = unsigned char* (*)(unsigned char*, const unsigned char*, size_t, unsigned char);

std::string convert(Convert f, const std::string& row, unsigned char mark) {
  std::vector<unsigned char> out(most_char_row_bytes(row.size()), 0xEE);
  const auto* in = reinterpret_cast<const unsigned char*>(row.data());
  const unsigned char* end = f(out.data(), in, row.size(), mark);
  return std::string(reinterpret_cast<const char*>(out.data()), end - out.data());
}

struct RowCase {
  const char* what;
  const char* row;  // code page 932, in hex
  unsigned char mark;
  const char* shown;  // UTF-8, in hex
};

// 20 is the blank after a character of one cell; 2E is '.'.
const RowCase row_cases[] = {
    {"printable ASCII as it is, backslash and tilde too", "41 5C 7E 20 7D", '.', "41 5C 7E 20 7D"},
    {"half-width katakana, first, a, last", "A1 B1 C0 DF", '.', "EFBDA1 EFBDB1 EFBE80 EFBE9F"},
    {"hiragana a takes two cells", "82A0", '.', "E38182"},
    {"full-width reverse solidus", "815F", '.', "EFBCBC"},
    {"full-width tilde", "8160", '.', "EFBD9E"},
    {"the lead byte of a pair may be a trail byte before it", "889F", '.', "E4BA9C"},
    {"Greek alpha takes one cell: two bytes and a blank", "83BF", '.', "CEB1 20"},
    {"box drawing takes one cell", "849F", '.', "E29480 20"},
    {"NEC Roman numeral one takes one cell", "8754", '.', "E285A0 20"},
    {"IBM small Roman numeral one takes one cell", "FA40", '.', "E285B0 20"},
    {"user-defined area, private use", "F040", '.', "EE8080 20"},
    {"last user-defined pair", "F9FC", '.', "EE9D97 20"},
    {"an unassigned pair shows two marks", "8540", '.', "2E 2E"},
    {"a pair below the first kanji is unassigned too", "8888", '.', "2E 2E"},
    {"pairs are taken from the left", "81 81 40", '.', "EFBC9D 40"},
    {"a lone lead at the row's end", "41 82", '.', "41 2E"},
    {"a lead before the group separator", "82 20 41", '.', "2E 20 41"},
    {"a lead before a byte that is no trail", "82 7F 82 3F", '.', "2E 2E 2E 3F"},
    {"bytes that are no character", "7F 80 A0 FD FE FF", '.', "2E 2E 2E 2E 2E 2E"},
    {"a control byte never reaches the terminal", "01 41", 0x01, "2E 41"},
    {"mark '*' for the bytes that are no character", "80 8540 82", '*', "2A 2A 2A 2A"},
    {"mark B7 shows as its half-width katakana", "B7 80 8540", 0xB7, "EFBDB7 EFBDB7 EFBDB7 EFBDB7"},
    {"mark 80 is no character itself and shows as '.'", "80 80 8540 41", 0x80, "2E 2E 2E 2E 41"},
    {"a mark does not change a character", "82A0 A1", '*', "E38182 EFBDA1"},
};

// Each case on its own, behind printable ASCII so that it lies in the
// first or the second word of the line-at-a-time bits, or across them.
TEST(Utf8Row, Cases) {
  const size_t prefixes[] = {0, 15, 16, 62, 63, 64, 100};
  for (const RowCase& c : row_cases) {
    for (size_t prefix : prefixes) {
      const std::string lead_in(prefix, 'A');
      const std::string row = lead_in + hex_bytes(c.row);
      const std::string shown = lead_in + hex_bytes(c.shown);
      EXPECT_EQ(convert(cp932_row_to_utf8, row, c.mark), shown) << c.what << ", after " << prefix;
      EXPECT_EQ(convert(cp932_row_to_utf8_reference, row, c.mark), shown)
          << c.what << ", after " << prefix << ", byte by byte";
    }
  }
}

// The cells that the C library counts for UTF-8 text: -1 for a control
// character or bytes that are not UTF-8.
int terminal_cells(const std::string& text) {
  std::mbstate_t state{};
  int cells = 0;
  for (size_t at = 0; at < text.size();) {
    wchar_t c;
    const size_t used = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
    if (used == 0 || used > text.size() - at) return -1;
    const int width = wcwidth(c);
    if (width < 0) return -1;
    cells += width;
    at += used;
  }
  return cells;
}

// Rows of bytes of every class, lead and trail bytes most: the conversion
// a line at a time, at every vector level, must agree with the byte walk,
// and every column must be one cell as the C library counts them.
class Utf8RowAtLevel : public AtVectorLevel {};
MBPEEK_AT_EVERY_VECTOR_LEVEL(Utf8RowAtLevel);

TEST_P(Utf8RowAtLevel, RandomRowsAgreeWithTheWalkAndKeepOneCellAColumn) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::mt19937 random(14);
  const unsigned char kinds[][2] = {{0x00, 0xFF}, {0x81, 0x9F}, {0xE0, 0xFC}, {0x40, 0xFC},
                                    {0x20, 0x7E}, {0xA1, 0xDF}, {0x7F, 0xA0}};
  const unsigned char marks[] = {'.', '*', 0xB7, 0x80, 0x01, 0x82};
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 10; ++round) {
    const size_t size = random() % 140;
    std::string row(size, ' ');
    for (char& b : row) {
      const auto* kind = kinds[random() % std::size(kinds)];
      b = static_cast<char>(kind[0] + random() % (kind[1] - kind[0] + 1));
    }
    const unsigned char mark = marks[random() % std::size(marks)];
    const std::string fast = convert(cp932_row_to_utf8, row, mark);
    const std::string walk = convert(cp932_row_to_utf8_reference, row, mark);
    const int cells = terminal_cells(fast);
    if (fast != walk || cells != static_cast<int>(size)) {
      ++failures;
      ADD_FAILURE() << "row " << testing::PrintToString(row) << " mark " << int{mark} << ": "
                    << cells << " cells";
    }
  }
  std::setlocale(LC_CTYPE, "C");
}

// The full line's row given as its 64 columns, in groups of 16 with a
// blank behind each: pairs that the blanks part, lead bytes at the end of a
// group, rows of printable ASCII only, lines of text, every mark.
TEST_P(Utf8RowAtLevel, GroupsOf16AgreeWithTheWalkOverTheirRow) {
  std::mt19937 random(15);
  const unsigned char kinds[][2] = {{0x00, 0xFF}, {0x81, 0x9F}, {0xE0, 0xFC}, {0x40, 0xFC},
                                    {0x20, 0x7E}, {0xA1, 0xDF}};
  const unsigned char marks[] = {'.', '*', 0x80, 0x01, 0xB7};
  // Lines of whole pairs, printable ASCII and bytes that show the mark, but
  // no half-width katakana byte of its own, the common case of text: every
  // column there shows one byte or two.
  const unsigned char leads[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}};
  const unsigned char trails[][2] = {{0x40, 0x7E}, {0x80, 0xFC}};
  const unsigned char singles[][2] = {{0x20, 0x7E}, {0x20, 0x7E}, {0x00, 0x1F},
                                      {0x7F, 0x80}, {0xFD, 0xFF}, {0x81, 0x9F}};
  const auto pick = [&random](const unsigned char* kind) {
    return static_cast<char>(kind[0] + random() % (kind[1] - kind[0] + 1));
  };
  for (int round = 0; round < 5000; ++round) {
    const bool ascii_only = round % 10 == 0, text = round % 2 == 1;
    std::string columns(64, ' ');
    for (size_t at = 0; at < columns.size() && text;) {
      if (random() % 3 == 0) {
        columns[at++] = pick(singles[random() % std::size(singles)]);
        continue;
      }
      columns[at++] = pick(leads[random() % 2]);
      if (at < columns.size()) columns[at++] = pick(trails[random() % 2]);
    }
    for (char& b : columns) {
      if (text) break;
      b = pick(ascii_only ? kinds[4] : kinds[random() % std::size(kinds)]);
    }
    std::string row;
    for (int g = 0; g < 4; ++g) row += columns.substr(16 * g, 16) + " ";
    const unsigned char mark = marks[random() % (text ? 4 : std::size(marks))];
    std::vector<unsigned char> out(most_char_row_bytes(row.size()), 0xEE);
    const unsigned char* end = cp932_groups_of_16_to_utf8(
        out.data(), reinterpret_cast<const unsigned char*>(columns.data()), mark);
    const std::string groups(reinterpret_cast<const char*>(out.data()), end - out.data());
    ASSERT_EQ(groups, convert(cp932_row_to_utf8_reference, row, mark))
        << "columns " << testing::PrintToString(columns) << " mark " << int{mark};
  }
}

// The cases above as a full line meets them: each at the end of one of the
// four groups of 16 columns, behind 'A's, which begin no pair, and the
// other groups all 'A', converted from the 64 columns at every level.
TEST_P(Utf8RowAtLevel, CasesAtTheEndOfEachGroup) {
  for (const RowCase& c : row_cases) {
    const std::string bytes = hex_bytes(c.row);
    ASSERT_LE(bytes.size(), 16u) << c.what;
    for (int g = 0; g < 4; ++g) {
      std::string columns(64, 'A');
      columns.replace(16 * g + 16 - bytes.size(), bytes.size(), bytes);
      std::string shown;
      for (int k = 0; k < 4; ++k)
        shown += k == g ? std::string(16 - bytes.size(), 'A') + hex_bytes(c.shown) + " "
                        : std::string(16, 'A') + " ";
      std::vector<unsigned char> out(most_char_row_bytes(68), 0xEE);
      const unsigned char* end = cp932_groups_of_16_to_utf8(
          out.data(), reinterpret_cast<const unsigned char*>(columns.data()), c.mark);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), end - out.data()), shown)
          << c.what << ", in group " << g;
    }
  }
}

// Every lead byte with every byte that may follow it, undecoded pairs and
// a lead byte before a byte that is no trail byte among them, converted in
// full lines as the groups path takes them: seven to a group, at even and
// at odd columns behind an 'A', each line the same as the walk over its
// row, at every level.
TEST_P(Utf8RowAtLevel, EveryPairInGroupsAgreesWithTheWalk) {
  std::vector<std::string> pairs;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (unsigned next = 0x30; next <= 0xFF; ++next)
      pairs.push_back({static_cast<char>(lead), static_cast<char>(next)});
  }
  for (int odd = 0; odd < 2; ++odd) {
    for (size_t first = 0; first < pairs.size(); first += 28) {
      std::string columns;
      for (int g = 0; g < 4; ++g) {
        std::string group = odd ? "A" : "";
        for (size_t p = first + 7 * g; p < first + 7 * g + 7; ++p)
          group += p < pairs.size() ? pairs[p] : "AA";
        columns += group.append(16 - group.size(), 'B');
      }
      std::string row;
      for (int g = 0; g < 4; ++g) row += columns.substr(16 * g, 16) + " ";
      std::vector<unsigned char> out(most_char_row_bytes(row.size()), 0xEE);
      const unsigned char* end = cp932_groups_of_16_to_utf8(
          out.data(), reinterpret_cast<const unsigned char*>(columns.data()), '.');
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), end - out.data()),
                convert(cp932_row_to_utf8_reference, row, '.'))
          << "columns " << testing::PrintToString(columns);
    }
  }
}

// Every pair the code page decodes covers its two columns, and the units
// come out as the published mapping has them in a few well-known rows.
TEST(Utf8Row, EveryPairTakesTwoCells) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  int failures = 0, decoded = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string row = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string shown = convert(cp932_row_to_utf8_reference, row, '.');
      if (shown != "..") ++decoded;
      if (terminal_cells(shown) != 2 && ++failures <= 10)
        ADD_FAILURE() << std::hex << lead << trail << " shows " << testing::PrintToString(shown);
    }
  }
  std::setlocale(LC_CTYPE, "C");
  // JIS X 0208 (6879), the NEC row 13 (83), the NEC-selected and the IBM
  // extensions (374 and 388) and the user-defined area (1880).
  EXPECT_EQ(decoded, 6879 + 83 + 374 + 388 + 1880);
}

}  // namespace
