// Bit masks of a line spread out to one byte a bit, 0xFF where the bit is
// set, for the vector code of the line-at-a-time routines.
#ifndef MBPEEK_BITS_BYTE_FLAGS_H
#define MBPEEK_BITS_BYTE_FLAGS_H

#include <cstdint>

#include "bits/bits.h"
#include "bits/vector_level.h"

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
#endif

#endif
