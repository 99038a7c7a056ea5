// Bit masks of a line spread out to one byte a bit, 0xFF where the bit is
// set, and the bytes of a vector that lie in a range, for the vector code
// of the line-at-a-time routines.
#ifndef MBPEEK_COMMON_BYTE_FLAGS_H
#define MBPEEK_COMMON_BYTE_FLAGS_H

#include <cstdint>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/vector_level.h"

#if MBPEEK_X86
#include <immintrin.h>

// Bit k of bits as byte k, each half through spread_bits. The bits
// 0000 0001 0000 0000 (bit 8 set) give 0xFF in byte 8 alone.
MBPEEK_SSE2 inline __m128i byte_flags_sse2(unsigned bits) {
  const auto half = [](unsigned eight) {
    return static_cast<long long>(spread_bits(static_cast<unsigned char>(eight)) * 0xFF);
  };
  return _mm_set_epi64x(half(bits >> 8 & 0xFF), half(bits & 0xFF));
}

// Bit k of bits as byte k: each byte of the word copied to the eight
// bytes that it stands for, then each of those tested for its own bit
// (1, 2, 4, ... 128 in every eight bytes).
MBPEEK_AVX2 inline __m256i byte_flags_avx2(uint32_t bits) {
  const __m256i copies =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                          _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202,
                                             0x0303030303030303));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  return _mm256_cmpeq_epi8(_mm256_and_si256(copies, bit), bit);
}

// 0xFF for each byte of v in low..high: low..high is 0..high-low once low
// is subtracted, compared without sign (the unsigned minimum with the span
// is the byte itself). The bytes 80 81 9F A0 against 81..9F give
// 00 FF FF 00.
MBPEEK_SSE2 inline __m128i bytes_within_sse2(__m128i v, unsigned char low, unsigned char high) {
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
}

MBPEEK_AVX2 inline __m256i bytes_within_avx2(__m256i v, unsigned char low, unsigned char high) {
  const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, span), offset);
}

// 0xFF for each byte of v in the range.
MBPEEK_SSE2 inline __m128i bytes_in_sse2(__m128i v, ByteRange range) {
  return bytes_within_sse2(v, range.low, range.high);
}
MBPEEK_AVX2 inline __m256i bytes_in_avx2(__m256i v, ByteRange range) {
  return bytes_within_avx2(v, range.low, range.high);
}

// 0xFF for each Shift_JIS lead byte of v, and for each trail byte, by the
// shortcuts of common/byte_classes.h: one range after the flip, and one
// range less its gap.
MBPEEK_SSE2 inline __m128i sjis_leads_sse2(__m128i v) {
  return bytes_in_sse2(_mm_xor_si128(v, _mm_set1_epi8(sjis_lead_flip)), sjis_leads_flipped);
}
MBPEEK_SSE2 inline __m128i sjis_trails_sse2(__m128i v) {
  return _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(sjis_trail_gap)),
                          bytes_in_sse2(v, sjis_trail_span));
}
MBPEEK_AVX2 inline __m256i sjis_leads_avx2(__m256i v) {
  return bytes_in_avx2(_mm256_xor_si256(v, _mm256_set1_epi8(sjis_lead_flip)), sjis_leads_flipped);
}
MBPEEK_AVX2 inline __m256i sjis_trails_avx2(__m256i v) {
  return _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(sjis_trail_gap)),
                             bytes_in_avx2(v, sjis_trail_span));
}
#endif

#endif
