// The character row of every interpretation end to end: the same sentence
// in each encoding, characters cut at a group separator and a line end, and
// real text in every encoding, each character over exactly its own bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/dump_reader.h"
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
    // Under the option too standard input follows the mark: 30 42 is the
    // hiragana a.
    {"standard input that begins FE FF is read high byte first", {"-ucs2", "-g=64"},
     hex_bytes("FEFF 3042 0041"), {".." + hex_bytes("82A0") + "A "}},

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

// Characters whose form is shorter than their bytes, or which have none:
// each still over exactly its own columns.
const RowCase short_form_cases[] = {
    // é and © have the one-byte forms e and c, the half-width katakana a
    // its own byte; the euro sign has no form and shows the mark.
    {"UTF-8 characters of short forms and of none", {"-utf8", "-g=64"},
     "caf\xC3\xA9 \xC2\xA9 \xEF\xBD\xB1\xE2\x82\xAC!", {"cafe  c  \xB1  .  !"}},
    {"a UTF-8 byte order mark and a zero byte mid-line", {"-utf8", "-g=64"},
     std::string("A\xEF\xBB\xBF" "B\0C", 7), {"A.  B.C"}},
    {"EUC half-width katakana and a three-byte character", {"-euc", "-g=64"},
     "\x8E\xB1\x8E\xB2 \x8F\xB0\xA1" "A", {"\xB1 \xB2  .  A"}},
};

TEST(DisplayEndToEnd, ShortFormsAndNone) {
  for (const RowCase& c : short_form_cases) {
    ToolRun run = run_tool(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(char_rows(run.out), c.rows) << c.name;
  }
}

// DEL would show as nothing on a terminal, and every column after it
// would move: it shows the mark in every interpretation, a UCS-2 unit of
// it too.
TEST(DisplayEndToEnd, DelShowsTheMarkInEveryInterpretation) {
  const RowCase cases[] = {
      {"ASCII", {"-ascii"}, "A\x7F" "B", {"A.B"}},
      {"Shift_JIS", {"-sjis"}, "A\x7F" "B", {"A.B"}},
      {"JIS", {"-jis"}, "A\x7F" "B", {"A.B"}},
      {"EUC", {"-euc"}, "A\x7F" "B", {"A.B"}},
      {"UTF-8", {"-utf8"}, "A\x7F" "B", {"A.B"}},
      {"UCS-2", {"-ucs2"}, std::string("A\0\x7F\0B\0", 6), {"A . B "}},
  };
  for (const RowCase& c : cases) {
    ToolRun run = run_tool(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(char_rows(run.out), c.rows) << c.name;
  }
}

TEST(DisplayEndToEnd, CharacterRows) {
  for (const RowCase& c : row_cases) {
    ToolRun run = run_tool(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(char_rows(run.out), c.rows) << c.name;
  }
}

// --- Real text ---------------------------------------------------------------
//
// The same text in each encoding the tool reads, made with iconv from one
// source (tests/data/real-text/README): name.sjis, and any of name.euc,
// name.jis, name.utf8 (no mark) and name.ucs2 (UTF-16LE, no mark). Every
// character must show over exactly its own bytes: its form, which the
// Shift_JIS copy holds, then blanks up to its length; or the mark in all its
// columns where a separator or a line end cuts it. A control character's
// form shows as the mark, as does a three-byte EUC character. Every column
// of every character row is checked. MBPEEK_REAL_TEXT names a directory of
// more such texts to check (tools/real-text-check fills one from the
// Japanese manual pages).

struct TextCharacter {
  size_t offset;  // of its first byte
  size_t length;
  bool escape;    // a byte of a JIS escape sequence, which shows as itself
  uint32_t unit;  // UTF-8 and UCS-2: the character's code point
};

// The characters of well-formed text, by the structure of its encoding.
std::vector<TextCharacter> frame_text(const std::string& text, const std::string& encoding) {
  std::vector<TextCharacter> found;
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  bool two_byte_mode = false;  // JIS
  for (size_t at = 0; at < text.size();) {
    const unsigned b = byte(at);
    TextCharacter c = {at, 1, false, 0};
    if (encoding == "sjis") {
      c.length = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    } else if (encoding == "euc") {
      c.length = b == 0x8F ? 3 : b >= 0x80 ? 2 : 1;
    } else if (encoding == "utf8") {
      c.length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      const unsigned lead_bits = c.length == 1 ? b : c.length == 2 ? b & 0x1F : c.length == 3 ? b & 0x0F : b & 0x07;
      c.unit = lead_bits;
      for (size_t i = 1; i < c.length; ++i) c.unit = c.unit << 6 | (byte(at + i) & 0x3F);
    } else if (encoding == "ucs2") {
      c.length = 2;
      c.unit = b | byte(at + 1) << 8;
    } else if (b == 0x1B) {  // JIS: ESC $ B, ESC $ @, ESC ( B, ESC ( J
      two_byte_mode = byte(at + 1) == '$';
      for (size_t i = 0; i < 3; ++i) found.push_back({at + i, 1, true, 0});
      at += 3;
      continue;
    } else {
      c.length = two_byte_mode ? 2 : 1;
    }
    found.push_back(c);
    at += c.length;
  }
  return found;
}

// Units that iconv's CP932 gives a form one way only, and which code page
// 932 of the Windows runtime, and so the tool, has no form for.
bool has_no_form_in_932(uint32_t unit) {
  return unit == 0x2014 || unit == 0x2016 || unit == 0x203E || unit == 0x2212 || unit == 0x301C;
}

// What each character of the text shows over its bytes where nothing cuts
// it: its form, which the Shift_JIS copy holds, then blanks up to its
// length (the mark for a control character, a three-byte EUC character
// and a unit that code page 932 has no form for); an escape byte of JIS
// itself, ESC the mark.
std::vector<std::string> forms_of(const std::vector<TextCharacter>& characters,
                                  const std::vector<TextCharacter>& sjis_characters,
                                  const std::string& text, const std::string& sjis, bool euc,
                                  std::string* error) {
  std::vector<std::string> forms;
  size_t k = 0;  // the next character of the Shift_JIS copy
  for (const TextCharacter& c : characters) {
    if (c.escape) {
      forms.push_back(text[c.offset] == '\x1B' ? "." : text.substr(c.offset, 1));
      continue;
    }
    if (k == sjis_characters.size()) {
      *error = "more characters than the Shift_JIS copy has";
      return {};
    }
    const TextCharacter& s = sjis_characters[k++];
    std::string form = sjis.substr(s.offset, s.length);
    if (static_cast<unsigned char>(form[0]) < 0x20 || (euc && c.length == 3) ||
        has_no_form_in_932(c.unit))
      form = ".";
    if (form.size() > c.length) {
      *error = "a form longer than its character at byte " + std::to_string(c.offset);
      return {};
    }
    forms.push_back(form + std::string(c.length - form.size(), ' '));
  }
  if (k != sjis_characters.size()) *error = "fewer characters than the Shift_JIS copy has";
  return forms;
}

// Whether a separator or a line end cuts the bytes first..last, counted
// from the start of the dump.
bool is_cut(size_t first, size_t last, unsigned group) {
  return first / 64 != last / 64 || first % 64 / group != last % 64 / group;
}

// What the columns of every byte of the text must show under the group
// length: one column a byte.
std::string expected_columns(const std::vector<TextCharacter>& characters,
                             const std::vector<std::string>& forms, size_t size, unsigned group) {
  std::string columns(size, '?');
  for (size_t k = 0; k < characters.size(); ++k) {
    const TextCharacter& c = characters[k];
    const bool cut = is_cut(c.offset, c.offset + c.length - 1, group);
    columns.replace(c.offset, c.length, cut ? std::string(c.length, '.') : forms[k]);
  }
  return columns;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The columns of one dumped line's character row, its separators left out.
std::string columns_of(const dump_reader::Shown& line, unsigned group) {
  const std::string layout = dump_reader::row_layout(line.bytes.size(), group);
  std::string columns;
  for (size_t i = 0; i < layout.size() && i < line.chars.size(); ++i)
    if (layout[i] == 'x') columns += line.chars[i];
  return columns;
}

// The character rows of a dump against the columns they must show, '?'
// for a column of any byte; empty when they hold.
std::string compare_columns(const std::string& what, const std::string& out,
                            const std::string& expected, size_t size, unsigned group) {
  const dump_reader::Dump dump = dump_reader::read_dump(out, group);
  if (!dump.error.empty()) return what + ": " + dump.error;
  size_t at = 0;
  for (const dump_reader::Shown& line : dump.shown) {
    const std::string columns = columns_of(line, group);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (at + i < expected.size() && expected[at + i] == '?') continue;
      if (at + i >= expected.size() || columns[i] != expected[at + i])
        return what + ": column " + std::to_string(i) + " of the line at " + std::to_string(at) +
               " shows byte " + std::to_string(static_cast<unsigned char>(columns[i])) + " for " +
               std::to_string(static_cast<unsigned char>(expected[at + i]));
    }
    at += line.bytes.size();
  }
  return at == size ? "" : what + ": not every byte was dumped";
}

// One copy of a text, its characters and the form each must show.
struct TextCopy {
  std::string file;
  std::string text;
  std::vector<TextCharacter> characters;
  std::vector<std::string> forms;
  std::string error;
};

TextCopy read_copy(const std::filesystem::path& directory, const std::string& name,
                   const std::string& encoding) {
  TextCopy c;
  c.file = name + "." + encoding;
  c.text = read_file(directory / c.file);
  const std::string sjis = read_file(directory / (name + ".sjis"));
  c.characters = frame_text(c.text, encoding);
  c.forms = forms_of(c.characters, frame_text(sjis, "sjis"), c.text, sjis, encoding == "euc", &c.error);
  if (!c.error.empty()) c.error = c.file + ": " + c.error;
  return c;
}

// Checks one copy of a text under one group length; empty when it holds.
std::string check_real_text(const std::filesystem::path& directory, const std::string& name,
                            const std::string& encoding, unsigned group) {
  const TextCopy copy = read_copy(directory, name, encoding);
  if (!copy.error.empty()) return copy.error;
  const size_t size = copy.text.size();
  const std::string expected = expected_columns(copy.characters, copy.forms, size, group);
  const ToolRun run = run_tool({"-" + encoding, "-v", "-g=" + std::to_string(group), copy.file},
                               "", directory.string());
  const size_t header_end = run.out.find(")\n");
  if (run.status != 0 || header_end == std::string::npos) return copy.file + ": no dump";
  return compare_columns(copy.file + " -g=" + std::to_string(group),
                         run.out.substr(header_end + 2), expected, size, group);
}

// --- Real text with bytes inserted and dropped ----------------------------
//
// A copy of a text in Shift_JIS, EUC or UTF-8 with bytes inserted and
// dropped at random, as a file damaged in transit has them, framed anew by
// the characters of its encoding: a character is a well-formed sequence,
// and any other byte stands by itself. Every byte of no character shows
// the mark, every byte by itself that is a character shows as itself, and
// every character that the damage left a character of the text, at its
// own bytes, shows its form over them. A character that the damage made
// (bytes that became a sequence, or pairs that an inserted byte shifted
// until the next single byte, in Shift_JIS and EUC) may show any form:
// only that its columns are its own is checked, by the columns around it.
// In UTF-8, which finds its frame again after every sequence, each
// character that the damage did not reach stays one.

struct Damaged {
  std::string text;
  std::vector<long> origin;  // of each byte in the text it came from; -1 for an inserted one
};

Damaged damage(const std::string& text, std::mt19937& rng) {
  // Half of the inserted bytes from those that lead or continue characters.
  static const unsigned char telling[] = {0x0A, 0x41, 0x80, 0x82, 0x8E, 0x8F, 0x95,
                                          0xA4, 0xBF, 0xC3, 0xE3, 0xF0, 0xFC};
  std::vector<bool> dropped(text.size()), inserted_before(text.size() + 1);
  std::vector<unsigned char> insertion(text.size() + 1);
  for (size_t n = 1 + text.size() / 400; n > 0; --n) {
    const size_t at = rng() % (text.size() + 1);
    if (rng() % 2 && at < text.size()) {
      dropped[at] = true;
    } else {
      inserted_before[at] = true;
      insertion[at] = rng() % 2 ? telling[rng() % sizeof telling] : static_cast<unsigned char>(rng());
    }
  }
  Damaged d;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (inserted_before[i]) {
      d.text += static_cast<char>(insertion[i]);
      d.origin.push_back(-1);
    }
    if (i < text.size() && !dropped[i]) {
      d.text += text[i];
      d.origin.push_back(static_cast<long>(i));
    }
  }
  return d;
}

// The units of any bytes by the well-formed characters of the encoding:
// each a character, or a byte by itself, of no character or of one.
struct Unit {
  size_t offset;
  size_t length;
  bool character;
};

bool within(unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; }

std::vector<Unit> frame_any(const std::string& text, const std::string& encoding) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  std::vector<Unit> units;
  for (size_t at = 0; at < text.size();) {
    const unsigned b = byte(at);
    size_t length = 1;
    bool character = b < 0x80;
    if (encoding == "sjis") {
      const bool lead = within(b, 0x81, 0x9F) || within(b, 0xE0, 0xFC);
      const unsigned t = byte(at + 1);
      if (lead && at + 1 < text.size() && (within(t, 0x40, 0x7E) || within(t, 0x80, 0xFC)))
        length = 2;
      character = !lead || length == 2;
    } else if (encoding == "euc") {
      const auto pair = [&](size_t i) { return i < text.size() && within(byte(i), 0xA1, 0xFE); };
      if (pair(at) && pair(at + 1)) length = 2;
      if (b == 0x8E && at + 1 < text.size() && within(byte(at + 1), 0xA1, 0xDF)) length = 2;
      if (b == 0x8F && pair(at + 1) && pair(at + 2)) length = 3;
      character = character || length > 1;
    } else {  // UTF-8, Unicode table 3-7
      const size_t want = within(b, 0xC2, 0xDF) ? 2 : within(b, 0xE0, 0xEF) ? 3 : within(b, 0xF0, 0xF4) ? 4 : 1;
      const unsigned low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      const unsigned high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      bool whole = want > 1 && at + want <= text.size() && within(byte(at + 1), low, high);
      for (size_t i = 2; i < want && whole; ++i) whole = within(byte(at + i), 0x80, 0xBF);
      if (whole) length = want;
      character = character || whole;
    }
    units.push_back({at, length, character});
    at += length;
  }
  return units;
}

// Checks one damaged copy of a text under one group length; empty when it
// holds.
std::string check_damaged_text(const std::filesystem::path& directory, const std::string& name,
                               const std::string& encoding, unsigned group) {
  const TextCopy copy = read_copy(directory, name, encoding);
  if (!copy.error.empty()) return copy.error;
  const std::string &file = copy.file, &text = copy.text;
  const std::vector<TextCharacter>& characters = copy.characters;
  const std::vector<std::string>& forms = copy.forms;
  // The characters of the text by their first byte.
  std::vector<long> character_at(text.size(), -1);
  for (size_t k = 0; k < characters.size(); ++k) character_at[characters[k].offset] = static_cast<long>(k);

  std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(file)));
  const Damaged damaged = damage(text, rng);
  std::string expected(damaged.text.size(), '?');
  std::vector<bool> framed(damaged.text.size());  // a character of the text begins there
  for (const Unit& u : frame_any(damaged.text, encoding)) {
    const unsigned char b = static_cast<unsigned char>(damaged.text[u.offset]);
    if (!u.character) {
      expected[u.offset] = '.';
      continue;
    }
    if (u.length == 1) {
      expected[u.offset] = b < 0x20 || b == 0x7F ? '.' : static_cast<char>(b);
      continue;
    }
    // A character of the text, whole and at its own bytes?
    const long first = damaged.origin[u.offset];
    bool same = first >= 0 && character_at[first] >= 0 &&
                characters[character_at[first]].length == u.length;
    for (size_t i = 1; i < u.length && same; ++i)
      same = damaged.origin[u.offset + i] == first + static_cast<long>(i);
    if (!same) continue;
    framed[u.offset] = true;
    const bool cut = is_cut(u.offset, u.offset + u.length - 1, group);
    expected.replace(u.offset, u.length,
                     cut ? std::string(u.length, '.') : forms[character_at[first]]);
  }
  if (encoding == "utf8") {
    // Where each byte of the text went, -1 where it was dropped.
    std::vector<long> moved_to(text.size(), -1);
    for (size_t i = 0; i < damaged.origin.size(); ++i)
      if (damaged.origin[i] >= 0) moved_to[damaged.origin[i]] = static_cast<long>(i);
    for (const TextCharacter& c : characters) {
      bool untouched = c.length > 1 && moved_to[c.offset] >= 0;
      for (size_t i = 1; i < c.length && untouched; ++i)
        untouched = moved_to[c.offset + i] == moved_to[c.offset] + static_cast<long>(i);
      if (untouched && !framed[moved_to[c.offset]])
        return file + " damaged: the character at byte " + std::to_string(c.offset) +
               ", which no damage reached, is no character";
    }
  }
  const ToolRun run = run_tool({"-" + encoding, "-v", "-g=" + std::to_string(group)}, damaged.text);
  if (run.status != 0) return file + ": no dump";
  return compare_columns(file + " damaged, -g=" + std::to_string(group), run.out, expected,
                         damaged.text.size(), group);
}

void check_real_texts(const std::filesystem::path& directory) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() != ".sjis") continue;
    const std::string name = entry.path().stem().string();
    for (const char* encoding : {"sjis", "euc", "jis", "utf8", "ucs2"}) {
      if (!std::filesystem::exists(directory / (name + "." + encoding))) continue;
      for (unsigned group : {16u, 9u, 64u}) {
        EXPECT_EQ(check_real_text(directory, name, encoding, group), "");
      }
      if (std::string(encoding) == "sjis" || std::string(encoding) == "euc" ||
          std::string(encoding) == "utf8") {
        EXPECT_EQ(check_damaged_text(directory, name, encoding, 16), "");
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << "no text in " << directory.string();
}

TEST(DisplayEndToEnd, RealTextEveryCharacterOverItsOwnBytes) {
  check_real_texts(MBPEEK_TEST_DATA "/real-text");
  if (const char* more = std::getenv("MBPEEK_REAL_TEXT")) check_real_texts(more);
}

}  // namespace
