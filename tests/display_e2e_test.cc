// The character row of every interpretation end to end: the same sentence
// in each encoding, and characters cut at a group separator and a line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"

namespace {

// The character rows of a dump: each follows the blank line of its line.
std::vector<std::string> char_rows(const std::string& out) {
  std::vector<std::string> rows;
  const std::string lead = "\n         ";
  size_t at = 0;
  while ((at = out.find(lead, at)) != std::string::npos) {
    if (at == 0 || out[at - 1] == '\n') {
      size_t end = out.find('\n', at + lead.size());
      rows.push_back(out.substr(at + lead.size(), end - at - lead.size()));
      at = end;
    } else {
      at += lead.size();
    }
  }
  return rows;
}

// "日本語のテキスト" in Shift_JIS, as the character row shows it.
const std::string sentence_sjis = hex_bytes("93FA 967B 8CEA 82CC 8365 834C 8358 8367");
std::string sjis_char(int i) { return sentence_sjis.substr(2 * i, 2); }
std::string sentence_padded() {  // every character followed by a blank
  std::string row;
  for (int i = 0; i < 8; ++i) row += sjis_char(i) + " ";
  return row;
}

struct RowCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::string> rows;
};

std::string a(int count) { return std::string(count, 'A'); }
std::string pairs(const std::string& pair, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += pair;
  return s;
}

const RowCase row_cases[] = {
    // One group of 64, so no separator and no cut falls inside the sentence.
    {"the sentence in Shift_JIS", {"-sjis", "-g=64"}, sentence_sjis, {sentence_sjis}},
    {"the sentence in EUC", {"-euc", "-g=64"},
     hex_bytes("C6FC CBDC B8EC A4CE A5C6 A5AD A5B9 A5C8"), {sentence_sjis}},
    {"the sentence in JIS", {"-jis", "-g=64"},
     hex_bytes("1B2442 467C 4B5C 386C 244E 2546 252D 2539 2548 1B2842"),
     {".$B" + sentence_sjis + ".(B"}},
    {"the sentence in UTF-8", {"-utf8", "-g=64"},
     hex_bytes("E697A5 E69CAC E8AA9E E381AE E38386 E382AD E382B9 E38388"), {sentence_padded()}},
    {"the sentence in UTF-16LE", {"-ucs2", "-g=64"},
     hex_bytes("E565 2C67 9E8A 6E30 C630 AD30 B930 C830"), {sentence_sjis}},
    {"a byte order mark heads the UTF-16LE line masked", {"-ucs2", "-g=64"},
     hex_bytes("FFFE E565 2C67"), {".." + sentence_sjis.substr(0, 4)}},
    // Standard input is never detected: 42 30 is the hiragana a.
    {"standard input stays low byte first after FE FF", {"-ucs2", "-g=64"},
     hex_bytes("FEFF 4230 4100"), {".." + hex_bytes("82A0") + "A "}},

    // Cut at the separator after the 16th byte.
    {"EUC cut at a separator", {"-euc"}, a(15) + hex_bytes("A4A2") + "B",
     {a(15) + ". .B"}},
    {"JIS cut at a separator", {"-jis"}, hex_bytes("1B2442") + pairs(hex_bytes("2422"), 7) +
                                             hex_bytes("1B2842"),
     {".$B" + pairs(hex_bytes("82A0"), 6) + ". ..(B"}},
    {"UTF-8 cut at a separator", {"-utf8"}, a(14) + hex_bytes("E38182") + "B",
     {a(14) + ".. .B"}},
    {"UCS-2 cut at a separator of an odd group", {"-ucs2", "-g=9"},
     pairs(hex_bytes("4100"), 4) + hex_bytes("4230"), {"A A A A . ."}},

    // Cut at the end of a line: the next line converts behind its cut cells.
    {"SJIS cut at a line end", {"-sjis"}, a(63) + hex_bytes("82A0") + "B",
     {a(16) + " " + a(16) + " " + a(16) + " " + a(15) + ". ", ".B"}},
    {"EUC cut at a line end", {"-euc", "-g=64"}, a(63) + hex_bytes("A4A2") + "B",
     {a(63) + ". ", ".B"}},
    {"JIS cut at a line end", {"-jis", "-g=64"},
     hex_bytes("1B2442") + pairs(hex_bytes("2422"), 30) + hex_bytes("24 22 2422 1B2842"),
     {".$B" + pairs(hex_bytes("82A0"), 30) + ". ", "." + hex_bytes("82A0") + ".(B"}},
    {"UTF-8 cut at a line end", {"-utf8", "-g=64"}, a(62) + hex_bytes("E38182") + "B" +
                                                      hex_bytes("E38184"),
     {a(62) + ".. ", ".B" + hex_bytes("82A2") + " "}},
};

TEST(DisplayEndToEnd, CharacterRows) {
  for (const RowCase& c : row_cases) {
    ToolRun run = run_tool(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(char_rows(run.out), c.rows) << c.name;
  }
}

}  // namespace
