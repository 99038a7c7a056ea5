// One display byte per data byte, in Shift_JIS, so that every character of
// the character row covers exactly the columns of its own data bytes. The
// characters of JIS, EUC and UTF-8 are the tracker's, as its positions give
// them; UCS-2 is read a unit at every even offset.
//
// Every interpretation goes a whole line at a time: JIS and EUC pairs by
// masks and vector arithmetic, UCS-2 units and UTF-8 characters through the
// table of unit forms (platform.h): UCS-2's gathered under AVX2, UTF-8's
// looked up at each lead and stored in place. Each routine comes
// in the versions of common/vector_level.h, the plain one first. The plain
// statement of each rule, a character at a time on jis_to_sjis,
// euc_to_sjis, the UTF-8 decoder and the code page service, is
// reference_convert_line in tests/support/reference.cc; the tests hold
// every version of this code to it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/byte_flags.h"
#include "common/settings.h"
#include "common/vector_ops.h"
#include "convert/codepage.h"
#include "convert/display.h"
#include "convert/kanji.h"
#include "convert/unicode.h"
#include "platform/platform.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

namespace {

using LineConverter = void (*)(const unsigned char* bytes, int start, int n,
                               const PositionMasks& cells, unsigned char* out);

void convert_as_is(const unsigned char* bytes, int start, int n, const PositionMasks&,
                   unsigned char* out) {
  std::memcpy(out + start, bytes + start, static_cast<size_t>(n - start));
}

// The whole characters of the cells from start on, by their leads: a LEAD
// then a LAST, or one MIDDLE or two between them. The cells LEAD MIDDLE
// LAST LEAD LAST give three 10000 and two 00010.
struct WholeCharacters {
  uint64_t two;
  uint64_t three;
  uint64_t four;
};

// The columns before start are the trailing ones of masked, and so
// masked & ~(masked + 1): masked 1110 0100, byte 0 first, gives 1110 0000.
WholeCharacters whole_characters_after(const PositionMasks& cells, uint64_t before_start, int n) {
  // The later bytes of a character whose lead is from start on are too.
  const uint64_t lead = cells.lead & ~before_start & low_bits(n);
  const uint64_t middle = cells.middle & low_bits(n), last = cells.last & low_bits(n);
  return {lead & last >> 1, lead & middle >> 1 & last >> 2,
          lead & middle >> 1 & middle >> 2 & last >> 3};
}

WholeCharacters whole_characters(const PositionMasks& cells, int start, int n) {
  return whole_characters_after(cells, low_bits(start), n);
}

// The frame of a line's whole characters from start on.
Utf8Frame utf8_frame(const PositionMasks& cells, int start, int n) {
  const WholeCharacters whole = whole_characters(cells, start, n);
  return {whole.two | whole.three | whole.four, whole.three, whole.four};
}

// Bit k of the mask as byte k, 0x00 or 0xFF.
void spread(uint64_t mask, unsigned char* bytes) {
  for (int j = 0; j < 8; ++j) {
    const uint64_t eight = spread_bits(static_cast<unsigned char>(mask >> (8 * j))) * 0xFF;
    std::memcpy(bytes + 8 * j, &eight, 8);
  }
}

}  // namespace

// Walking from start, the pairs whose first bytes the mask gives
// (frame_characters), each taking the byte after its first as its second,
// show as their Shift_JIS form, and every other byte as itself. The whole
// line goes at once: every byte's form as a first and as a second byte
// (convert/kanji.h), then the choice among them; a second byte reads the
// byte before it (0 before the line), and a first byte in the last column
// the 0 past it. EUC A4 A2 41 DE A1, masks byte 0 first:
//   firsts   1001 0
//   seconds  0100 1   (the firsts moved up a byte)
// so bytes 0 and 3 show as lead bytes, 1 and 4 as trail bytes of the byte
// before them, and 2 as itself: 82 A0 41 9F 9F. A line comes as
// data[0..63], a short line padded with zeros; count of them come one
// after the other in lines, with their firsts, and so go into shown.
void convert_pairs_portable(const PairRule& rule, const unsigned char* lines,
                            const uint64_t* firsts, size_t count, unsigned char* shown) {
  for (size_t l = 0; l < count; ++l, lines += 64, shown += 64) {
    const unsigned char* const data = lines;
    unsigned char first[64], second[64];
    spread(firsts[l], first);
    spread(firsts[l] << 1, second);
    for (int k = 0; k < 64; ++k) {
      const unsigned char as_first = pair_lead(rule, data[k]);
      const unsigned char as_second = pair_trail(rule, k > 0 ? data[k - 1] : 0, data[k]);
      shown[k] = static_cast<unsigned char>((first[k] & as_first) | (second[k] & as_second) |
                                            (~(first[k] | second[k]) & data[k]));
    }
  }
}

#if MBPEEK_X86
namespace {
// pair_lead and pair_trail on sixteen bytes: the half and the odd bit
// are (a + 1) >> 1, the rounded average with 0, a >= b unsigned is
// max(a, b) == a, and the odd firsts choose between the two trails. EUC
// A4 A2: the lead of A4 is 52 + 30 + 0 = 82, the trail of A2 after the
// even A4 is A2 - 2 = A0.
MBPEEK_SSE2 inline __m128i pair_lead_sse2(const PairRule& rule, __m128i first) {
  // The rounded average with 0 is the half and the odd bit in one step.
  const __m128i half_up = _mm_avg_epu8(first, _mm_setzero_si128());
  const __m128i from = _mm_set1_epi8(static_cast<char>(rule.lead_high_from));
  const __m128i high = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(first, from), first),
                                     _mm_set1_epi8(0x40));
  return _mm_add_epi8(_mm_add_epi8(half_up, _mm_set1_epi8(static_cast<char>(rule.lead_base))),
                      high);
}

MBPEEK_SSE2 inline __m128i pair_trail_sse2(const PairRule& rule, __m128i first, __m128i second) {
  const __m128i above_from = _mm_set1_epi8(static_cast<char>(rule.trail_odd_above + 1));
  const __m128i above = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(second, above_from), second),
                                      _mm_set1_epi8(1));
  const __m128i odd_trail = _mm_add_epi8(
      _mm_add_epi8(second, _mm_set1_epi8(static_cast<char>(rule.trail_odd))), above);
  const __m128i even_trail =
      _mm_add_epi8(second, _mm_set1_epi8(static_cast<char>(rule.trail_even)));
  const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(first, _mm_set1_epi8(1)), _mm_set1_epi8(1));
  return _mm_or_si128(_mm_and_si128(odd, odd_trail), _mm_andnot_si128(odd, even_trail));
}

}  // namespace

MBPEEK_SSE2 void convert_pairs_sse2(const PairRule& rule, const unsigned char* lines,
                                    const uint64_t* firsts_of, size_t count,
                                    unsigned char* shown_lines) {
  for (size_t l = 0; l < count; ++l) {
    const unsigned char* const data = lines + 64 * l;
    const CharacterFrames frames = {firsts_of[l], firsts_of[l] << 1, 0};
    unsigned char* const shown = shown_lines + 64 * l;
    for (int j = 0; j < 4; ++j) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j));
      // The bytes one column back, 0 before the line.
      const __m128i before =
          j == 0 ? _mm_slli_si128(bytes, 1)
                 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j - 1));
      const __m128i first = byte_flags_sse2(static_cast<unsigned>(frames.firsts >> (16 * j)));
      const __m128i second = byte_flags_sse2(static_cast<unsigned>(frames.seconds >> (16 * j)));
      const __m128i plain = _mm_andnot_si128(_mm_or_si128(first, second), bytes);
      const __m128i leads = _mm_and_si128(first, pair_lead_sse2(rule, bytes));
      const __m128i trails = _mm_and_si128(second, pair_trail_sse2(rule, before, bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(shown + 16 * j),
                       _mm_or_si128(plain, _mm_or_si128(leads, trails)));
    }
  }
}

// The same, thirty-two bytes a step, the rule's vectors made once for
// all the lines. The flags of the second bytes are those of the firsts
// moved up a byte, and blendv reads only the top bit of each byte: the
// odd bit of the byte before, moved there by a shift, chooses the trail.
MBPEEK_AVX2 void convert_pairs_avx2(const PairRule& rule, const unsigned char* lines,
                                    const uint64_t* firsts_of, size_t count,
                                    unsigned char* shown_lines) {
  // Made before any store: a store of bytes might be taken to change the
  // rule.
  const __m256i lead_from = _mm256_set1_epi8(static_cast<char>(rule.lead_high_from));
  const __m256i above_from = _mm256_set1_epi8(static_cast<char>(rule.trail_odd_above + 1));
  const __m256i lead_base = _mm256_set1_epi8(static_cast<char>(rule.lead_base));
  const __m256i trail_odd = _mm256_set1_epi8(static_cast<char>(rule.trail_odd));
  const __m256i trail_even = _mm256_set1_epi8(static_cast<char>(rule.trail_even));
  for (size_t l = 0; l < count; ++l) {
    const unsigned char* const data = lines + 64 * l;
    unsigned char* const shown = shown_lines + 64 * l;
    const __m256i f0 = byte_flags_avx2(static_cast<uint32_t>(firsts_of[l]));
    const __m256i f1 = byte_flags_avx2(static_cast<uint32_t>(firsts_of[l] >> 32));
    const __m256i first_flags[2] = {f0, f1};
    const __m256i second_flags[2] = {
        _mm256_alignr_epi8(f0, _mm256_permute2x128_si256(f0, f0, 0x08), 15),
        _mm256_alignr_epi8(f1, _mm256_permute2x128_si256(f0, f1, 0x21), 15)};
    for (int j = 0; j < 2; ++j) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * j));
      // The bytes one column back, 0 before the line: the first vector
      // shifted by a byte across its halves, with 0 coming in.
      const __m256i before =
          j == 0 ? _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15)
                 : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * j - 1));
      const __m256i half_up = _mm256_avg_epu8(bytes, _mm256_setzero_si256());
      const __m256i high = _mm256_and_si256(
          _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, lead_from), bytes), _mm256_set1_epi8(0x40));
      const __m256i lead = _mm256_add_epi8(_mm256_add_epi8(half_up, lead_base), high);
      // 0xFF, taken away, is the 1 more above trail_odd_above.
      const __m256i above = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, above_from), bytes);
      const __m256i odd_trail = _mm256_sub_epi8(_mm256_add_epi8(bytes, trail_odd), above);
      const __m256i even_trail = _mm256_add_epi8(bytes, trail_even);
      const __m256i trail = _mm256_blendv_epi8(even_trail, odd_trail, _mm256_slli_epi16(before, 7));
      __m256i result = _mm256_blendv_epi8(bytes, lead, first_flags[j]);
      result = _mm256_blendv_epi8(result, trail, second_flags[j]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(shown + 32 * j), result);
    }
  }
}

#endif

namespace {

// A conversion of 64 bytes into 64 display bytes, run on a line of n of
// them: a short line is padded with zeros (a character in its last
// columns takes them for the bytes past it), and a full line shown from
// its first column goes straight into out; otherwise the columns from
// start are copied over.
template <typename Convert>
void convert_whole_line(const unsigned char* bytes, int start, int n, unsigned char* out,
                        const Convert& convert) {
  unsigned char padded[64];
  const unsigned char* line = bytes;
  if (n < 64) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, bytes, static_cast<size_t>(n));
    line = padded;
  }
  if (start == 0 && n == 64) return convert(line, out);
  unsigned char shown[64];
  convert(line, shown);
  std::memcpy(out + start, shown + start, static_cast<size_t>(n - start));
}

void convert_pairs(const PairRule& rule, const unsigned char* bytes, int start, int n,
                   const CharacterFrames& frames, unsigned char* out) {
  convert_whole_line(bytes, start, n, out, [&](const unsigned char* line, unsigned char* shown) {
    vector_ops().convert_pairs(rule, line, &frames.firsts, 1, shown);
  });
}

// Any position but SINGLE opens a pair; escapes and single-byte text pass.
CharacterFrames jis_frames(const PositionMasks& cells, int start, int n) {
  const uint64_t not_single = (cells.lead | cells.middle | cells.last) & low_bits(n);
  return frame_characters(not_single, 0, start);
}

void convert_jis(const unsigned char* bytes, int start, int n, const PositionMasks& cells,
                 unsigned char* out) {
  convert_pairs(jis_pair_rule, bytes, start, n, jis_frames(cells, start, n), out);
}

// Pairs show as their Shift_JIS form, a pair that the prefix 0x8E leads
// as its half-width katakana byte and a blank, and a character of three
// bytes, which has no Shift_JIS form, as 0 (the mark) and two blanks: 8E
// B1 41 shows as B1 20 41, 8F A2 AF 41 as 00 20 20 41. The katakana and the
// characters of three bytes are few: they are put over what the pairs of
// the whole line show (put_euc_others).
struct EucFrames {
  CharacterFrames pairs;
  uint64_t two;
  uint64_t three;
};

EucFrames euc_frames(const PositionMasks& cells, int start, int n) {
  const WholeCharacters whole = whole_characters(cells, start, n);
  const uint64_t firsts = whole.two | whole.three;
  return {{firsts, firsts << 1, whole.three << 2}, whole.two, whole.three};
}

// prefixes: the line's bytes that are euc_kana_prefix.
void put_euc_others(const unsigned char* bytes, uint64_t prefixes, const EucFrames& frames,
                    unsigned char* out) {
  for (uint64_t p = frames.two & prefixes; p; p &= p - 1) {
    const int k = std::countr_zero(p);
    out[k] = bytes[k + 1];
    out[k + 1] = 0x20;
  }
  for (uint64_t p = frames.three; p; p &= p - 1) {
    const int k = std::countr_zero(p);
    out[k] = 0;
    out[k + 1] = out[k + 2] = 0x20;
  }
}

void convert_euc(const unsigned char* bytes, int start, int n, const PositionMasks& cells,
                 unsigned char* out) {
  const EucFrames frames = euc_frames(cells, start, n);
  convert_pairs(euc_pair_rule, bytes, start, n, frames.pairs, out);
  put_euc_others(bytes, mask_bytes_in_range(bytes, n, euc_kana_prefix, euc_kana_prefix), frames,
                 out);
}

}  // namespace

namespace {
constexpr size_t unit_length(unsigned char lead) { return lead > utf8_two_byte_leads.high ? 3 : 2; }
}  // namespace

// Each character shows by itself over exactly its columns: the form of its
// unit (one or two bytes), then blanks up to its length; a unit without a
// form, and any character of four bytes, which has none in the code page,
// show 0, which the renderer shows as the mark. Every other column shows
// its own byte. 41 C3 A9 E3 81 82 EF BD B1 EF BB BF F0 9F 98 80 shows as 41
// | 65 20 | 82 A0 20 | B1 20 20 | 00 20 20 | 00 20 20 20: A, e for é, the
// hiragana a, the half-width katakana a, a byte order mark and an emoji.
// The unit comes from the lead byte and one byte after it up to DF, two
// from E0, which for a well-formed character of two or three bytes is its
// own. Only the line's 64 bytes are read: a lead in the last two columns
// reads from a copy with 0 past the line, since a frame that makes a lead
// of E0 or more a character of two there reads a byte past it.
namespace {
// The columns after each lead that no unit's two columns cover.
uint64_t utf8_blanks(const Utf8Frame& frame) {
  return frame.three << 2 | frame.four << 1 | frame.four << 2 | frame.four << 3;
}

void put_utf8_line_portable(const unsigned char* line, const Utf8Frame& frame,
                            unsigned char* shown) {
  const unsigned char* bytes = line;
  unsigned char padded[64 + 2];
  if (frame.leads >> 62) {
    std::memcpy(padded, line, 64);
    padded[64] = padded[65] = 0;
    bytes = padded;
  }
  std::memcpy(shown, line, 64);
  for (uint64_t m = frame.leads & ~frame.four; m; m &= m - 1) {
    const int k = std::countr_zero(m);
    const uint16_t columns = unit_columns(utf8_sequence_unit(bytes + k, unit_length(line[k])));
    std::memcpy(shown + k, &columns, 2);
  }
  for (uint64_t four = frame.four; four; four &= four - 1) shown[std::countr_zero(four)] = 0;
  for (uint64_t blanks = utf8_blanks(frame); blanks; blanks &= blanks - 1)
    shown[std::countr_zero(blanks)] = 0x20;
}
}  // namespace

// Line l of count at lines + 64 l, with frames[l], into shown + 64 l.
void put_utf8_framed_portable(const unsigned char* lines, const Utf8Frame* frames, size_t count,
                              unsigned char* shown) {
  for (size_t l = 0; l < count; ++l) put_utf8_line_portable(lines + 64 * l, frames[l], shown + 64 * l);
}

#if MBPEEK_X86
namespace {
// Sixteen bytes from bytes + k.
MBPEEK_SSE2 inline __m128i load_at_sse2(const unsigned char* bytes, int k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
}

// The unit of every column of the line taken as a lead byte (unit_length),
// sixteen columns a step: E3 81 82 gives 0x3042 at the E3 (three bytes),
// C3 A9 0x00E9 at the C3 (two bytes); what the columns of other bytes get
// is never shown. A line whose characters of more than one byte are all of
// three or four takes every column as a lead of three, which spares the
// units of two and the choice (text in Japanese is nearly all such lines).
// Only the line's 64 bytes are read: the last step takes its next bytes
// from its own, moved down, with 0 past the line.
template <bool any_two>
MBPEEK_AVX2 void utf8_units_avx2(const unsigned char* line, uint16_t* units) {
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  for (int j = 0; j < 64; j += 16) {
    const __m128i here = load_at_sse2(line, j);
    const __m256i b0 = _mm256_cvtepu8_epi16(here);
    const __m256i b1 =
        _mm256_cvtepu8_epi16(j < 48 ? load_at_sse2(line, j + 1) : _mm_srli_si128(here, 1));
    const __m256i b2 =
        _mm256_cvtepu8_epi16(j < 48 ? load_at_sse2(line, j + 2) : _mm_srli_si128(here, 2));
    __m256i unit =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12),
                                        _mm256_slli_epi16(_mm256_and_si256(b1, low6), 6)),
                        _mm256_and_si256(b2, low6));
    if constexpr (any_two) {
      const __m256i three = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(utf8_two_byte_leads.high));
      const __m256i unit2 =
          _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6),
                          _mm256_and_si256(b1, low6));
      unit = _mm256_blendv_epi8(unit2, unit, three);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(units + j), unit);
  }
}

// Bit k set where byte k of the 64 is at most limit.
MBPEEK_AVX2 inline uint64_t bytes_at_most_avx2(const unsigned char* bytes, unsigned char limit) {
  const __m256i most = _mm256_set1_epi8(static_cast<char>(limit));
  uint64_t at_most = 0;
  for (int j = 0; j < 64; j += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + j));
    at_most |= static_cast<uint64_t>(static_cast<uint32_t>(
                   _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, most), v))))
               << j;
  }
  return at_most;
}

}  // namespace

// put_utf8_framed_portable with the units of every column made at once and
// the columns of each character written in place. The units of a chunk of
// lines are made first, so that each lead's unit is read from the cache
// and not waited for behind the vector stores that made it. Each line goes
// over as it is, with blanks on every byte of a character after its lead's
// two columns; then each lead and the byte after it take the two columns of
// its unit (unit_columns_table) as one two-byte store: E3 81 82 goes over
// as E3 81 20, then 82 A0 over the first two. A unit not asked yet leaves 0
// after its lead; the chunk's lines are looked over for that once all of
// them are written, so that the wide loads of the check wait on no narrow
// store, and such a line is made again the plain way, which asks. A line of
// few characters of more than one byte (random bytes, text mostly in ASCII)
// goes the plain way, which costs less than the vector steps over all 64
// columns.
MBPEEK_AVX2 void put_utf8_framed_avx2(const unsigned char* lines, const Utf8Frame* frames,
                                      size_t count, unsigned char* shown_lines) {
  constexpr int few_characters = 8;
  constexpr size_t chunk = 16;
  const uint16_t* const columns = unit_columns_table();
  for (size_t from = 0; from < count; from += chunk) {
    const size_t to = std::min(count, from + chunk);
    // Stored and loaded unaligned: the 32-bit Windows build leaves the
    // stack aligned to less than a vector.
    uint16_t units[chunk][64];
    // The leads whose columns each line takes from the table, none for a
    // line made the plain way.
    uint64_t asked[chunk];
    for (size_t l = from; l < to; ++l) {
      const Utf8Frame& frame = frames[l];
      asked[l - from] =
          std::popcount(frame.leads) <= few_characters ? 0 : frame.leads & ~frame.four;
      if (!asked[l - from]) continue;
      // A unit's length is its lead byte's (unit_length), whatever length
      // the frame gives the character.
      if (asked[l - from] & bytes_at_most_avx2(lines + 64 * l, utf8_two_byte_leads.high))
        utf8_units_avx2<true>(lines + 64 * l, units[l - from]);
      else
        utf8_units_avx2<false>(lines + 64 * l, units[l - from]);
    }
    for (size_t l = from; l < to; ++l) {
      const unsigned char* const line = lines + 64 * l;
      const Utf8Frame& frame = frames[l];
      unsigned char* const shown = shown_lines + 64 * l;
      if (!asked[l - from]) {
        put_utf8_line_portable(line, frame, shown);
        continue;
      }
      const uint64_t blanks = utf8_blanks(frame);
      for (int j = 0; j < 64; j += 32) {
        const __m256i r = _mm256_blendv_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + j)), _mm256_set1_epi8(0x20),
            byte_flags_avx2(static_cast<uint32_t>(blanks >> j)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(shown + j), r);
      }
      const uint16_t* const line_units = units[l - from];
      for (uint64_t m = asked[l - from]; m; m &= m - 1) {
        // Kept to 0..63 in a word of the address's size, which costs no
        // widening of the count at either use.
        const size_t k = static_cast<size_t>(std::countr_zero(m)) & 63;
        std::memcpy(shown + k, columns + line_units[k], 2);
      }
      for (uint64_t four = frame.four; four; four &= four - 1) shown[std::countr_zero(four)] = 0;
    }
    for (size_t l = from; l < to; ++l) {
      unsigned char* const shown = shown_lines + 64 * l;
      if (asked[l - from] && (bytes_at_most_avx2(shown, 0) & asked[l - from] << 1))
        put_utf8_line_portable(lines + 64 * l, frames[l], shown);
    }
  }
}

#endif

namespace {

void convert_utf8(const unsigned char* bytes, int start, int n, const PositionMasks& cells,
                  unsigned char* out) {
  const Utf8Frame frame = utf8_frame(cells, start, n);
  convert_whole_line(bytes, start, n, out, [&](const unsigned char* line, unsigned char* shown) {
    vector_ops().put_utf8_framed(line, &frame, 1, shown);
  });
}

constexpr uint16_t ucs2_shown_from = unit_form_single | 0x20;
constexpr uint16_t ucs2_shown_span = 0xFF - 0x20;

// The two columns of a UCS-2 unit from its form code, as a little-endian
// word: 82 A0 for the code 0x82A0 (lead first), c 20 for a single byte c
// from 0x20, and the mark and a blank for a byte below 0x20 or no form.
inline uint16_t ucs2_columns(uint16_t code, unsigned char mark) {
  if (code >= unit_form_pairs_from) return static_cast<uint16_t>(code >> 8 | code << 8);
  // A code from unit_form_single | 0x20 to unit_form_single | 0xFF.
  const bool shown = static_cast<uint16_t>(code - ucs2_shown_from) <= ucs2_shown_span;
  return static_cast<uint16_t>((shown ? code & 0xFF : mark) | 0x2000);
}

// Low byte first, unless the file's mark said otherwise.
unsigned ucs2_unit(const unsigned char* pair, bool high_first) {
  return high_first ? (pair[0] << 8) | pair[1] : pair[0] | (pair[1] << 8);
}

}  // namespace

// The plain statement: a unit at a time, looked up one by one.
void put_ucs2_units_portable(const unsigned char* pairs, int count, bool high_first,
                             unsigned char mark, unsigned char* out) {
  for (int i = 0; i < count; ++i) {
    const uint16_t word = ucs2_columns(
        unit_form_code(static_cast<uint16_t>(ucs2_unit(pairs + 2 * i, high_first))), mark);
    out[2 * i] = static_cast<unsigned char>(word);
    out[2 * i + 1] = static_cast<unsigned char>(word >> 8);
  }
}

#if MBPEEK_X86
namespace {
// The two bytes of every 16-bit lane swapped.
MBPEEK_AVX2 inline __m256i swap_bytes_avx2(__m256i v) {
  return _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                                 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

// Sixteen units, their bytes swapped where the high byte comes first.
MBPEEK_AVX2 inline __m256i ucs2_units_avx2(__m256i pairs, bool high_first) {
  return high_first ? swap_bytes_avx2(pairs) : pairs;
}

// The codes of sixteen units as words, gathered from the table eight at a
// time (four bytes at each unit, of which the low two are its code): the
// even units from the low half of each 32-bit lane, the odd ones from its
// high half, so that one blend puts every code back in its unit's place.
MBPEEK_AVX2 inline __m256i gather_ucs2_codes_avx2(__m256i units) {
  const int* table = reinterpret_cast<const int*>(unit_form_codes());
  const __m256i even =
      _mm256_i32gather_epi32(table, _mm256_and_si256(units, _mm256_set1_epi32(0xFFFF)), 2);
  const __m256i odd = _mm256_i32gather_epi32(table, _mm256_srli_epi32(units, 16), 2);
  return _mm256_blend_epi16(even, _mm256_slli_epi32(odd, 16), 0xAA);
}

// The same, any unit not asked yet entered and all sixteen gathered again:
// one test for the sixteen, as after the first lines of a text every unit
// has been asked.
MBPEEK_AVX2 inline __m256i ucs2_codes_avx2(__m256i units) {
  __m256i codes = gather_ucs2_codes_avx2(units);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(codes, _mm256_setzero_si256()))) {
    uint16_t each[16];  // stored unaligned: a 32-bit Windows stack need not be aligned
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(each), units);
    for (uint16_t unit : each) unit_form_code(unit);
    codes = gather_ucs2_codes_avx2(units);
  }
  return codes;
}

// The columns of sixteen codes as ucs2_columns gives them, as words.
MBPEEK_AVX2 inline __m256i ucs2_columns_avx2(__m256i c, unsigned char mark) {
  const __m256i mark_word = _mm256_set1_epi16(static_cast<short>(mark | 0x2000));
  // The codes of pairs are the only ones with the top bit set.
  static_assert(unit_form_pairs_from >= 0x8000 && unit_form_none < 0x8000);
  const __m256i two = _mm256_srai_epi16(c, 15);
  const __m256i into = _mm256_sub_epi16(c, _mm256_set1_epi16(ucs2_shown_from));
  const __m256i shown =
      _mm256_cmpeq_epi16(_mm256_min_epu16(into, _mm256_set1_epi16(ucs2_shown_span)), into);
  // unit_form_single | c becomes 0x2000 | c.
  const __m256i single = _mm256_xor_si256(c, _mm256_set1_epi16(unit_form_single ^ 0x2000));
  const __m256i other = _mm256_blendv_epi8(mark_word, single, shown);
  return _mm256_blendv_epi8(other, swap_bytes_avx2(c), two);
}

}  // namespace

// Sixteen units a step, then eight: their codes (ucs2_codes_avx2), then
// the columns of all of them at once. The units 3042 0041 000A give the
// codes 82A0 0141 010A and the columns A0 82 | 41 20 | mark 20 as words.
MBPEEK_AVX2 void put_ucs2_units_avx2(const unsigned char* pairs, int count, bool high_first,
                                     unsigned char mark, unsigned char* out) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i pairs16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 2 * i));
    const __m256i c = ucs2_codes_avx2(ucs2_units_avx2(pairs16, high_first));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), ucs2_columns_avx2(c, mark));
  }
  if (i + 8 <= count) {
    // The eight of a short step and eight units 0, whose columns go nowhere.
    const __m128i pairs8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * i));
    const __m256i c = ucs2_codes_avx2(ucs2_units_avx2(_mm256_zextsi128_si256(pairs8), high_first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm256_castsi256_si128(ucs2_columns_avx2(c, mark)));
    i += 8;
  }
  put_ucs2_units_portable(pairs + 2 * i, count - i, high_first, mark, out + 2 * i);
}

#endif

namespace {

void convert_ucs2(const unsigned char* bytes, int start, int n, const PositionMasks&,
                  unsigned char* out) {
  const unsigned char mark = settings.nonprint_mark;
  const bool high_first = settings.ucs2_big_endian;
  // A unit holding any of the first start bytes is masked as a whole.
  if ((start & 1) && start < n) out[start] = mark;
  int column = start + (start & 1);
  if (column == 0 && n >= 2) {
    const unsigned first = ucs2_unit(bytes, high_first);
    if (is_byte_order_mark(static_cast<uint16_t>(first))) {
      out[0] = mark;
      out[1] = mark;
      column = 2;
    }
  }
  const int units = column < n ? (n - column) / 2 : 0;
  vector_ops().put_ucs2_units(bytes + column, units, high_first, mark, out + column);
  column += 2 * units;
  // The odd last byte belongs to no unit.
  if (column < n) out[column] = 0;
}

// Full lines of UCS-2 hold whole units, a line being an even number of
// bytes: the units of all of them go through one call, so that no line
// pays for a call of its own. A line with masked columns, or whose first
// unit is a byte order mark, is then made again as a line of its own.
void convert_ucs2_lines(const unsigned char* bytes, const uint64_t* masked,
                        const PositionMasks* cells, size_t count, unsigned char* out) {
  const bool high_first = settings.ucs2_big_endian;
  vector_ops().put_ucs2_units(bytes, static_cast<int>(count * 64 / 2), high_first,
                              settings.nonprint_mark, out);
  for (size_t k = 0; k < count; ++k, bytes += 64, out += 64)
    if (masked[k] != 0 || is_byte_order_mark(static_cast<uint16_t>(ucs2_unit(bytes, high_first))))
      convert_line_bits(bytes, std::countr_one(masked[k]), 64, cells[k], out);
}

static_assert(ASCII == 0 && SJIS == 1 && JIS == 2 && EUC == 3 && UTF8 == 4 &&
              UCS2 == 5);

// Indexed by Interpretation; any other value shows the bytes as they are.
constexpr LineConverter kConverters[] = {
    convert_as_is, convert_as_is, convert_jis,
    convert_euc,   convert_utf8,  convert_ucs2,
};

LineConverter converter_for(int32_t interpretation) {
  constexpr int32_t count = sizeof kConverters / sizeof kConverters[0];
  if (interpretation < 0 || interpretation >= count) return convert_as_is;
  return kConverters[interpretation];
}

}  // namespace

void convert_line_bits(const unsigned char* bytes, int start, int n, const PositionMasks& cells,
                       unsigned char* out) {
  if (n <= 0) return;
  if (start < 0) start = 0;
  if (start > n) start = n;
  if (start > 0) std::memset(out, settings.nonprint_mark, static_cast<size_t>(start));
  if (start == n) return;
  converter_for(settings.interpretation)(bytes, start, n, cells, out);
}

namespace {

// At most lines_at_once full lines. JIS and EUC make the frames of all the
// lines first, so that one call converts the pairs of all of them: each
// line whole, straight into its place, where each column from its start on
// reads no byte but its own and the one before it, as convert_whole_line
// has it too. EUC's katakana and characters of three bytes go over the
// pairs after.
constexpr size_t lines_at_once = 32;

// The kana prefixes of the lines made at once, from the first line that
// has one: text mostly has none, and the C library finds that out faster
// than the masks of every line.
constexpr ByteRange kana_prefixes[1] = {{euc_kana_prefix, euc_kana_prefix}};

size_t mask_kana_prefixes(const unsigned char* bytes, size_t count, uint64_t* prefixes) {
  const void* first = std::memchr(bytes, euc_kana_prefix, 64 * count);
  if (!first) return count;
  const auto from = static_cast<size_t>(static_cast<const unsigned char*>(first) - bytes) / 64;
  mask_lines_in_spans(bytes + 64 * from, count - from, kana_prefixes, 1, prefixes + from);
  return from;
}

void convert_some_full_lines(const unsigned char* bytes, const uint64_t* masked,
                             const PositionMasks* cells, size_t count, unsigned char* out) {
  uint64_t firsts[lines_at_once];
  switch (settings.interpretation) {
    case JIS:
      for (size_t k = 0; k < count; ++k)
        firsts[k] = jis_frames(cells[k], std::countr_one(masked[k]), 64).firsts;
      vector_ops().convert_pairs(jis_pair_rule, bytes, firsts, count, out);
      return;
    case EUC: {
      // Characters of three bytes are the lines' only middles: the few
      // batches with them or with katakana make their frames again.
      uint64_t middles = 0;
      for (size_t k = 0; k < count; ++k) {
        const WholeCharacters whole =
            whole_characters_after(cells[k], masked[k] & ~(masked[k] + 1), 64);
        firsts[k] = whole.two | whole.three;
        middles |= cells[k].middle;
      }
      vector_ops().convert_pairs(euc_pair_rule, bytes, firsts, count, out);
      uint64_t prefixes[lines_at_once];
      const size_t from = mask_kana_prefixes(bytes, count, prefixes);
      if (from == count && !middles) return;
      for (size_t k = 0; k < count; ++k)
        put_euc_others(bytes + 64 * k, k < from ? 0 : prefixes[k],
                       euc_frames(cells[k], std::countr_one(masked[k]), 64), out + 64 * k);
      return;
    }
    case UTF8: {
      // The masked columns before a line's start are left as the
      // conversion has them, so that no line, though most begin inside a
      // character, is shown aside and copied over.
      Utf8Frame frames[lines_at_once];
      for (size_t k = 0; k < count; ++k)
        frames[k] = utf8_frame(cells[k], std::countr_one(masked[k]), 64);
      vector_ops().put_utf8_framed(bytes, frames, count, out);
      return;
    }
    case UCS2:
      convert_ucs2_lines(bytes, masked, cells, count, out);
      return;
    default:
      for (size_t k = 0; k < count; ++k)
        convert_line_bits(bytes + 64 * k, std::countr_one(masked[k]), 64, cells[k], out + 64 * k);
  }
}

}  // namespace

void convert_full_lines(const unsigned char* bytes, const uint64_t* masked,
                        const PositionMasks* cells, size_t count, unsigned char* out) {
  for (size_t done = 0; done < count; done += lines_at_once)
    convert_some_full_lines(bytes + 64 * done, masked + done, cells + done,
                            std::min(count - done, lines_at_once), out + 64 * done);
}
