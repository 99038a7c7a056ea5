// The bit helpers of the line-at-a-time code; the byte-range masks come in
// the versions of common/vector_ops.h. In the worked examples a mask is
// written byte 0 first, one digit a byte: 0110 sets bits 1 and 2.
#include "common/bits.h"

#include <bit>
#include <cstring>

#include "common/byte_flags.h"
#include "common/vector_ops.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

namespace {

// Sixty-four flags, one byte each of 0 or 1, gathered into bits by one
// multiplication eight at a time. The factor has bit 7j + 7 set for j =
// 0..7, so flag k (bit 8k) lands on bit 8k + 7j + 7, which is 56 + k for
// j = 7 - k; no other pair (k, j) reaches bits 56..63, and no two partial
// products share a bit, so nothing carries. Flags 1 0 1 1 0 0 0 0 (bytes
// 0..7) come out as 1011 0000 in the top byte.
uint64_t pack_flags(const unsigned char* flags) {
  uint64_t mask = 0;
  for (int j = 0; j < 8; ++j) {
    uint64_t eight;
    std::memcpy(&eight, flags + 8 * j, 8);
    mask |= ((eight * 0x0102040810204080u) >> 56) << (8 * j);
  }
  return mask;
}

}  // namespace

// The plain statement: a flag byte per byte, then the flags as bits.
uint64_t mask_in_range_portable(const unsigned char* bytes, unsigned char low, unsigned char high,
                                unsigned char flip) {
  unsigned char flags[64];
  const unsigned char span = static_cast<unsigned char>(high - low);
  for (int i = 0; i < 64; ++i)
    flags[i] =
        static_cast<unsigned char>(static_cast<unsigned char>((bytes[i] ^ flip) - low) <= span);
  return pack_flags(flags);
}

void mask_sjis_portable(const unsigned char* lines, size_t count, uint64_t* leads,
                        uint64_t* trails) {
  for (size_t l = 0; l < count; ++l) {
    const unsigned char* line = lines + 64 * l;
    unsigned char lead[64], trail[64];
    // The shortcuts of the classes, which the compiler makes vector code of.
    for (int i = 0; i < 64; ++i) {
      const unsigned char b = line[i];
      lead[i] = static_cast<unsigned char>((b ^ sjis_lead_flip) - sjis_leads_flipped.low) <=
                sjis_leads_flipped.high - sjis_leads_flipped.low;
      trail[i] = (static_cast<unsigned char>(b - sjis_trail_span.low) <=
                  sjis_trail_span.high - sjis_trail_span.low) &
                 (b != sjis_trail_gap);
    }
    leads[l] = pack_flags(lead);
    trails[l] = pack_flags(trail);
  }
}

// The plain statement of the EUC classes: the spans one by one, then the
// katakana after a kana prefix.
void mask_euc_portable(const unsigned char* lines, size_t count, uint64_t* masks) {
  mask_lines_in_spans_portable(lines, count, euc_spans, 5, masks);
  for (size_t l = 0; l < count; ++l) masks[5 * l + 1] &= masks[5 * l + 2] << 1;
}

// JIS's classes (common/byte_classes.h) as the masks the tracker takes:
// ESC, SO or SI, and the ESCs that begin a whole escape into two-byte mode
// and into single-byte mode, ESC, its kind and a final of that kind. An
// escape cut by the line's end begins none. class_masks[k] holds the bytes
// with class bit k. 1B 24 42 1B 28 4A: escapes 1001 00, into two-byte
// mode 1000 00, into single-byte mode 0001 00.
namespace {

void jis_masks_of_classes(const uint64_t* class_masks, uint64_t* masks) {
  const uint64_t* c = class_masks;
  masks[0] = c[jis_bit_escape];
  masks[1] = c[jis_bit_shift];
  masks[2] = c[jis_bit_escape] & c[jis_bit_to_double] >> 1 & c[jis_bit_double_final] >> 2;
  masks[3] = c[jis_bit_escape] & c[jis_bit_to_single] >> 1 & c[jis_bit_single_final] >> 2;
}

}  // namespace

// The plain statement: each class by its ranges.
void mask_jis_portable(const unsigned char* lines, size_t count, uint64_t* masks) {
  const auto in = [](const unsigned char* line, ByteRange range) {
    return mask_in_range_portable(line, range.low, range.high, 0);
  };
  const auto single = [](unsigned char b) { return ByteRange{b, b}; };
  for (size_t l = 0; l < count; ++l, masks += 4) {
    const unsigned char* line = lines + 64 * l;
    uint64_t c[jis_class_bits] = {};
    c[jis_bit_escape] = in(line, single(jis_escape));
    c[jis_bit_shift] = in(line, jis_shifts);
    c[jis_bit_single_final] = in(line, jis_single_finals[0]) | in(line, jis_single_finals[1]);
    c[jis_bit_double_final] = in(line, jis_double_finals[0]) | in(line, jis_double_finals[1]);
    c[jis_bit_to_single] = in(line, single(jis_to_single));
    c[jis_bit_to_double] = in(line, single(jis_to_double));
    jis_masks_of_classes(c, masks);
  }
}

// Each byte against the range that the byte before it allows, from
// 80..BF moved by each narrowed lead (utf8_narrow_seconds), after a byte
// that leads a form: arithmetic on bytes alone, which the compiler makes
// vector code of. No byte follows the last one of a line.
void utf8_seconds_fit_portable(const unsigned char* lines, size_t count, uint64_t* fits) {
  for (size_t l = 0; l < count; ++l) {
    const unsigned char* line = lines + 64 * l;
    unsigned char fit[64];
    for (int k = 0; k < 63; ++k) {
      const unsigned char b = line[k], next = line[k + 1];
      unsigned char low = utf8_continuations.low, high = utf8_continuations.high;
      for (int n = 0; n < utf8_narrow_seconds.count; ++n) {
        const NarrowSecond& narrow = utf8_narrow_seconds.of[n];
        const unsigned char is = b == narrow.lead ? 0xFF : 0;
        low = static_cast<unsigned char>(low + (is & (narrow.second.low - utf8_continuations.low)));
        high = static_cast<unsigned char>(high -
                                          (is & (utf8_continuations.high - narrow.second.high)));
      }
      const bool lead =
          static_cast<unsigned char>(b - utf8_leads.low) <= utf8_leads.high - utf8_leads.low;
      fit[k] =
          lead & (static_cast<unsigned char>(next - low) <= static_cast<unsigned char>(high - low));
    }
    fit[63] = 0;
    fits[l] = pack_flags(fit);
  }
}

// Each span by itself.
void mask_in_spans_portable(const unsigned char* line, const ByteRange* spans, int span_count,
                            uint64_t* masks) {
  for (int k = 0; k < span_count; ++k)
    masks[k] = mask_in_range_portable(line, spans[k].low, spans[k].high, 0);
}

// Each line by itself.
void mask_lines_in_spans_portable(const unsigned char* lines, size_t count, const ByteRange* spans,
                                  int span_count, uint64_t* masks) {
  for (size_t l = 0; l < count; ++l)
    mask_in_spans_portable(lines + 64 * l, spans, span_count, masks + span_count * l);
}

#if MBPEEK_X86

// Sixteen bytes a step, the sign bits of bytes_within_sse2 the mask. The
// bytes 80 81 9F A0 against 81..9F give 0110.
MBPEEK_SSE2 uint64_t mask_in_range_sse2(const unsigned char* bytes, unsigned char low,
                                        unsigned char high, unsigned char flip) {
  const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
  uint64_t mask = 0;
  for (int j = 0; j < 4; ++j) {
    const __m128i v =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * j)), flips);
    const __m128i in = bytes_within_sse2(v, low, high);
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(in))} << (16 * j);
  }
  return mask;
}

// The same, thirty-two bytes a step.
MBPEEK_AVX2 uint64_t mask_in_range_avx2(const unsigned char* bytes, unsigned char low,
                                        unsigned char high, unsigned char flip) {
  const __m256i flips = _mm256_set1_epi8(static_cast<char>(flip));
  uint64_t mask = 0;
  for (int j = 0; j < 2; ++j) {
    const __m256i v = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * j)), flips);
    const __m256i in = bytes_within_avx2(v, low, high);
    mask |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(in))} << (32 * j);
  }
  return mask;
}

MBPEEK_SSE2 void mask_in_spans_sse2(const unsigned char* line, const ByteRange* spans,
                                    int span_count, uint64_t* masks) {
  for (int k = 0; k < span_count; ++k)
    masks[k] = mask_in_range_sse2(line, spans[k].low, spans[k].high, 0);
}

MBPEEK_SSE2 void mask_lines_in_spans_sse2(const unsigned char* lines, size_t count,
                                          const ByteRange* spans, int span_count, uint64_t* masks) {
  __m128i low[most_spans], span[most_spans];
  for (int k = 0; k < span_count; ++k) {
    low[k] = _mm_set1_epi8(static_cast<char>(spans[k].low));
    span[k] = _mm_set1_epi8(static_cast<char>(spans[k].high - spans[k].low));
  }
  for (size_t l = 0; l < count; ++l, masks += span_count) {
    __m128i v[4];
    for (int j = 0; j < 4; ++j)
      v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + 64 * l + 16 * j));
    for (int k = 0; k < span_count; ++k) {
      uint64_t mask = 0;
      for (int j = 0; j < 4; ++j) {
        const __m128i o = _mm_sub_epi8(v[j], low[k]);
        mask |= uint64_t{static_cast<uint16_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(o, span[k]), o)))}
                << (16 * j);
      }
      masks[k] = mask;
    }
  }
}

MBPEEK_SSE2 void mask_sjis_sse2(const unsigned char* lines, size_t count, uint64_t* leads,
                                uint64_t* trails) {
  for (size_t l = 0; l < count; ++l) {
    uint64_t lead = 0, trail = 0;
    for (int j = 0; j < 4; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + 64 * l + 16 * j));
      lead |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(sjis_leads_sse2(v)))} << (16 * j);
      trail |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(sjis_trails_sse2(v)))} << (16 * j);
    }
    leads[l] = lead;
    trails[l] = trail;
  }
}

// The EUC classes of sixteen bytes a step: the pair bytes and the katakana
// from one subtraction of their common first byte, the prefixes by
// equality, and the high bytes by their top bit; the katakana and the
// prefixes only in a line that has a high byte that is no pair byte, as
// the prefixes are and text has no others. The bytes 8E B1 A4 FF
// give pair bytes 0110, katakana after the prefix 0100, kana prefix 1000,
// no prefix of three bytes, and high bytes 1111.
MBPEEK_SSE2 void mask_euc_sse2(const unsigned char* lines, size_t count, uint64_t* masks) {
  const __m128i low = _mm_set1_epi8(static_cast<char>(euc_pair_bytes.low));
  const __m128i pair_span =
      _mm_set1_epi8(static_cast<char>(euc_pair_bytes.high - euc_pair_bytes.low));
  const __m128i kana_span =
      _mm_set1_epi8(static_cast<char>(halfwidth_kana.high - halfwidth_kana.low));
  const __m128i kana_prefix = _mm_set1_epi8(static_cast<char>(euc_kana_prefix));
  const __m128i long_prefix = _mm_set1_epi8(static_cast<char>(euc_three_byte_prefix));
  for (size_t l = 0; l < count; ++l, masks += 5) {
    uint64_t m[5] = {};
    __m128i v[4], o[4];
    for (int j = 0; j < 4; ++j) {
      v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + 64 * l + 16 * j));
      o[j] = _mm_sub_epi8(v[j], low);
      m[0] |= uint64_t{static_cast<uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(o[j], pair_span), o[j])))}
              << (16 * j);
      m[4] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(v[j]))} << (16 * j);
    }
    if (m[4] & ~m[0]) {
      for (int j = 0; j < 4; ++j) {
        const __m128i in[3] = {_mm_cmpeq_epi8(_mm_min_epu8(o[j], kana_span), o[j]),
                               _mm_cmpeq_epi8(v[j], kana_prefix),
                               _mm_cmpeq_epi8(v[j], long_prefix)};
        for (int k = 0; k < 3; ++k)
          m[k + 1] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(in[k]))} << (16 * j);
      }
      m[1] &= m[2] << 1;
    }
    for (int k = 0; k < 5; ++k) masks[k] = m[k];
  }
}

// The classes tested one by one, sixteen bytes a step; SSE2 has no byte
// shuffle for the look-ups.
namespace {

// A range of one byte by a single compare.
MBPEEK_SSE2 inline __m128i bytes_in_range_sse2(__m128i v, ByteRange range) {
  if (range.low == range.high)
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(range.low)));
  return bytes_in_sse2(v, range);
}

MBPEEK_SSE2 inline __m128i bytes_in_either_sse2(__m128i v, const ByteRange (&ranges)[2]) {
  return _mm_or_si128(bytes_in_range_sse2(v, ranges[0]), bytes_in_range_sse2(v, ranges[1]));
}

}  // namespace

MBPEEK_SSE2 void mask_jis_sse2(const unsigned char* lines, size_t count, uint64_t* masks) {
  const auto in_either = bytes_in_either_sse2;
  for (size_t l = 0; l < count; ++l, masks += 4) {
    uint64_t c[jis_class_bits] = {};
    for (int j = 0; j < 4; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + 64 * l + 16 * j));
      __m128i in[jis_class_bits] = {};
      in[jis_bit_escape] = _mm_cmpeq_epi8(v, _mm_set1_epi8(jis_escape));
      in[jis_bit_shift] = bytes_in_sse2(v, jis_shifts);
      in[jis_bit_single_final] = in_either(v, jis_single_finals);
      in[jis_bit_double_final] = in_either(v, jis_double_finals);
      in[jis_bit_to_single] = _mm_cmpeq_epi8(v, _mm_set1_epi8(jis_to_single));
      in[jis_bit_to_double] = _mm_cmpeq_epi8(v, _mm_set1_epi8(jis_to_double));
      for (int k = 0; k < jis_class_bits; ++k)
        c[k] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(in[k]))} << (16 * j);
    }
    jis_masks_of_classes(c, masks);
  }
}

namespace {

// The second bytes that the sixteen bytes of v allow after them, from
// 80..BF moved by each narrowed lead (utf8_narrow_seconds), and whether
// each of next lies there: next - low, without sign, at most high - low,
// after a byte that leads a form (utf8_leads). The lead E0 before A5 gives
// A0..BF, and A5 fits; before 85 it does not.
MBPEEK_SSE2 inline __m128i seconds_fit_sse2(__m128i v, __m128i next) {
  __m128i low = _mm_set1_epi8(static_cast<char>(utf8_continuations.low));
  __m128i high = _mm_set1_epi8(static_cast<char>(utf8_continuations.high));
  for (int k = 0; k < utf8_narrow_seconds.count; ++k) {
    const NarrowSecond& n = utf8_narrow_seconds.of[k];
    const __m128i is = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(n.lead)));
    low = _mm_add_epi8(
        low,
        _mm_and_si128(is, _mm_set1_epi8(static_cast<char>(n.second.low - utf8_continuations.low))));
    high = _mm_sub_epi8(
        high, _mm_and_si128(
                  is, _mm_set1_epi8(static_cast<char>(utf8_continuations.high - n.second.high))));
  }
  const __m128i offset = _mm_sub_epi8(next, low);
  return _mm_and_si128(bytes_in_sse2(v, utf8_leads),
                       _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_sub_epi8(high, low)), offset));
}

}  // namespace

// Each vector's next bytes are its own moved down by one and the first of
// the vector after it; after the last comes 0, which fits nothing.
MBPEEK_SSE2 void utf8_seconds_fit_sse2(const unsigned char* lines, size_t count, uint64_t* fits) {
  for (size_t l = 0; l < count; ++l) {
    __m128i v[5];
    for (int j = 0; j < 4; ++j)
      v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + 64 * l + 16 * j));
    v[4] = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int j = 0; j < 4; ++j) {
      const __m128i next = _mm_or_si128(_mm_srli_si128(v[j], 1), _mm_slli_si128(v[j + 1], 15));
      mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(seconds_fit_sse2(v[j], next)))}
              << (16 * j);
    }
    fits[l] = mask;
  }
}

// mask_in_range_avx2 for several spans, each vector of bytes loaded once
// and each span's bounds made once.
MBPEEK_AVX2 void mask_in_spans_avx2(const unsigned char* bytes, const ByteRange* spans,
                                    int span_count, uint64_t* masks) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  for (int k = 0; k < span_count; ++k) {
    const __m256i low = _mm256_set1_epi8(static_cast<char>(spans[k].low));
    const __m256i span = _mm256_set1_epi8(static_cast<char>(spans[k].high - spans[k].low));
    const __m256i o0 = _mm256_sub_epi8(v0, low), o1 = _mm256_sub_epi8(v1, low);
    const auto m0 = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(o0, span), o0)));
    const auto m1 = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(o1, span), o1)));
    masks[k] = uint64_t{m0} | uint64_t{m1} << 32;
  }
}

// The same for several lines, each span's bounds made once for all of
// them.
MBPEEK_AVX2 void mask_lines_in_spans_avx2(const unsigned char* lines, size_t count,
                                          const ByteRange* spans, int span_count, uint64_t* masks) {
  __m256i low[most_spans], span[most_spans];
  for (int k = 0; k < span_count; ++k) {
    low[k] = _mm256_set1_epi8(static_cast<char>(spans[k].low));
    span[k] = _mm256_set1_epi8(static_cast<char>(spans[k].high - spans[k].low));
  }
  for (size_t l = 0; l < count; ++l, masks += span_count) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + 64 * l));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + 64 * l + 32));
    for (int k = 0; k < span_count; ++k) {
      const __m256i o0 = _mm256_sub_epi8(v0, low[k]), o1 = _mm256_sub_epi8(v1, low[k]);
      const auto m0 = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(o0, span[k]), o0)));
      const auto m1 = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(o1, span[k]), o1)));
      masks[k] = uint64_t{m0} | uint64_t{m1} << 32;
    }
  }
}

// mask_euc_sse2, thirty-two bytes a step.
MBPEEK_AVX2 void mask_euc_avx2(const unsigned char* lines, size_t count, uint64_t* masks) {
  const __m256i low = _mm256_set1_epi8(static_cast<char>(euc_pair_bytes.low));
  const __m256i pair_span =
      _mm256_set1_epi8(static_cast<char>(euc_pair_bytes.high - euc_pair_bytes.low));
  const __m256i kana_span =
      _mm256_set1_epi8(static_cast<char>(halfwidth_kana.high - halfwidth_kana.low));
  const __m256i kana_prefix = _mm256_set1_epi8(static_cast<char>(euc_kana_prefix));
  const __m256i long_prefix = _mm256_set1_epi8(static_cast<char>(euc_three_byte_prefix));
  for (size_t l = 0; l < count; ++l, masks += 5) {
    uint64_t m[5] = {};
    __m256i v[2], o[2];
    for (int j = 0; j < 2; ++j) {
      v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + 64 * l + 32 * j));
      o[j] = _mm256_sub_epi8(v[j], low);
      m[0] |= uint64_t{static_cast<uint32_t>(
                  _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(o[j], pair_span), o[j])))}
              << (32 * j);
      m[4] |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v[j]))} << (32 * j);
    }
    if (m[4] & ~m[0]) {
      for (int j = 0; j < 2; ++j) {
        const __m256i in[3] = {_mm256_cmpeq_epi8(_mm256_min_epu8(o[j], kana_span), o[j]),
                               _mm256_cmpeq_epi8(v[j], kana_prefix),
                               _mm256_cmpeq_epi8(v[j], long_prefix)};
        for (int k = 0; k < 3; ++k)
          m[k + 1] |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(in[k]))} << (32 * j);
      }
      m[1] &= m[2] << 1;
    }
    for (int k = 0; k < 5; ++k) masks[k] = m[k];
  }
}

MBPEEK_AVX2 void mask_sjis_avx2(const unsigned char* lines, size_t count, uint64_t* leads,
                                uint64_t* trails) {
  for (size_t l = 0; l < count; ++l) {
    uint64_t lead = 0, trail = 0;
    for (int j = 0; j < 2; ++j) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + 64 * l + 32 * j));
      lead |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(sjis_leads_avx2(v)))} << (32 * j);
      trail |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(sjis_trails_avx2(v)))}
               << (32 * j);
    }
    leads[l] = lead;
    trails[l] = trail;
  }
}

namespace {

// Whether each byte of next fits after the byte of v before it, by the
// look-ups of utf8_second_tables: the high and the low nibble of the
// lead, the high nibble of the second byte. E3 81: E3's entries leave
// the continuation bit, which 8's entry has.
MBPEEK_AVX2 inline __m256i table_avx2(const unsigned char* entries) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

MBPEEK_AVX2 inline __m256i seconds_fit_avx2(__m256i v, __m256i next) {
  const NibbleTables& t = utf8_second_tables;
  const auto table = table_avx2;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i looked_up = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(table(t.lead_high),
                                           _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)),
                       _mm256_shuffle_epi8(table(t.lead_low), _mm256_and_si256(v, nibble))),
      _mm256_shuffle_epi8(table(t.second_high),
                          _mm256_and_si256(_mm256_srli_epi16(next, 4), nibble)));
  return _mm256_cmpeq_epi8(looked_up, _mm256_set1_epi8(static_cast<char>(utf8_second_fit)));
}

}  // namespace

// The classes by the look-ups of jis_class_tables, thirty-two bytes a
// step. The classes of the byte after each and of the one after that come
// by moving the line's classes down across its halves (0 past its end);
// the second's finals moved up by two meet the first's kinds, so that a
// kind and its final are one bit at the top of the byte after an ESC.
namespace {

MBPEEK_AVX2 inline __m256i jis_classes_avx2(const unsigned char* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return _mm256_and_si256(_mm256_shuffle_epi8(table_avx2(jis_class_tables.high),
                                              _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)),
                          _mm256_shuffle_epi8(table_avx2(jis_class_tables.low),
                                              _mm256_and_si256(v, nibble)));
}

// The bytes of half `half` of a line that have the class bit.
MBPEEK_AVX2 inline uint64_t jis_bit_mask_avx2(__m256i classes, int bit, int half) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(classes, 7 - bit)))}
         << (32 * half);
}

}  // namespace

MBPEEK_AVX2 void mask_jis_avx2(const unsigned char* lines, size_t count, uint64_t* masks) {
  static_assert(jis_bit_to_double == 7 && jis_bit_to_single == 6 &&
                jis_bit_double_final == jis_bit_to_double - 2 &&
                jis_bit_single_final == jis_bit_to_single - 2);
  const auto classes_of = jis_classes_avx2;
  const auto bit_mask = jis_bit_mask_avx2;
  for (size_t l = 0; l < count; ++l, masks += 4) {
    const __m256i c[2] = {classes_of(lines + 64 * l), classes_of(lines + 64 * l + 32)};
    const __m256i after[2] = {_mm256_permute2x128_si256(c[0], c[1], 0x21),
                              _mm256_permute2x128_si256(c[1], _mm256_setzero_si256(), 0x21)};
    uint64_t m[4] = {};
    for (int j = 0; j < 2; ++j) {
      const __m256i kinds = _mm256_alignr_epi8(after[j], c[j], 1);
      const __m256i finals = _mm256_slli_epi16(_mm256_alignr_epi8(after[j], c[j], 2), 2);
      const __m256i whole = _mm256_and_si256(kinds, finals);
      m[0] |= bit_mask(c[j], jis_bit_escape, j);
      m[1] |= bit_mask(c[j], jis_bit_shift, j);
      m[2] |= bit_mask(whole, jis_bit_to_double, j);
      m[3] |= bit_mask(whole, jis_bit_to_single, j);
    }
    masks[0] = m[0];
    masks[1] = m[1];
    masks[2] = m[0] & m[2];
    masks[3] = m[0] & m[3];
  }
}

// The next bytes of a vector: its own moved down by one across its halves,
// the first of the vector after it behind them (0 after the last).
MBPEEK_AVX2 void utf8_seconds_fit_avx2(const unsigned char* lines, size_t count, uint64_t* fits) {
  for (size_t l = 0; l < count; ++l) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + 64 * l));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + 64 * l + 32));
    const __m256i next0 = _mm256_alignr_epi8(_mm256_permute2x128_si256(v0, v1, 0x21), v0, 1);
    const __m256i next1 =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(v1, _mm256_setzero_si256(), 0x21), v1, 1);
    const auto m0 = static_cast<uint32_t>(_mm256_movemask_epi8(seconds_fit_avx2(v0, next0)));
    const auto m1 = static_cast<uint32_t>(_mm256_movemask_epi8(seconds_fit_avx2(v1, next1)));
    fits[l] = uint64_t{m0} | uint64_t{m1} << 32;
  }
}

#endif

namespace {

// The 64 bytes that the vector steps read: the run itself, or a short run
// padded with zeros.
const unsigned char* whole_line(const unsigned char* bytes, int count, unsigned char* padded) {
  if (count >= 64) return bytes;
  std::memset(padded, 0, 64);
  std::memcpy(padded, bytes, static_cast<size_t>(count));
  return padded;
}

}  // namespace

uint64_t mask_bytes_in_range(const unsigned char* bytes, int count, unsigned char low,
                             unsigned char high, unsigned char flip) {
  unsigned char padded[64];
  return vector_ops().mask_in_range(whole_line(bytes, count, padded), low, high, flip) &
         low_bits(count);
}

void mask_bytes_in_spans(const unsigned char* bytes, int count, const ByteRange* spans,
                         int span_count, uint64_t* masks) {
  unsigned char padded[64];
  vector_ops().mask_in_spans(whole_line(bytes, count, padded), spans, span_count, masks);
  for (int k = 0; k < span_count; ++k) masks[k] &= low_bits(count);
}

void mask_sjis_bytes(const unsigned char* bytes, int count, uint64_t* leads, uint64_t* trails) {
  unsigned char padded[64];
  vector_ops().mask_sjis(whole_line(bytes, count, padded), 1, leads, trails);
  *leads &= low_bits(count);
  *trails &= low_bits(count);
}

// The zeros that pad a short run fit after no byte.
uint64_t utf8_seconds_fit_bits(const unsigned char* bytes, int count) {
  unsigned char padded[64];
  uint64_t fits;
  vector_ops().utf8_seconds_fit(whole_line(bytes, count, padded), 1, &fits);
  return fits & low_bits(count);
}

void mask_lines_in_spans(const unsigned char* lines, size_t count, const ByteRange* spans,
                         int span_count, uint64_t* masks) {
  vector_ops().mask_lines_in_spans(lines, count, spans, span_count, masks);
}

void mask_sjis_lines(const unsigned char* lines, size_t count, uint64_t* leads, uint64_t* trails) {
  vector_ops().mask_sjis(lines, count, leads, trails);
}

void mask_euc_lines(const unsigned char* lines, size_t count, uint64_t* masks) {
  vector_ops().mask_euc(lines, count, masks);
}

void mask_jis_lines(const unsigned char* lines, size_t count, uint64_t* masks) {
  vector_ops().mask_jis(lines, count, masks);
}

void utf8_seconds_fit_lines(const unsigned char* lines, size_t count, uint64_t* fits) {
  vector_ops().utf8_seconds_fit(lines, count, fits);
}

namespace {

// Bit k of the index becomes byte k of the entry, as 0 or 1: the entry
// for 1011 0000 (0x0D) holds the bytes 01 00 01 01 00 00 00 00.
constexpr auto spread_table = [] {
  struct Table {
    uint64_t bytes[256];
  } table{};
  for (unsigned bits = 0; bits < 256; ++bits)
    for (unsigned k = 0; k < 8; ++k)
      if (bits >> k & 1) table.bytes[bits] |= uint64_t{1} << (8 * k);
  return table;
}();

}  // namespace

uint64_t spread_bits(unsigned char bits) { return spread_table.bytes[bits]; }

// A run of consecutive leads pairs off from its first byte: the bytes at an
// odd distance from the run's start are trails, and so is the byte just
// past the run when the run is odd in length. Distance parity is index
// parity for a run that starts at an even index, and the opposite for one
// that starts at an odd index. Adding each odd-started run's first bit to
// leads carries through that run: the run is cleared, and a single bit
// lands just past its end, while even-started runs stay as they are. One
// shift and one exclusive or with even_bits then flip the parity of exactly
// the bytes that follow an odd-started run.
//
// The Shift_JIS bytes 82 41 41 82 82 82 41 41 pair as (0 1) (3 4) (5 6):
//   leads            1001 1100
//   follows_lead     0100 1110   (leads << 1, bit 0 from open_before)
//   odd_starts       0001 0000   (the run at 3..5; the one at 0 is even)
//   even_start_runs  1000 0010   (0x39 + 0x08 = 0x41: run 3..5 now a bit at 6)
//   << 1             0100 0001
//   ^ even_bits      1110 1011   (even_bits is 1010 1010)
//   & follows_lead   0100 1010   trails at 1, 4 and 6
uint64_t find_pair_trails(uint64_t leads, bool open_before) {
  const uint64_t carry = open_before ? 1 : 0;
  leads &= ~carry;
  const uint64_t follows_lead = (leads << 1) | carry;
  const uint64_t odd_starts = leads & ~even_bits & ~follows_lead;
  const uint64_t even_start_runs = odd_starts + leads;
  return (even_bits ^ (even_start_runs << 1)) & follows_lead;
}

// Pairs as find_pair_trails frames them, up to the first long lead among
// their opens, which takes its two bytes; the pairs start over after them.
// Long leads are few (EUC's three-byte prefix), so the loop mostly runs
// once. EUC 8F A2 AF A4 A2 41 with 8F the long lead:
//   leads 1111 10, long_leads 1000 00
//   from 0: opens 1010 10 (trails 0101 01); the first is long: byte 0
//           first, 1 second, 2 third
//   from 3: leads 0001 10, opens 0001 00, trails 0000 10; none is long
// which gives firsts 1001 00, seconds 0100 10, thirds 0010 00.
CharacterFrames frame_long_characters(uint64_t leads, uint64_t long_leads, int from) {
  CharacterFrames frames = {0, 0, 0};
  while (from < 64) {
    const uint64_t run_leads = leads & ~low_bits(from);
    const uint64_t trails = find_pair_trails(run_leads, false);
    const uint64_t opens = run_leads & ~trails;
    const uint64_t first_long = opens & long_leads & (0 - (opens & long_leads));
    const uint64_t before_it = first_long ? first_long - 1 : ~uint64_t{0};
    frames.firsts |= (opens & before_it) | first_long;
    frames.seconds |= (trails & before_it) | first_long << 1;
    frames.thirds |= first_long << 2;
    if (!first_long) break;
    from = std::countr_zero(first_long) + 3;
  }
  return frames;
}
