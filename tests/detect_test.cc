// Encoding detection: the byte probes, the verdicts of the scoring pass on
// hand-worked inputs, and the guarantee that no read leaves the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "detect/detect.h"
#include "driver/driver.h"
#include "support/capture.h"

namespace {

std::vector<unsigned char> parse_hex(const char* text) {
  std::vector<unsigned char> bytes;
  unsigned int value = 0;
  int consumed = 0;
  while (std::sscanf(text, " %2x%n", &value, &consumed) == 1) {
    bytes.push_back(static_cast<unsigned char>(value));
    text += consumed;
  }
  return bytes;
}

// Runs detection over a copy that ends exactly where the heap block ends,
// so that the sanitizer flags any read past the length.
int detect_exact(char fallback, const std::vector<unsigned char>& bytes) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return detect_encoding(fallback, copy.get(), static_cast<int32_t>(bytes.size()));
}

// Fallback letters for the rows whose verdict must not depend on it; 0xA0
// is one that comes back negative.
const char kAnyFallbacks[] = {'A', 'S', 'E', 'J', 'T', 'U', static_cast<char>(0xA0)};

constexpr char kAny = 0;

struct DetectCase {
  const char* bytes;
  char fallback;  // kAny: the verdict is the same for every fallback
  int verdict;
  const char* why;
};

void expect_verdicts(const DetectCase* begin, const DetectCase* end) {
  for (const DetectCase* row = begin; row != end; ++row) {
    const std::vector<unsigned char> bytes = parse_hex(row->bytes);
    if (row->fallback == kAny) {
      for (char fallback : kAnyFallbacks)
        EXPECT_EQ(detect_exact(fallback, bytes), row->verdict)
            << "[" << row->bytes << "] fallback " << int(fallback) << ": " << row->why;
    } else {
      EXPECT_EQ(detect_exact(row->fallback, bytes), row->verdict)
          << "[" << row->bytes << "] fallback " << row->fallback << ": " << row->why;
    }
  }
}

// The documented cases, one row each.
const DetectCase kDocumentedCases[] = {
    {"FF FE 41 00", kAny, 'U', "mark, low byte first"},
    {"FE FF 00 41", kAny, 'U', "mark, high byte first"},
    {"EF BB BF 41", kAny, 'T', "UTF-8 mark"},
    {"EF BB", 'E', 'E', "too short for the UTF-8 mark; an evidence-free pair"},
    {"", 'U', 'S', "empty input: fallback with U replaced by S"},
    {"61 62 63", 'E', 'E', "ASCII only: fallback"},
    {"82 A0 0D 0A", kAny, 'S', "C4.5: lead 0x82 with 0xA0 answers at once"},
    {"A4 A2 A1 A3 0D 0A", kAny, 'E', "B.2 sets tentative E"},
    {"1B 24 42 24 22 1B 28 42", kAny, 'J', "ESC $ B"},
    {"1B 28 49 31 32", kAny, 'J', "ESC ( I sets tentative J"},
    {"1B 29 42", 'E', 'E', "ESC ) B designates nothing"},
    {"1B 24", 'E', 'E', "escape too close to the end is a control byte"},
    {"E3 81 82 E3 80 82 0D 0A", kAny, 'T', "B.6 at the carriage return"},
    {"E3 80 80 0A A4 A2", kAny, 'T', "B.6 at position 3, the earliest: EUC's 2 count for nothing"},
    {"E3 81 82 E3 81 84", kAny, 'T', "well-formed UTF-8 with a complete sequence"},
    {"E3 81 82 E3 81 84 0D 0A", kAny, 'T', "utf8 2 over sjis 1 and euc 0"},
    {"E6 97 A5 E6 9C AC 0A", kAny, 'T', "utf8 2 over euc 1 and sjis 0"},
    {"E3 A1 A2 41", kAny, 'T', "well-formed UTF-8 with a complete sequence"},
    {"41 C3 81 0D", kAny, 'T', "two-byte look-ahead, then B.7"},
    {"C3 A9 0D 0A", kAny, 'T', "well-formed UTF-8 with a complete sequence"},
    {"8E B1 8E B2", kAny, 'E', "second katakana pair of a run"},
    {"8E B1 41 8E B2", kAny, 'E', "ASCII does not end the run"},
    {"8E B1 0D 8E B2", 'S', 'S', "control byte clears the run"},
    {"8E B1 8E B2 0D 8E B3 8E B4", kAny, 'E', "two runs, a bonus each"},
    {"8E 41", kAny, 'S', "C4.3: 0x8E without a katakana byte"},
    {"8F A1 A1 8F A2 A2", kAny, 'E', "two EUC three-byte characters"},
    {"8F A1 41", kAny, 'S', "C4.4"},
    {"81", kAny, 'S', "C4.5 with no next byte"},
    {"FD", kAny, 'E', "C4.6 with no next byte"},
    {"FE A1", kAny, 'E', "C4.6 answers at once"},
    {"B1 20", kAny, 'S', "katakana byte opens a pair; C3.3"},
    {"B1 B2 B3", 'E', 'E', "pairs without evidence; scores equal"},
    {"E0 A0", kAny, 'S', "C3.1: 0xA0 is a Shift_JIS second byte"},
    {"E0 A1", kAny, 'E', "C3.4"},
    {"FC 80", kAny, 'S', "C3.1: 0xFC is a lead byte"},
    {"C0 FD", kAny, 'E', "C3.2"},
    {"A4 A2 A4 A4", kAny, 'E', "hints and pair ends: euc 4"},
    {"A4 A2 0D", kAny, 'E', "B.4"},
    {"A1 A3 0D", kAny, 'E', "B.2"},
    {"81 42 0D", kAny, 'S', "C4.5 answers before the carriage return"},
    {"80 80", 'E', 'E', "a pair without evidence"},
};

TEST(DetectEncoding, DocumentedCases) {
  expect_verdicts(std::begin(kDocumentedCases), std::end(kDocumentedCases));
}

// Cases where a rule is easy to get subtly wrong. Each expectation is worked
// out from the rules; the scores in the notes are at the end of the pass.
const DetectCase kRuleCases[] = {
    // Kana hint on a byte the look-ahead skips, and the strict win for T.
    // A stray 0x80 last makes each of these bytes no UTF-8, so that the
    // pass decides; it only opens a pair that the end leaves open.
    {"E3 83 80 41 80", 'A', 'S', "skipped 0x83 0x80 hints sjis 1; utf8 1 ties it"},
    {"E3 82 A0 0D 80", kAny, 'S', "skipped 0x82 0xA0 hints 1, B.3 adds 40; over utf8 1"},
    {"E3 82 9F 0D 80", kAny, 'T', "0x829F is no hiragana for B.3; B.5 stops; utf8 1"},

    // The katakana bonus: second pair of a run only, and what keeps a run.
    {"8E B1 8E B2 8E B3 0D A0 82 A0 0D A0 82 A0 0D A0 82 A0 0D", kAny, 'S',
     "no bonus for the third pair: euc 100 against sjis 123"},
    {"8E B1 8E B2 0D 8E B3 8E B4 0D A0 82 A0 0D A0 82 A0 0D A0 82 A0 0D", kAny, 'E',
     "two runs: euc 200 against sjis 123"},
    {"8E B1 8F A1 A1 8E B2 0D A0 82 A0 0D", kAny, 'E',
     "a three-byte character keeps the run: euc 110 against sjis 41"},
    {"8E B1 C3 81 41 8E B2", kAny, 'T', "a look-ahead match clears the run: utf8 1 only"},
    {"8E A4 A2", 'A', 'A', "the katakana byte is passed over, never hinted"},

    // Look-aheads at the very end of the bytes. FF 0D first makes the bytes
    // no UTF-8, and the carriage return at 1 only closes the pair FF opens.
    {"FF 0D E3 81 82", kAny, 'S', "no byte after the sequence: pair, then C3.1"},
    {"E3 81 82 41", kAny, 'T', "three-byte match"},
    {"FF 0D C3 81", 'A', 'A', "no byte after the sequence: a pair without evidence"},
    {"C3 81 41", kAny, 'T', "two-byte match"},
    {"1B 24 42", kAny, 'J', "escape with exactly three bytes left"},
    {"1B 29 49", kAny, 'J', "ESC ) I sets tentative J"},
    {"8E", 'A', 'A', "katakana prefix as the last byte"},
    {"8F A1", 'A', 'A', "three-byte prefix with two bytes left"},
    {"8F 41", 'A', 'A', "three-byte prefix with two bytes left is not judged"},
    {"8F 41 A1", kAny, 'S', "C4.4: first byte after 0x8F outside 0xA1-0xFE"},

    // What may follow a UTF-8 sequence, and which continuations turn it away.
    {"C3 81 EF", 'A', 'T', "0xEF may start the next character"},
    {"C3 81 F0 0D", 'A', 'A', "0xF0 may not: no match; B.5 at the carriage return"},
    {"C3 81 80", 'A', 'A', "a continuation byte may not"},
    {"C3 81 C3 81 41", kAny, 'T', "two matches in a row"},
    {"E3 A1 80 41", kAny, 'T', "only one continuation 0xA1 or above: a match"},

    // Escapes.
    {"1B 81 42", kAny, 'S', "an unknown escape advances by one only"},
    {"1B 28 49 81 42", kAny, 'S', "an answer at once overrides tentative J"},
    {"E0 1B 41 41", 'A', 'A', "an escape closes the open pair"},

    // Control bytes.
    {"E0 0D 41", 'A', 'A', "a control byte closes the open pair"},
    {"A0 81 49 0D", kAny, 'S', "B.1 at its last cell"},
    {"A0 81 4A 0D", 'A', 'A', "past B.1; B.5 stops"},
    {"A1 AA 0D", kAny, 'E', "B.2 at its last cell"},
    {"A1 AB 0D", 'A', 'A', "past B.2; B.5 stops"},
    {"E3 80 82 1B", kAny, 'T', "B.6 at a final escape byte"},

    // Partner of an unpaired high byte.
    {"A1 FE 81 42", kAny, 'E', "C3.2 answers before the Shift_JIS pair"},
    {"A0 FE 81 42", kAny, 'S', "0xA0 is no EUC lead: C3.4, then C4.5"},
    {"A0 41", kAny, 'S', "C3.3"},
    {"A0 A0", 'A', 'A', "0xA0 opens no Shift_JIS pair"},
    {"FF 80", 'A', 'A', "0xFF opens no Shift_JIS pair"},
    {"DF 80 80", 'A', 'A', "half-width katakana opens no Shift_JIS pair"},
    {"A0 8E", kAny, 'E', "C3.4: 0x8E"},
    {"A0 A6", kAny, 'E', "C3.4: top of 0xA1-0xA6"},
    {"A0 A7", 'A', 'A', "C3.4: just past 0xA1-0xA6"},
    {"A0 DF", 'A', 'A', "C3.4: below 0xE0"},
    {"A0 E0", kAny, 'E', "C3.4: 0xE0"},

    // Shift_JIS lead byte followed by something that is no second byte.
    {"81 40", kAny, 'S', "lowest second byte"},
    {"81 FC", kAny, 'S', "highest second byte"},
    {"81 3F FE A1", kAny, 'E', "0x3F is no second byte; C4.6 answers later"},
    {"81 7F FE A1", kAny, 'E', "0x7F is no second byte"},
    {"81 FD FE A1", kAny, 'E', "0xFD is no second byte"},

    // Tentative letters: the last one wins and beats the scores.
    {"81 0D 0D FD", kAny, 'E', "tentative S replaced by E"},
    {"FD 0D 81", kAny, 'S', "tentative E replaced by S"},
    {"A4 A2 0D 81", kAny, 'S', "tentative S over euc 42"},

    // Even scores above zero.
    {"A0 82 A0 A1", 'A', 'A', "sjis 1, euc 1"},
    {"A0 82 A0 A1", 'U', 'S', "sjis 1, euc 1; U is replaced by S"},
};

TEST(DetectEncoding, RuleCases) { expect_verdicts(std::begin(kRuleCases), std::end(kRuleCases)); }

// Bytes that are all well-formed UTF-8 and hold a complete multibyte
// sequence answer 'T' ahead of the pass; anything less leaves the pass to
// decide, and each verdict below that is not 'T' is the pass's own. The
// scans are short: "E5 AE 9A E7 BE A9 E3 81 A8" (three kanji and kana)
// makes the pass open a pair at 0xE7 and answer 'S' at 0x81 0xA8; the
// Greek "CE B1 CE B2 CE B3" gives it only evidence-free pairs.
const DetectCase kUtf8TextCases[] = {
    // Where the pass alone would go wrong.
    {"E5 AE 9A E7 BE A9 E3 81 A8 0A", kAny, 'T', "three characters; the pass would answer S"},
    {"CE B1 CE B2 CE B3", kAny, 'T', "three two-byte sequences; the pass would fall back"},
    {"F0 9F 98 80 F0 9F 98 81 F0 9F 98 82", kAny, 'T', "three four-byte sequences"},
    {"41 00 E5 AE 9A 0D 0A E7 BE A9 20 E3 81 A8", kAny, 'T', "ASCII and zero bytes between them"},
    // The edges of the ranges RFC 3629 allows.
    {"C2 80 ED 9F BF F4 8F BF BF", kAny, 'T', "U+0080, U+D7FF, U+10FFFF"},
    {"DF BF E0 A0 80 EE 80 80", kAny, 'T', "U+07FF, U+0800, U+E000"},
    {"EF BF BF F0 90 80 80 F3 BF BF BF", kAny, 'T', "U+FFFF, U+10000, U+FFFFF"},

    // One complete sequence is enough, of any length, among any ASCII.
    {"63 61 66 C3 A9 0A", kAny, 'T', "caf\u00E9 and a line feed; the pass saw an EUC pair"},
    {"4A C3 B6 72 67", kAny, 'T', "J\u00F6rg"},
    {"C2 A9 20 32 30 32 36", kAny, 'T', "\u00A9 2026"},
    {"E5 AE 9A", kAny, 'T', "one kanji; the pass would take 0x9A for a Shift_JIS lead"},
    {"F0 9F 98 80", kAny, 'T', "one four-byte sequence"},
    {"E5 AE 9A E7 BE A9 41", kAny, 'T', "two; the pass would answer S by C3.3"},
    {"CE B1 CE B2 0D 0A", kAny, 'T', "two; the pass would stop at B.5 and fall back"},
    // A sequence cut by the end is no complete one: alone, the pass decides.
    {"41 42 E3 81", kAny, 'S', "0xE3 opens a pair, 0x81 answers by C3.1"},
    {"41 C3", 'E', 'E', "0xC3 opens a pair that the end leaves open"},
    {"61 62 63", 'E', 'E', "ASCII alone holds no sequence: fallback"},

    // A sequence cut by the end: allowed when its bytes so far are right,
    // never counted.
    {"CE B1 CE B2 CE B3 E3 81", kAny, 'T', "three and a cut three-byte sequence"},
    {"CE B1 CE B2 CE B3 F0 9F 98", kAny, 'T', "three and a cut four-byte sequence"},
    {"CE B1 CE B2 CE B3 F4", kAny, 'T', "three and a lone last lead byte"},
    {"CE B1 CE B2 E3 81", kAny, 'T', "two and a cut one"},
    {"CE B1 CE B2 CE B3 E0 9F", kAny, 'S', "cut, but 0xE0 0x9F is overlong: C3.1 at 0x9F"},
    {"CE B1 CE B2 CE B3 F4 90", kAny, 'S', "cut, but 0xF4 0x90 is past U+10FFFF: C3.1"},
    {"CE B1 CE B2 CE B3 ED A0", kAny, 'S', "cut, but 0xED 0xA0 is a surrogate: C3.1"},

    // One ill-formed byte anywhere leaves the decision to the pass.
    {"CE B1 CE B2 CE B3 C0 80", 'E', 'E', "overlong C0 80: a pair without evidence"},
    {"CE B1 CE B2 CE B3 C1 BF", 'E', 'E', "overlong C1 BF: a pair without evidence"},
    {"CE B1 CE B2 CE B3 E0 9F BF", kAny, 'S', "overlong three-byte form: C3.1 at 0x9F"},
    {"CE B1 CE B2 CE B3 F0 8F BF BF", kAny, 'S', "overlong four-byte form: C3.1 at 0x8F"},
    {"CE B1 CE B2 CE B3 ED A0 80", kAny, 'S', "surrogate ED A0 80: C3.1 at 0xA0"},
    {"CE B1 CE B2 CE B3 F4 90 80 80", kAny, 'S', "past U+10FFFF: C3.1 at 0x90"},
    {"CE B1 CE B2 CE B3 F5", 'E', 'E', "F5 leads nothing: a pair left open"},
    {"CE B1 CE B2 CE B3 F5 80 80 80", kAny, 'S', "F5 leads nothing: C3.1 at 0x80"},
    {"CE B1 CE B2 CE B3 FF", 'E', 'E', "FF leads nothing: a pair left open"},
    {"CE B1 CE B2 CE B3 80", 'E', 'E', "a stray continuation at the end"},
    {"80 CE B1 CE B2 CE B3", 'E', 'E', "a stray continuation first: the pairs shift, no evidence"},
    {"CE B1 80 CE B2 CE B3", 'E', 'E', "a stray continuation between: no look-ahead fits"},
    {"CE B1 CE B2 CE B3 E3 81 41", kAny, 'S', "a continuation missing before 0x41: C3.1 at 0x81"},
    {"E5 AE 9A E7 BE A9 E3 81 A8 E3 81 41", kAny, 'S', "a continuation missing: the pass answers at 0x81"},
    {"E5 AE 9A E7 BE A9 E3 81 A8 A4 A2", kAny, 'S', "EUC kana after UTF-8: the pass answers at 0x81"},
};

TEST(DetectEncoding, WellFormedUtf8Text) {
  expect_verdicts(std::begin(kUtf8TextCases), std::end(kUtf8TextCases));
}

// UTF-8 but for a few malformed bytes: 'T' with at least 12 complete
// sequences, at least 5 for every malformed byte and at most 16 of those;
// anything less leaves the decision to the pass. Greek letters (CE B1 ...)
// give the pass only pairs without evidence, so its verdict there is the
// fallback; 0xFF and 0x80 lead nothing and are one malformed byte each.
std::string times(int count, const std::string& hex) {
  std::string out;
  for (int i = 0; i < count; ++i) out += hex + " ";
  return out;
}

const std::string kGreek = "CE B1 CE B2 CE B3";  // three sequences
std::string greek(int sequences) {
  const char* const rest[] = {"", "CE B1 ", "CE B1 CE B2 "};
  return times(sequences / 3, kGreek) + rest[sequences % 3];
}

// 日本語のテキストを表示する。 and a line feed: 14 three-byte sequences.
const std::string kJapanese =
    "E6 97 A5 E6 9C AC E8 AA 9E E3 81 AE E3 83 86 E3 82 AD E3 82 B9 E3 83 88 "
    "E3 82 92 E8 A1 A8 E7 A4 BA E3 81 99 E3 82 8B E3 80 82 0A";
std::string japanese_with(const std::string& from, const std::string& to) {
  std::string text = kJapanese;
  text.replace(text.find(from), from.size(), to);
  return text;
}

struct ToleranceCase {
  std::string bytes;
  char fallback;
  int verdict;
  const char* why;
};

const ToleranceCase kToleranceCases[] = {
    // At the thresholds.
    {greek(12) + "FF", kAny, 'T', "12 sequences beside 1 malformed byte: just enough"},
    {greek(11) + "FF", 'E', 'E', "11 sequences beside 1: too few"},
    {greek(12) + "FF FF", kAny, 'T', "12 beside 2: the least number of sequences still holds"},
    {greek(15) + "FF FF FF", kAny, 'T', "15 beside 3: five for each"},
    {greek(14) + "FF FF FF", 'E', 'E', "14 beside 3: one sequence too few"},
    {greek(15) + "FF FF FF FF", 'E', 'E', "15 beside 4: one malformed byte too many"},
    {greek(80) + times(16, "80"), kAny, 'T', "80 beside 16 stray continuations: the most allowed"},
    {greek(85) + times(17, "80"), 'E', 'E',
     "85 beside 17: five for each, but 17 are no longer a few"},
    // A stray byte at the start, in the middle and at the end of the bytes.
    // Before it, the pass answers S at 97 A5; in the middle, it turns the
    // look-ahead away at E8 AA 9E FF and answers S at 81 AE.
    {"FF " + kJapanese, kAny, 'T', "stray byte first"},
    {japanese_with("E8 AA 9E ", "E8 AA 9E FF "), kAny, 'T', "stray byte after the third kanji"},
    {kJapanese + " FF", kAny, 'T', "stray byte last"},
    // What a damaged sequence costs, and a sequence the end cuts.
    {kJapanese + " FF E3 81", kAny, 'T', "a cut final sequence counts as neither: 14 beside 1"},
    {greek(11) + "FF CE", 'E', 'E', "a cut final sequence is no twelfth one"},
    {greek(12) + "FF CE", kAny, 'T', "12 beside 1, and a cut final sequence"},
    {japanese_with("E3 81 AE ", "E3 81 "), kAny, 'T',
     "a dropped last byte: E3 81 is 2 malformed, 13 left"},
    {japanese_with("E3 82 92 ", "41 82 92 "), kAny, 'T',
     "a lead replaced by A: 2 stray continuations"},
    {japanese_with("E3 82 92 ", "E3 0A 92 "), kAny, 'T',
     "a continuation replaced: 2 malformed bytes"},
    // Real text that frames partly as UTF-8 and must stay. EUC katakana and
    // hiragana read one byte off, as C4 BE, then C0 alone, then DC A5,
    // DE A5, ..., F2 A5 B5 A5, DD A1: 9 sequences beside 1 malformed byte,
    // the most the Japanese manual pages have; the pass finds 8 kana hints
    // and F2 closing a pair, and nothing else: euc 9 wins (decision 3).
    {"C4 BE C0 DC A5 DE A5 C3 A5 D7 A4 CE A4 DF A4 F2 A5 B5 A5 DD A1", kAny, 'E',
     "EUC kana: 9 sequences beside 1 malformed byte"},
    // Shift_JIS hiragana 82 D0 ... read one byte off: 82 alone, then D0 82,
    // C6 82, ...: 8 sequences beside 1; the pass answers S at 82 D0.
    {"82 D0 82 C6 82 C2 82 D0 82 C6 82 C2 82 C9 91 CE 82", kAny, 'S',
     "Shift_JIS hiragana: 8 sequences beside 1 malformed byte"},
};

std::vector<DetectCase> as_detect_cases(const ToleranceCase* begin, const ToleranceCase* end) {
  std::vector<DetectCase> cases;
  for (const ToleranceCase* row = begin; row != end; ++row)
    cases.push_back({row->bytes.c_str(), row->fallback, row->verdict, row->why});
  return cases;
}

TEST(DetectEncoding, Utf8WithAFewMalformedBytes) {
  const std::vector<DetectCase> cases =
      as_detect_cases(std::begin(kToleranceCases), std::end(kToleranceCases));
  expect_verdicts(cases.data(), cases.data() + cases.size());
}

TEST(DetectEncoding, FallbackComesBackAsSignedCharacter) {
  const std::vector<unsigned char> ascii = parse_hex("61");
  EXPECT_EQ(detect_exact(static_cast<char>(0xA0), ascii), -96);
  EXPECT_EQ(detect_exact(static_cast<char>(0xFF), ascii), -1);
  EXPECT_EQ(detect_exact(static_cast<char>(0x7F), ascii), 0x7F);
  EXPECT_EQ(detect_exact('\0', ascii), 0);
  // Marks and evidence do not depend on the fallback at all.
  EXPECT_EQ(detect_exact(static_cast<char>(0xA0), parse_hex("FF FE")), 'U');
  EXPECT_EQ(detect_exact(static_cast<char>(0xA0), parse_hex("81")), 'S');
}

TEST(DetectEncoding, NoBytesForZeroOrNegativeLength) {
  const unsigned char mark[] = {0xFF, 0xFE, 0x82, 0xA0};
  const unsigned char sjis[] = {0x82, 0xA0, 0x82, 0xA0};
  struct LengthCase {
    const unsigned char* bytes;
    int32_t length;
    char fallback;
    int verdict;
  };
  const LengthCase cases[] = {
      {mark, 0, 'A', 'A'},       {mark, -1, 'A', 'A'},      {sjis, 0, 'E', 'E'},
      {sjis, -4, 'E', 'E'},      {sjis, INT32_MIN, 'U', 'S'}, {nullptr, 0, 'U', 'S'},
      {nullptr, -7, 'J', 'J'},
  };
  for (const LengthCase& c : cases)
    EXPECT_EQ(detect_encoding(c.fallback, c.bytes, c.length), c.verdict) << "length " << c.length;
}

// The verdict on a prefix must not change with what lies beyond it, and no
// read may land outside it; the bytes after the prefix in the padded copy
// would answer at once if they were read.
void expect_prefixes_self_contained(const std::vector<unsigned char>& bytes) {
  const std::vector<unsigned char> tail = parse_hex("81 42 1B 24 42 FE A1");
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    std::vector<unsigned char> padded = prefix;
    padded.insert(padded.end(), tail.begin(), tail.end());
    for (char fallback : {'A', 'U'}) {
      const int exact = detect_exact(fallback, prefix);
      const int within = detect_encoding(fallback, padded.data(), static_cast<int32_t>(n));
      EXPECT_EQ(exact, within) << "prefix of " << n << " bytes";
    }
  }
}

TEST(DetectEncoding, PrefixesNeverReadPastTheLength) {
  for (const DetectCase& row : kDocumentedCases) expect_prefixes_self_contained(parse_hex(row.bytes));
  for (const DetectCase& row : kRuleCases) expect_prefixes_self_contained(parse_hex(row.bytes));
  for (const DetectCase& row : kUtf8TextCases) expect_prefixes_self_contained(parse_hex(row.bytes));
  for (const ToleranceCase& row : kToleranceCases)
    expect_prefixes_self_contained(parse_hex(row.bytes.c_str()));
}

// Random bytes drawn mostly from the values the rules care about; every one
// must get a letter without leaving its buffer.
TEST(DetectEncoding, RandomInputsStayInBoundsAndGetALetter) {
  const unsigned char alphabet[] = {0x00, 0x0A, 0x0D, 0x1B, 0x20, 0x24, 0x28, 0x29, 0x40, 0x41, 0x42,
                                    0x49, 0x4A, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x8E, 0x8F, 0x9F, 0xA0,
                                    0xA1, 0xA4, 0xA5, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0, 0xE3, 0xEF, 0xF0,
                                    0xFC, 0xFD, 0xFE, 0xFF};
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<unsigned char> bytes(next() % 40);
    for (unsigned char& b : bytes)
      b = (next() % 4 == 0) ? static_cast<unsigned char>(next()) : alphabet[next() % sizeof alphabet];
    const int verdict = detect_exact('A', bytes);
    EXPECT_TRUE(verdict == 'S' || verdict == 'E' || verdict == 'J' || verdict == 'T' || verdict == 'U' ||
                verdict == 'A')
        << verdict;
    if (round % 10 == 0) expect_prefixes_self_contained(bytes);
  }
}

// The same verdicts as the tool takes them: the first bytes of a file read
// by dump_file, and the interpretation named in the file's header. The
// tool's fallback is 'E' where a byte is 0x80 or above and 'S' otherwise;
// rows made with another fallback do not apply.
std::string header_name_of(int verdict) {
  switch (verdict) {
    case 'E': return "EUC";
    case 'J': return "JIS";
    case 'T': return "UTF8";
    case 'U': return "UCS2";
    default: return "SJIS";
  }
}

void expect_verdicts_of_files(const DetectCase* begin, const DetectCase* end) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("mbpeek-detect-" + std::to_string(std::random_device{}()) + ".txt"))
          .string();
  for (const DetectCase* row = begin; row != end; ++row) {
    const std::vector<unsigned char> bytes = parse_hex(row->bytes);
    bool high = false;
    for (unsigned char b : bytes) high = high || b >= 0x80;
    const char tool_fallback = high ? 'E' : 'S';
    const char row_fallback = row->fallback == 'U' ? 'S' : row->fallback;
    if (row->fallback != kAny && row_fallback != tool_fallback) continue;
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size())); }
    reset_settings();
    begin_capture();
    dump_file(path.c_str());
    const std::string out = end_capture();
    const std::string head = "\n[" + path + "] (in ";
    const size_t name_end = out.find(")\n", head.size());
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << row->bytes;
    ASSERT_NE(name_end, std::string::npos) << row->bytes;
    EXPECT_EQ(out.substr(head.size(), name_end - head.size()), header_name_of(row->verdict))
        << "[" << row->bytes << "]: " << row->why;
  }
  reset_settings();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

TEST(DetectEncoding, DocumentedCasesInTheFileHeader) {
  expect_verdicts_of_files(std::begin(kDocumentedCases), std::end(kDocumentedCases));
}

TEST(DetectEncoding, RuleCasesInTheFileHeader) {
  expect_verdicts_of_files(std::begin(kRuleCases), std::end(kRuleCases));
}

TEST(DetectEncoding, Utf8WithAFewMalformedBytesInTheFileHeader) {
  const std::vector<DetectCase> cases =
      as_detect_cases(std::begin(kToleranceCases), std::end(kToleranceCases));
  expect_verdicts_of_files(cases.data(), cases.data() + cases.size());
}

// --- Probes -------------------------------------------------------------------

TEST(SjisClassTable, EveryEntryFollowsTheRanges) {
  struct Range {
    int low;
    int high;
    unsigned char entry;
  };
  const Range ranges[] = {
      {0x00, 0x80, 0}, {0x81, 0x9F, 1}, {0xA0, 0xA0, 0}, {0xA1, 0xDF, 2}, {0xE0, 0xFC, 1}, {0xFD, 0xFF, 0},
  };
  int covered = 0;
  for (const Range& range : ranges) {
    for (int value = range.low; value <= range.high; ++value, ++covered)
      EXPECT_EQ(sjis_class_table[value], range.entry) << "byte " << value;
  }
  EXPECT_EQ(covered, 256);
}

TEST(IsSjisLead, Values) {
  struct LeadCase {
    int32_t value;
    int expected;
  };
  const LeadCase cases[] = {
      {0x00, 0}, {0x7F, 0}, {0x80, 0}, {0xA0, 0}, {0x81, 1}, {0x9F, 1}, {0xE0, 1}, {0xFC, 1},
      {0xA1, 0}, {0xDF, 0}, {0xFD, 0}, {0xFE, 0}, {0xFF, 0}, {256, 0}, {256 + 0x81, 0},
      {INT32_MAX, 0},
      // Below 256 only the low eight bits count: -127 is 0x...81, -1 is 0x...FF.
      {-127, 1}, {-1, 0}, {INT32_MIN, 0},
  };
  for (const LeadCase& c : cases) EXPECT_EQ(is_sjis_lead(c.value), c.expected) << "value " << c.value;
}

TEST(IsDbcsPair, Pairs) {
  struct PairCase {
    unsigned char first;
    unsigned char second;
    int expected;
    const char* why;
  };
  const PairCase cases[] = {
      {0xA1, 0xA1, 1, "EUC pair, low corner"},
      {0xFE, 0xFE, 1, "EUC pair, high corner"},
      {0xFF, 0xA1, 0, "0xFF is no lead"},
      {0xA0, 0xA1, 0, "0xA0 is no lead"},
      {0x8E, 0xDF, 1, "EUC half-width katakana"},
      {0x8E, 0xE0, 1, "through the Shift_JIS shape"},
      {0xEF, 0x40, 1, "last Shift_JIS lead of this test"},
      {0xF0, 0x80, 0, "lead beyond 0xEF, second below 0xA1"},
      {0xF0, 0xA1, 1, "EUC shape"},
      {0x81, 0x7F, 0, "0x7F is never a second byte"},
      {0x81, 0xFD, 0, "past the last second byte"},
      {0xE0, 0x3F, 0, "below the first second byte"},
      {0xC3, 0xA9, 1, "EUC shape"},
      {0xE3, 0x81, 1, "Shift_JIS shape"},
      {0x81, 0x40, 1, "first lead, first second byte"},
      {0x9F, 0xFC, 1, "last lead of the low range, last second byte"},
      {0x80, 0x80, 0, "0x80 is no lead"},
      {0xA1, 0xFF, 0, "0xFF is no EUC second byte"},
  };
  for (const PairCase& c : cases)
    EXPECT_EQ(is_dbcs_pair(c.first, c.second), c.expected)
        << std::hex << int(c.first) << " " << int(c.second) << ": " << c.why;
}

}  // namespace
