// The byte classes, each over all 256 bytes against its ranges as the
// encodings define them, written out here by hand; and the masks that the
// tracker and the terminal row make of them, at every vector level.
#include <gtest/gtest.h>

#include <initializer_list>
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
    EXPECT_EQ(euc_sequence_length(byte), b < 0x80 ? 1 : b == 0x8F ? 3 : 2);
    EXPECT_EQ(is_utf8_continuation(byte), within(b, {{0x80, 0xBF}}));
    EXPECT_EQ(utf8_sequence_length(byte), b < 0x80 ? 1u : within(b, {{0xC0, 0xDF}}) ? 2u : 3u);
  }
}

// The lead bytes of well-formed UTF-8 and the range of each one's second
// byte: only E0, ED, F0 and F4 narrow it.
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
    if (continuations < 0) continue;
    if (continuations == 0) continue;
    const Span second = b == 0xE0 ? Span{0xA0, 0xBF}
                        : b == 0xED ? Span{0x80, 0x9F}
                        : b == 0xF0 ? Span{0x90, 0xBF}
                        : b == 0xF4 ? Span{0x80, 0x8F}
                                    : Span{0x80, 0xBF};
    EXPECT_EQ(form.first.low, second.low);
    EXPECT_EQ(form.first.high, second.high);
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
    uint64_t masks[3];
    const ByteRange spans[3] = {utf8_continuations, utf8_three_byte_takers, halfwidth_kana};
    mask_bytes_in_spans(at, 64, spans, 3, masks);
    EXPECT_EQ(masks[0], expected(line, is_utf8_continuation));
    EXPECT_EQ(masks[1], expected(line, [](unsigned char b) {
                return utf8_sequence_length(b) == 3 && !is_utf8_continuation(b);
              }));
    EXPECT_EQ(masks[2], expected(line, is_halfwidth_kana));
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
