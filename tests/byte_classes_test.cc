// The byte classes, each over all 256 bytes against its ranges as the
// encodings define them, written out here by hand; and the masks that the
// tracker and the terminal row make of them, at every vector level.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/byte_flags.h"
#include "common/vector_level.h"
#include "support/vector_levels.h"

namespace {

struct Span {
  int low;
  int high;
};

bool within(int b, std::initializer_list<Span> spans) {
  for (const Span& s : spans)
    if (b >= s.low && b <= s.high) return true;
  return false;
}

TEST(ByteClasses, EveryByteInTheRangesOfItsEncoding) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(is_sjis_lead_byte(byte), within(b, {{0x81, 0x9F}, {0xE0, 0xFC}}));
    EXPECT_EQ(is_sjis_trail_byte(byte), within(b, {{0x40, 0x7E}, {0x80, 0xFC}}));
    EXPECT_EQ(is_halfwidth_kana(byte), within(b, {{0xA1, 0xDF}}));
    EXPECT_EQ(is_euc_pair_byte(byte), within(b, {{0xA1, 0xFE}}));
    EXPECT_EQ(is_utf8_continuation(byte), within(b, {{0x80, 0xBF}}));
    EXPECT_EQ(utf8_sequence_length(byte), b < 0x80 ? 1u : within(b, {{0xC0, 0xDF}}) ? 2u : 3u);
  }
}

// The second byte that each UTF-8 lead allows (Unicode table 3-7): only
// E0, ED, F0 and F4 narrow 80..BF.
Span utf8_second_range(int lead) {
  return lead == 0xE0 ? Span{0xA0, 0xBF}
         : lead == 0xED ? Span{0x80, 0x9F}
         : lead == 0xF0 ? Span{0x90, 0xBF}
         : lead == 0xF4 ? Span{0x80, 0x8F}
                        : Span{0x80, 0xBF};
}

// The lead bytes of well-formed UTF-8 and the range of each one's second
// byte.
TEST(ByteClasses, WellFormedUtf8LeadsAndTheirSecondBytes) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const Utf8Form form = utf8_form_of(static_cast<unsigned char>(b));
    const int continuations = b < 0x80                     ? 0
                              : within(b, {{0xC2, 0xDF}})  ? 1
                              : within(b, {{0xE0, 0xEF}})  ? 2
                              : within(b, {{0xF0, 0xF4}})  ? 3
                                                           : -1;
    EXPECT_EQ(form.continuations, continuations);
    if (continuations <= 0) continue;
    const Span second = utf8_second_range(b);
    EXPECT_EQ(form.first.low, second.low);
    EXPECT_EQ(form.first.high, second.high);
  }
}

// The characters that the tracker frames, as the encodings define them:
// Shift_JIS leads 81..9F and E0..FC take one trail 40..7E or 80..FC; EUC
// A1..FE takes one more A1..FE, 8E one A1..DF and 8F two A1..FE; UTF-8
// its forms above, every byte after the second 80..BF.
TEST(ByteClasses, TheCharactersOfEachEncoding) {
  for (int lead = 0; lead < 256; ++lead) {
    SCOPED_TRACE("lead " + std::to_string(lead));
    const auto l = static_cast<unsigned char>(lead);
    const bool sjis_lead = within(lead, {{0x81, 0x9F}, {0xE0, 0xFC}});
    const int euc_length = lead == 0x8F ? 3 : lead == 0x8E || within(lead, {{0xA1, 0xFE}}) ? 2 : 1;
    const int utf8_length = within(lead, {{0xC2, 0xDF}})   ? 2
                            : within(lead, {{0xE0, 0xEF}}) ? 3
                            : within(lead, {{0xF0, 0xF4}}) ? 4
                                                           : 1;
    EXPECT_EQ(char_length(sjis_framing, l), sjis_lead ? 2 : 1);
    EXPECT_EQ(char_length(euc_framing, l), euc_length);
    EXPECT_EQ(char_length(utf8_framing, l), utf8_length);
    // A byte by itself is no character where it is a Shift_JIS lead, and
    // from 0x80 in EUC and UTF-8.
    EXPECT_EQ(is_no_character_alone(sjis_framing, l), sjis_lead);
    EXPECT_EQ(is_no_character_alone(euc_framing, l), lead >= 0x80);
    EXPECT_EQ(is_no_character_alone(utf8_framing, l), lead >= 0x80);
    for (int b = 0; b < 256; ++b) {
      const auto next = static_cast<unsigned char>(b);
      for (int index = 0; index <= 4; ++index) {
        const bool sjis = sjis_lead && index == 1 && within(b, {{0x40, 0x7E}, {0x80, 0xFC}});
        const bool euc = index >= 1 && index < euc_length &&
                         within(b, lead == 0x8E ? std::initializer_list<Span>{{0xA1, 0xDF}}
                                                : std::initializer_list<Span>{{0xA1, 0xFE}});
        const Span utf8_range = index == 1 ? utf8_second_range(lead) : Span{0x80, 0xBF};
        const bool utf8 = index >= 1 && index < utf8_length && within(b, {utf8_range});
        ASSERT_EQ(continues_character(sjis_framing, l, index, next), sjis) << b << " at " << index;
        ASSERT_EQ(continues_character(euc_framing, l, index, next), euc) << b << " at " << index;
        ASSERT_EQ(continues_character(utf8_framing, l, index, next), utf8) << b << " at " << index;
      }
    }
  }
}

// Four lines of all 256 bytes, bit i of a mask for byte i of a line.
class ByteClassMasks : public AtVectorLevel {
 protected:
  unsigned char bytes[256];
  void SetUp() override {
    AtVectorLevel::SetUp();
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  }
  template <typename Is>
  static uint64_t expected(int line, Is is) {
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
      if (is(static_cast<unsigned char>(64 * line + i))) mask |= uint64_t{1} << i;
    return mask;
  }
};

TEST_P(ByteClassMasks, TheTrackersShortcutsMatchTheClasses) {
  for (int line = 0; line < 4; ++line) {
    const unsigned char* at = bytes + 64 * line;
    EXPECT_EQ(mask_bytes_in_range(at, 64, sjis_leads_flipped.low, sjis_leads_flipped.high,
                                  sjis_lead_flip),
              expected(line, is_sjis_lead_byte));
    EXPECT_EQ(mask_bytes_in_range(at, 64, high_bytes.low, high_bytes.high),
              expected(line, [](unsigned char b) { return b >= 0x80; }));
    // The first bits of UTF-8 leads, 110, 1110 and 1111.
    uint64_t masks[5];
    const ByteRange spans[5] = {utf8_continuations, utf8_two_by_bits, utf8_three_by_bits,
                                utf8_four_by_bits, halfwidth_kana};
    mask_bytes_in_spans(at, 64, spans, 5, masks);
    EXPECT_EQ(masks[0], expected(line, is_utf8_continuation));
    EXPECT_EQ(masks[1], expected(line, [](unsigned char b) { return (b & 0xE0) == 0xC0; }));
    EXPECT_EQ(masks[2], expected(line, [](unsigned char b) { return (b & 0xF0) == 0xE0; }));
    EXPECT_EQ(masks[3], expected(line, [](unsigned char b) { return (b & 0xF0) == 0xF0; }));
    EXPECT_EQ(masks[4], expected(line, is_halfwidth_kana));
    uint64_t leads, trails;
    mask_sjis_bytes(at, 64, &leads, &trails);
    EXPECT_EQ(leads, expected(line, [](unsigned char b) {
                return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
              }));
    EXPECT_EQ(trails, expected(line, [](unsigned char b) {
                return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
              }));
  }
}

// EUC's classes of every byte value, four lines of them at once.
TEST_P(ByteClassMasks, TheEucClassesOfEveryByte) {
  uint64_t masks[4 * 5];
  mask_euc_lines(bytes, 4, masks);
  for (int line = 0; line < 4; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    const uint64_t* m = masks + 5 * line;
    EXPECT_EQ(m[0], expected(line, [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; }));
    // No byte here follows 8E.
    EXPECT_EQ(m[1], 0u);
    EXPECT_EQ(m[2], expected(line, [](unsigned char b) { return b == 0x8E; }));
    EXPECT_EQ(m[3], expected(line, [](unsigned char b) { return b == 0x8F; }));
    EXPECT_EQ(m[4], expected(line, [](unsigned char b) { return b >= 0x80; }));
  }
}

// EUC's katakana count only after a kana prefix in the same line: at the
// line's start, across the halves and quarters of the vector steps, not
// after 8F, not beyond the line, and not at all in a line without a prefix.
TEST_P(ByteClassMasks, TheEucKatakanaAfterAKanaPrefix) {
  struct Put {
    int line, at;
    unsigned char byte;
  };
  const Put puts[] = {{0, 0, 0x8E},  {0, 1, 0xB1},  {0, 15, 0x8E}, {0, 16, 0xDF}, {0, 31, 0x8E},
                      {0, 32, 0xB1}, {0, 40, 0x8E}, {0, 41, 0xE0}, {0, 50, 0xB1}, {0, 63, 0x8E},
                      {1, 0, 0xB1},  {1, 10, 0x8F}, {1, 11, 0xA1}, {2, 0, 0xA4},  {2, 1, 0xA2}};
  unsigned char lines[4 * 64] = {};
  for (const Put& p : puts) lines[64 * p.line + p.at] = p.byte;
  const auto bits = [](std::initializer_list<int> at) {
    uint64_t mask = 0;
    for (int k : at) mask |= uint64_t{1} << k;
    return mask;
  };
  // Per line: pair bytes, katakana after 8E, 8E, 8F, high bytes.
  const uint64_t want[4][5] = {
      {bits({1, 16, 32, 41, 50}), bits({1, 16, 32}), bits({0, 15, 31, 40, 63}), 0,
       bits({0, 1, 15, 16, 31, 32, 40, 41, 50, 63})},
      {bits({0, 11}), 0, 0, bits({10}), bits({0, 10, 11})},
      {bits({0, 1}), 0, 0, 0, bits({0, 1})},
      {0, 0, 0, 0, 0}};
  uint64_t masks[4 * 5];
  mask_euc_lines(lines, 4, masks);
  for (int line = 0; line < 4; ++line)
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(masks[5 * line + k], want[line][k]) << "line " << line << " mask " << k;
}

// Every pair of bytes, a lead before each of 32 others in a line: bit k of
// the mask says whether byte k + 1 may be the second byte after byte k, so
// the line tests (lead, other) at the even bits and (other, lead) at the
// odd ones; nothing follows byte 63, and a byte that leads no character
// (00..C1, F5..FF) takes no second byte. Short runs read no byte past
// them.
TEST_P(ByteClassMasks, Utf8SecondBytesOfEveryPair) {
  const auto fits = [](int lead, int second) {
    return within(lead, {{0xC2, 0xF4}}) && within(second, {utf8_second_range(lead)});
  };
  for (int lead = 0; lead < 256; ++lead) {
    for (int from = 0; from < 256; from += 32) {
      unsigned char line[64];
      for (int i = 0; i < 32; ++i) {
        line[2 * i] = static_cast<unsigned char>(lead);
        line[2 * i + 1] = static_cast<unsigned char>(from + i);
      }
      uint64_t want = 0;
      for (int k = 0; k < 63; ++k)
        if (fits(line[k], line[k + 1])) want |= uint64_t{1} << k;
      ASSERT_EQ(utf8_seconds_fit_bits(line, 64), want) << "lead " << lead << " from " << from;
      ASSERT_EQ(utf8_seconds_fit_bits(line, 7), want & low_bits(6)) << "lead " << lead;
    }
  }
}

// JIS: ESC and SO or SI over every byte; and the escapes of text, ESC $
// then @ or B into two-byte mode, ESC ( then B, H, I or J into single-byte
// mode, whole at an ESC anywhere in a line where their three bytes fit,
// next to ones that miss by a byte. An ESC with its last bytes past the
// line begins none.
TEST_P(ByteClassMasks, TheJisEscapesOfALine) {
  uint64_t masks[4 * 4];
  mask_jis_lines(bytes, 4, masks);
  for (int line = 0; line < 4; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    EXPECT_EQ(masks[4 * line], expected(line, [](unsigned char b) { return b == 0x1B; }));
    EXPECT_EQ(masks[4 * line + 1],
              expected(line, [](unsigned char b) { return b == 0x0E || b == 0x0F; }));
  }
  // Bytes 1B 1C: line 0's ESC takes 1C 1D, which begin no escape.
  EXPECT_EQ(masks[2] | masks[3], 0u);
  struct Case {
    const char* name;
    unsigned char kind;
    unsigned char final_byte;
    int into;  // 2 two-byte mode, 1 single-byte mode, 0 no escape
  };
  const Case cases[] = {
      {"ESC $ B", '$', 'B', 2}, {"ESC $ @", '$', '@', 2}, {"ESC $ A", '$', 'A', 0},
      {"ESC $ J", '$', 'J', 0}, {"ESC ( B", '(', 'B', 1}, {"ESC ( H", '(', 'H', 1},
      {"ESC ( I", '(', 'I', 1}, {"ESC ( J", '(', 'J', 1}, {"ESC ( G", '(', 'G', 0},
      {"ESC ( K", '(', 'K', 0}, {"ESC ( @", '(', '@', 0}, {"ESC ) B", ')', 'B', 0},
      {"ESC # B", '#', 'B', 0}, {"ESC ESC B", 0x1B, 'B', 0}, {"ESC $ ESC", '$', 0x1B, 0},
  };
  for (const Case& c : cases) {
    for (int at = 0; at < 64; ++at) {
      unsigned char line[64];
      for (int i = 0; i < 64; ++i) line[i] = static_cast<unsigned char>('A' + i % 26);
      line[at] = 0x1B;
      if (at + 1 < 64) line[at + 1] = c.kind;
      if (at + 2 < 64) line[at + 2] = c.final_byte;
      uint64_t m[4];
      mask_jis_lines(line, 1, m);
      const uint64_t esc = at + 2 < 64 && c.final_byte == 0x1B ? uint64_t{5} << at
                           : c.kind == 0x1B && at + 1 < 64   ? uint64_t{3} << at
                                                             : uint64_t{1} << at;
      const uint64_t whole = at + 2 < 64 ? uint64_t{1} << at : 0;
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      EXPECT_EQ(m[0], esc);
      EXPECT_EQ(m[1], 0u);
      EXPECT_EQ(m[2], c.into == 2 ? whole : 0);
      EXPECT_EQ(m[3], c.into == 1 ? whole : 0);
    }
  }
}

#if MBPEEK_X86
// The lead and trail masks of width bytes from at, as the vector tests of
// one width make them.
using SjisMasks = void (*)(const unsigned char* at, uint32_t* leads, uint32_t* trails);

MBPEEK_SSE2 void sse2_masks(const unsigned char* at, uint32_t* leads, uint32_t* trails) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  *leads = static_cast<uint32_t>(_mm_movemask_epi8(sjis_leads_sse2(v)));
  *trails = static_cast<uint32_t>(_mm_movemask_epi8(sjis_trails_sse2(v)));
}

MBPEEK_AVX2 void avx2_masks(const unsigned char* at, uint32_t* leads, uint32_t* trails) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  *leads = static_cast<uint32_t>(_mm256_movemask_epi8(sjis_leads_avx2(v)));
  *trails = static_cast<uint32_t>(_mm256_movemask_epi8(sjis_trails_avx2(v)));
}

void expect_masks_of_every_byte(SjisMasks masks, int width) {
  unsigned char bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  for (int at = 0; at < 256; at += width) {
    uint32_t leads, trails;
    masks(bytes + at, &leads, &trails);
    for (int i = 0; i < width; ++i) {
      const auto b = static_cast<unsigned char>(at + i);
      EXPECT_EQ(leads >> i & 1, uint32_t{is_sjis_lead_byte(b)}) << int(b);
      EXPECT_EQ(trails >> i & 1, uint32_t{is_sjis_trail_byte(b)}) << int(b);
    }
  }
}

// The vector tests of the terminal row, sixteen and thirty-two bytes at a time.
TEST(ByteClasses, TheVectorTestsOfShiftJisMatchTheClasses) {
  if (best_vector_level() < VECTOR_SSE2) GTEST_SKIP() << "no SSE2 on this processor";
  expect_masks_of_every_byte(sse2_masks, 16);
  if (best_vector_level() < VECTOR_AVX2) GTEST_SKIP() << "no AVX2 on this processor";
  expect_masks_of_every_byte(avx2_masks, 32);
}
#endif

MBPEEK_AT_EVERY_VECTOR_LEVEL(ByteClassMasks);

}  // namespace
