// The code page 932 row in UTF-8, one terminal cell per column; the rule
// is in utf8_row.h.
//
// Every byte, and every lead byte with each byte that may follow it, has
// its glyph in one table made at compile time. A row is converted by
// finding the bytes that begin a glyph, all at once in bit masks, the
// place of every column's glyph in the table a vector at a time, and
// copying the glyph of each: no byte waits for the one before it to know
// where it stands.
#include "convert/utf8_row.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/byte_flags.h"
#include "common/vector_ops.h"
#include "convert/cp932_pair_table.h"
#include "platform/platform.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

namespace {

constexpr bool is_lead(unsigned b) { return is_sjis_lead_byte(static_cast<unsigned char>(b)); }
constexpr bool is_trail(unsigned b) { return is_sjis_trail_byte(static_cast<unsigned char>(b)); }

// The lead bytes as rows 0..59 of the tables (common/byte_classes.h).
constexpr unsigned lead_row(unsigned lead) { return sjis_lead_row(static_cast<unsigned char>(lead)); }
constexpr unsigned lead_rows = sjis_lead_rows;

// What a byte or a pair shows: up to four bytes of UTF-8, or marks.
struct Glyph {
  unsigned char bytes[4];
  uint8_t size;  // bytes shown, or shows_marks and the number of marks
};
constexpr uint8_t shows_marks = 0x80;

// A glyph's bytes are never 0 and end at the first 0 byte, and those of a
// glyph that shows marks are this byte, once for each mark: the vector
// code takes a glyph's size and its marks from its four bytes alone.
constexpr unsigned char stands_for_mark = 0x01;

constexpr Glyph marks(uint8_t count) {
  Glyph g{{}, static_cast<uint8_t>(shows_marks | count)};
  for (uint8_t i = 0; i < count; ++i) g.bytes[i] = stands_for_mark;
  return g;
}

// A unit from U+0080 up in UTF-8, with a blank behind it when it takes
// one cell, so that it covers the two columns of its pair.
constexpr Glyph glyph_of_unit(unsigned unit, bool blank) {
  Glyph g{};
  if (unit < 0x800) {
    g.bytes[0] = static_cast<unsigned char>(0xC0 | unit >> 6);
    g.size = 1;
  } else {
    g.bytes[0] = static_cast<unsigned char>(0xE0 | unit >> 12);
    g.bytes[1] = static_cast<unsigned char>(0x80 | (unit >> 6 & 0x3F));
    g.size = 2;
  }
  g.bytes[g.size++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  if (blank) g.bytes[g.size++] = ' ';
  return g;
}

constexpr int cells_of(unsigned unit) {
  for (const cp932_pairs::CellRun& run : cp932_pairs::kCellRuns)
    if (unit >= run.first && unit <= run.last) return run.cells;
  return 2;
}

// A byte that begins no pair.
constexpr Glyph glyph_of_byte(unsigned b) {
  const auto byte = static_cast<unsigned char>(b);
  if (in_range(byte, printable_ascii)) return Glyph{{byte}, 1};
  if (is_halfwidth_kana(byte)) return glyph_of_unit(0xFF61 + (b - halfwidth_kana.low), false);
  return marks(1);
}

// A lead byte and a trail byte.
constexpr Glyph glyph_of_pair(unsigned lead, unsigned trail) {
  const unsigned unit = cp932_pairs::kUnits[lead_row(lead)][trail - sjis_trail_span.low];
  const int cells = unit == 0 ? 0 : cells_of(unit);
  return cells == 0 ? marks(2) : glyph_of_unit(unit, cells == 1);
}

// The glyph of a byte b that begins no pair is at b. A lead byte has a row
// of 256 glyphs behind those, one for each byte after it: the pair's glyph
// where that byte is a trail byte, one mark for the lead byte alone where
// it is not, column 0 among them.
constexpr unsigned pair_glyphs = 256;
constexpr size_t glyph_count = pair_glyphs + 256 * lead_rows + 1;
// The last place holds nothing: no bytes, size 0.
constexpr unsigned no_glyph = glyph_count - 1;

constexpr unsigned glyphs_of_lead(unsigned lead) { return pair_glyphs + 256 * lead_row(lead); }

// The high byte of that place, as the vector code makes it from the lead
// byte: (lead ^ flip) - lead_place_base.
constexpr unsigned char lead_place_base = sjis_leads_flipped.low - pair_glyphs / 256;
static_assert(pair_glyphs % 256 == 0 &&
              glyphs_of_lead(sjis_leads_high.high) ==
                  256u * ((sjis_leads_high.high ^ sjis_lead_flip) - lead_place_base));

// In two arrays, so that a glyph's bytes are copied as one word.
struct GlyphTable {
  unsigned char bytes[glyph_count][4];
  uint8_t size[glyph_count];
};

constexpr GlyphTable glyph_table = [] {
  GlyphTable table{};
  const auto put = [&table](size_t at, const Glyph& g) {
    for (int i = 0; i < 4; ++i) table.bytes[at][i] = g.bytes[i];
    table.size[at] = g.size;
  };
  for (unsigned b = 0; b < 256; ++b) put(b, glyph_of_byte(b));
  for (unsigned lead = 0; lead < 256; ++lead)
    for (unsigned next = 0; next < 256 && is_lead(lead); ++next)
      put(glyphs_of_lead(lead) + next,
          is_trail(next) ? glyph_of_pair(lead, next) : glyph_of_byte(lead));
  return table;
}();

// The mark as the terminal gets it: itself when it shows as itself.
Glyph mark_glyph(unsigned char mark) {
  const unsigned at = (glyph_table.size[mark] & shows_marks) ? '.' : mark;
  Glyph g;
  std::memcpy(g.bytes, glyph_table.bytes[at], 4);
  g.size = glyph_table.size[at];
  return g;
}

unsigned char* put_marks(unsigned char* out, uint8_t count, const Glyph& mark) {
  for (uint8_t i = 0; i < count; ++i) {
    std::memcpy(out, mark.bytes, 4);
    out += mark.size;
  }
  return out;
}

// Copies four bytes whatever the glyph's size: what lies past its end is
// overwritten by the next glyph, or left in the room that out has spare.
unsigned char* put_glyph(unsigned char* out, const Glyph& g, const Glyph& mark) {
  if (g.size & shows_marks) return put_marks(out, g.size & ~shows_marks, mark);
  std::memcpy(out, g.bytes, 4);
  return out + g.size;
}

// Rows of 16 to 128 bytes are read in blocks of 16: the last block ends
// with the row and overlaps the one before it, so that no byte past the
// row is read.
constexpr size_t block = 16;

inline size_t block_start(size_t at, size_t size) { return at + block <= size ? at : size - block; }

// Whether every byte of a row of 16 bytes or more is printable ASCII.
bool is_printable_ascii_portable(const unsigned char* row, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (!in_range(row[i], printable_ascii)) return false;
  return true;
}

#if MBPEEK_X86
// The lowest and the highest byte, sixteen at a time: some byte is below
// the range where the lowest is, and some above it where the highest is.
MBPEEK_SSE2 bool is_printable_ascii_sse2(const unsigned char* row, size_t size) {
  __m128i low = _mm_set1_epi8(printable_ascii.low), high = low;
  for (size_t at = 0; at < size; at += block) {
    const auto* from = reinterpret_cast<const __m128i*>(row + block_start(at, size));
    const __m128i v = _mm_loadu_si128(from);
    low = _mm_min_epu8(low, v);
    high = _mm_max_epu8(high, v);
  }
  const __m128i below = _mm_set1_epi8(printable_ascii.low - 1);
  const __m128i above = _mm_set1_epi8(printable_ascii.high + 1);
  const __m128i outside = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(low, below), below),
                                       _mm_cmpeq_epi8(_mm_max_epu8(high, above), high));
  return _mm_movemask_epi8(outside) == 0;
}
#endif

// The lead and the trail bytes of a row of 16 to 128 bytes, bit i of a
// pair of words for byte i.
struct RowBits {
  uint64_t lead[2];
  uint64_t trail[2];
};

RowBits classify_portable(const unsigned char* row, size_t size) {
  RowBits bits{};
  for (size_t i = 0; i < size; ++i) {
    bits.lead[i / 64] |= uint64_t{is_lead(row[i])} << (i % 64);
    bits.trail[i / 64] |= uint64_t{is_trail(row[i])} << (i % 64);
  }
  return bits;
}

#if MBPEEK_X86
// The lead bytes, bit 5 flipped, are A1..DC (lead_row); the trail bytes
// are 40..FC but 7F. The last block ends with the row and overlaps the one
// before it; its bytes already seen are dropped.
MBPEEK_SSE2 RowBits classify_sse2(const unsigned char* row, size_t size) {
  RowBits bits{};
  for (size_t at = 0; at < size; at += block) {
    const size_t from = block_start(at, size);
    const unsigned drop = static_cast<unsigned>(at - from);  // bytes of the block before
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from));
    const __m128i lead = sjis_leads_sse2(v);
    const __m128i trail = sjis_trails_sse2(v);
    const unsigned word = static_cast<unsigned>(at / 64), shift = static_cast<unsigned>(at % 64);
    bits.lead[word] |= static_cast<uint64_t>(_mm_movemask_epi8(lead)) >> drop << shift;
    bits.trail[word] |= static_cast<uint64_t>(_mm_movemask_epi8(trail)) >> drop << shift;
  }
  return bits;
}
#endif

// Where the glyph of every column is in the table, the column taken as the
// start of one: a lead byte that opens a pair has the row of its lead at
// glyphs_of_lead(b) = 256 * ((b ^ 0x20) - 0xA0), and the byte after it
// picks the glyph in that row; any other byte has its own glyph at b. 82
// A0 41, with 82 opening a pair, give 256 * (A2 - A0) + A0 = 0x02A0 at
// column 0 and 0x0041 at column 2. The row comes with sixteen readable
// bytes past its end.
void glyph_places_portable(const unsigned char* row, size_t size, const uint64_t* opens,
                           uint16_t* places) {
  for (size_t i = 0; i < size; ++i) {
    const bool pair = opens[i / 64] >> (i % 64) & 1;
    places[i] = pair ? static_cast<uint16_t>(glyphs_of_lead(row[i]) + row[i + 1]) : row[i];
  }
}

#if MBPEEK_X86
// The same, sixteen columns a step as 16-bit words.
MBPEEK_SSE2 void glyph_places_sse2(const unsigned char* row, size_t size, const uint64_t* opens,
                                   uint16_t* places) {
  const __m128i zero = _mm_setzero_si128();
  for (size_t at = 0; at < size; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at + 1));
    const __m128i flags = byte_flags_sse2(static_cast<unsigned>(opens[at / 64] >> (at % 64)));
    const __m128i lead_rows = _mm_sub_epi8(_mm_xor_si128(v, _mm_set1_epi8(sjis_lead_flip)),
                                           _mm_set1_epi8(static_cast<char>(lead_place_base)));
    // Byte pairs as words: the pair's place is lead row high, next low.
    const __m128i pair_low = _mm_unpacklo_epi8(next, lead_rows);
    const __m128i pair_high = _mm_unpackhi_epi8(next, lead_rows);
    const __m128i own_low = _mm_unpacklo_epi8(v, zero);
    const __m128i own_high = _mm_unpackhi_epi8(v, zero);
    const __m128i flags_low = _mm_unpacklo_epi8(flags, flags);
    const __m128i flags_high = _mm_unpackhi_epi8(flags, flags);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(places + at),
        _mm_or_si128(_mm_and_si128(flags_low, pair_low), _mm_andnot_si128(flags_low, own_low)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(places + at + 8),
        _mm_or_si128(_mm_and_si128(flags_high, pair_high), _mm_andnot_si128(flags_high, own_high)));
  }
}
#endif

// The glyphs of the columns in starts, from the places of their glyphs.
unsigned char* put_glyphs_at(unsigned char* out, const uint16_t* places, uint64_t starts,
                             const Glyph& mark) {
  for (; starts != 0; starts &= starts - 1) {
    const unsigned at = places[__builtin_ctzll(starts)];
    const uint8_t size = glyph_table.size[at];
    if (size & shows_marks) {
      out = put_marks(out, size & ~shows_marks, mark);
      continue;
    }
    std::memcpy(out, glyph_table.bytes[at], 4);
    out += size;
  }
  return out;
}

}  // namespace

#if MBPEEK_X86
namespace {

// How the glyphs of four columns, up to four bytes each, close up: the
// sizes s0..s3 of the four, 0 to 4, pick the shuffle at s0 + 5 s1 + 25 s2
// + 125 s3, which takes the first s0 bytes of the first word, then the
// first s1 of the second, and so on. The sizes 3, 0, 1, 4 (index 3 + 25 +
// 500 = 528): bytes 0 1 2, 8, 12 13 14 15.
constexpr int glyph_quads = 625;
struct QuadShuffles {
  unsigned char shuffle[glyph_quads][16];
};

constexpr QuadShuffles quad_shuffles = [] {
  QuadShuffles table{};
  for (int index = 0; index < glyph_quads; ++index) {
    int length = 0;
    for (int word = 0, sizes = index; word < 4; ++word, sizes /= 5)
      for (int byte = 0; byte < sizes % 5; ++byte)
        table.shuffle[index][length++] = static_cast<unsigned char>(4 * word + byte);
    for (int rest = length; rest < 16; ++rest) table.shuffle[index][rest] = 0x80;
  }
  return table;
}();
static_assert(quad_shuffles.shuffle[528][2] == 2 && quad_shuffles.shuffle[528][3] == 8 &&
              quad_shuffles.shuffle[528][4] == 12 && quad_shuffles.shuffle[528][7] == 15 &&
              quad_shuffles.shuffle[528][8] == 0x80);

// The glyphs of the four groups of 16 columns, each group's blank behind
// it, where the mark is one byte: eight columns a step, their glyph words
// taken from the table, the marks put in, and each four of them closed up
// by the shuffle of their sizes, the length of the four the count of their
// bytes that are not 0. The columns 41 82 A0 0A with the mark '.' (places
// 0x41, 0x02A0, no glyph, 0x0A): the words 41, E3 81 82, none and 01 (a
// mark), sizes 1, 3, 0, 1, and so 41 E3 81 82 2E. The words are loaded one
// by one: AVX2's gather costs more than the eight loads here.
MBPEEK_AVX2 unsigned char* put_groups_closed_up_avx2(unsigned char* out, const uint16_t* places,
                                                     unsigned char mark) {
  const __m256i ones = _mm256_set1_epi8(stands_for_mark);
  const __m256i marks_of = _mm256_set1_epi8(static_cast<char>(mark));
  // Each byte of word k of a quad weighs 5^k: a quad's sum is its index.
  const __m256i weights = _mm256_setr_epi8(1, 1, 1, 1, 5, 5, 5, 5, 25, 25, 25, 25, 125, 125, 125,
                                           125, 1, 1, 1, 1, 5, 5, 5, 5, 25, 25, 25, 25, 125, 125,
                                           125, 125);
  const auto* words = reinterpret_cast<const int*>(glyph_table.bytes);
  for (int g = 0; g < 4; ++g) {
    for (int h = 0; h < 2; ++h) {
      const uint16_t* at = places + 16 * g + 8 * h;
      __m256i w = _mm256_setr_epi32(words[at[0]], words[at[1]], words[at[2]], words[at[3]],
                                    words[at[4]], words[at[5]], words[at[6]], words[at[7]]);
      w = _mm256_blendv_epi8(w, marks_of, _mm256_cmpeq_epi8(w, ones));
      // A byte is there when it is not 0; the weighed pairs are at most
      // 250, so that the sum of absolute differences adds them up.
      const __m256i there = _mm256_min_epu8(w, ones);
      const __m256i halves =
          _mm256_sad_epu8(_mm256_maddubs_epi16(there, weights), _mm256_setzero_si256());
      const __m256i index = _mm256_add_epi64(halves, _mm256_srli_si256(halves, 8));
      const auto low = static_cast<unsigned>(_mm256_cvtsi256_si32(index));
      const auto high = static_cast<unsigned>(_mm256_extract_epi32(index, 4));
      const __m256i shuffle = _mm256_inserti128_si256(
          _mm256_castsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(quad_shuffles.shuffle[low]))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(quad_shuffles.shuffle[high])), 1);
      const __m256i closed = _mm256_shuffle_epi8(w, shuffle);
      const auto absent = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(w, _mm256_setzero_si256())));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(closed));
      out += 16 - __builtin_popcount(absent & 0xFFFF);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(closed, 1));
      out += 16 - __builtin_popcount(absent >> 16);
    }
    *out++ = group_separator[0];
  }
  return out;
}

// The glyph of a pair over its two columns, two bytes at most for each: the
// first column shows bytes 0 and 1, the second bytes 2 and 3, a 0 byte
// nothing. E3 81 82 (hiragana a) is E3 81 | 82, CE B1 and its blank (Greek
// alpha) CE B1 | 20, two marks 01 | 01. Every column shows one byte or
// two, the same as a single byte of printable ASCII or a mark: a line of
// such columns closes up by shuffles of eight columns at a time, which a
// single byte of three (a half-width katakana) would not. At the place of
// the pair's glyph; what lies at the places of single bytes and of a lead
// byte without a trail byte is never shown.
struct PairHalves {
  unsigned char bytes[pair_glyphs + 256 * lead_rows][4];
};

constexpr PairHalves pair_halves = [] {
  PairHalves table{};
  for (unsigned at = pair_glyphs; at < pair_glyphs + 256 * lead_rows; ++at) {
    const unsigned char* g = glyph_table.bytes[at];
    const uint8_t size = glyph_table.size[at];
    const bool two = size == 2 || size == (shows_marks | 2);
    const unsigned char halves[4] = {g[0], two ? uint8_t{0} : g[1], two ? g[1] : g[2],
                                     two ? uint8_t{0} : g[3]};
    for (int i = 0; i < 4; ++i) table.bytes[at][i] = halves[i];
  }
  return table;
}();
// Every pair has 2 to 4 bytes or two marks, so that each column shows one
// byte or two.
static_assert([] {
  for (unsigned lead = 0; lead < 256; ++lead)
    for (unsigned next = 0; next < 256 && is_lead(lead); ++next) {
      const unsigned at = glyphs_of_lead(lead) + next;
      const uint8_t size = glyph_table.size[at];
      if (is_trail(next) && !(size == (shows_marks | 2) || (size >= 2 && size <= 4))) return false;
      if (is_trail(next) && (pair_halves.bytes[at][0] == 0 || pair_halves.bytes[at][2] == 0))
        return false;
    }
  return true;
}());

// How eight columns of one or two bytes close up, by the columns that show
// two (bit i for column i): the first byte of each column and the second
// of those: 0b101 takes bytes 0 1, 2, 4 5, 6, 8, ... of the 16, and the
// bytes that come out, 10. The size lies behind the shuffle, so that both
// are found from the one offset of the entry.
struct alignas(32) CloseUp {
  unsigned char shuffle[16];
  uint8_t size;
  unsigned char unused[15];
};
static_assert(sizeof(CloseUp) == 32);
constexpr unsigned close_up_shift = 5;  // log2 of the entry's size

struct HalvesShuffles {
  CloseUp of[256];
};

constexpr HalvesShuffles halves_shuffles = [] {
  HalvesShuffles table{};
  for (int two = 0; two < 256; ++two) {
    uint8_t length = 0;
    for (int column = 0; column < 8; ++column) {
      table.of[two].shuffle[length++] = static_cast<unsigned char>(2 * column);
      if (two >> column & 1)
        table.of[two].shuffle[length++] = static_cast<unsigned char>(2 * column + 1);
    }
    table.of[two].size = length;
    for (int rest = length; rest < 16; ++rest) table.of[two].shuffle[rest] = 0x80;
  }
  return table;
}();
static_assert(halves_shuffles.of[5].shuffle[1] == 1 && halves_shuffles.of[5].shuffle[2] == 2 &&
              halves_shuffles.of[5].shuffle[3] == 4 && halves_shuffles.of[5].shuffle[5] == 6 &&
              halves_shuffles.of[5].shuffle[10] == 0x80 && halves_shuffles.of[5].size == 10);

// Bit k of the 16 bits as word k, 0 or 0xFFFF.
MBPEEK_AVX2 inline __m256i word_flags_avx2(uint64_t bits) {
  const __m256i bit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                        8192, 16384, -32768);
  const __m256i copies = _mm256_set1_epi16(static_cast<short>(bits & 0xFFFF));
  return _mm256_cmpeq_epi16(_mm256_and_si256(copies, bit), bit);
}

// The places of the glyphs of sixteen columns as 16-bit words, each
// column taken as a lead byte before the next (groups_of_16_to_utf8_avx2):
// the byte 82 before A0 gives (82 ^ 20) - A0 = 02 and the place 0x02A0.
MBPEEK_AVX2 inline __m256i pair_places_avx2(__m128i group) {
  const __m256i own = _mm256_cvtepu8_epi16(group);
  const __m256i next = _mm256_cvtepu8_epi16(_mm_srli_si128(group, 1));
  const __m256i lead_rows = _mm256_sub_epi16(
      _mm256_xor_si256(own, _mm256_set1_epi16(sjis_lead_flip)), _mm256_set1_epi16(lead_place_base));
  return _mm256_or_si256(_mm256_slli_epi16(lead_rows, 8), next);
}

// The place of the lowest bit of bits, which is not 0, as a 64-bit index,
// for the pair loop below, a third of the row's instructions at one pass a
// pair. From countr_zero, an int, the compiler makes three instructions a
// pass: it widens the int to 64 bits again, and clears the register first
// for a false dependency of tzcnt on its output that only some older Intel
// processors have (there a pass waits a cycle longer for the one before).
// The bytes of tzcnt run as bsf on a processor without it, with the same
// result for bits that are not 0.
inline uint64_t lowest_bit_at(uint64_t bits) {
#if defined(__x86_64__)
  uint64_t at;
  __asm__("tzcnt %1, %0" : "=r"(at) : "r"(bits) : "cc");
  return at;
#else
  return static_cast<unsigned>(std::countr_zero(bits));
#endif
}

// The four groups where every column shows one byte or two and the mark is
// one byte: each column as a 16-bit word, its byte (the mark where it is
// not printable ASCII) and 0; the halves of each pair over its two
// columns; the marks put in; and then each eight columns closed up. The
// columns 41 82 A0 0A with the mark '.': the words 0041, 81E3 0082, 002E,
// and so 41 E3 81 82 2E. The halves are copied one pair at a time: AVX2's
// gather costs more here too.
MBPEEK_AVX2 unsigned char* put_groups_in_halves_avx2(unsigned char* out, const __m256i* columns,
                                                     uint64_t opens, unsigned char mark) {
  const __m256i marks_of = _mm256_set1_epi8(static_cast<char>(mark));
  // Stored and loaded unaligned: a 32-bit Windows build need not align its
  // stack to a vector.
  uint16_t words[64];
  uint16_t places[64];
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(sjis_lead_flip));
  for (int h = 0; h < 2; ++h) {
    const __m256i v = columns[h];
    const __m256i shown = _mm256_blendv_epi8(marks_of, v, bytes_in_avx2(v, printable_ascii));
    // Each column's byte flipped as a lead byte (lead ^ flip) high and the
    // byte after it low, two bytes interleaved: the place of the pair that
    // the column would open, with lead_place_base rows more than its place
    // in the table, which the look-up takes off. The quarters are put in
    // order first, so that the words come out in the columns' order.
    const __m256i after = h ? _mm256_setzero_si256() : columns[1];
    const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, after, 0x21), v, 1);
    const __m256i leads = _mm256_permute4x64_epi64(_mm256_xor_si256(v, flip), 0xD8);
    const __m256i trails = _mm256_permute4x64_epi64(next, 0xD8);
    const __m256i ordered = _mm256_permute4x64_epi64(shown, 0xD8);
    uint16_t* const shown_words = words + 32 * h;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shown_words),
                        _mm256_unpacklo_epi8(ordered, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shown_words + 16),
                        _mm256_unpackhi_epi8(ordered, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + 32 * h),
                        _mm256_unpacklo_epi8(trails, leads));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + 32 * h + 16),
                        _mm256_unpackhi_epi8(trails, leads));
  }
  for (; opens != 0; opens &= opens - 1) {
    const uint64_t k = lowest_bit_at(opens);
    // In the width of an address, so that taking off the base folds into
    // the load's displacement.
    std::memcpy(words + k, pair_halves.bytes[size_t{places[k]} - 256 * lead_place_base], 4);
  }
  const __m256i ones = _mm256_set1_epi8(stands_for_mark);
  const auto* const entries = reinterpret_cast<const unsigned char*>(halves_shuffles.of);
  for (int g = 0; g < 4; g += 2) {
    __m256i w[2];
    for (int i = 0; i < 2; ++i) {
      w[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 16 * (g + i)));
      w[i] = _mm256_blendv_epi8(w[i], marks_of, _mm256_cmpeq_epi8(w[i], ones));
    }
    // The columns of two bytes in both groups by one mask, from the words'
    // high bytes packed in lane order: bits 0..7 and 16..23 for columns
    // 0..7 and 8..15 of the first group, bits 8..15 and 24..31 for those
    // of the second. Each eight of them as the offset of its entry, in
    // the width of an address.
    const __m256i high = _mm256_packus_epi16(_mm256_srli_epi16(w[0], 8), _mm256_srli_epi16(w[1], 8));
    const uint64_t two = ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, _mm256_setzero_si256())));
    constexpr unsigned s = close_up_shift;
    constexpr uint64_t entry = uint64_t{0xFF} << s;
    const uint64_t at[2][2] = {{two << s & entry, two >> (16 - s) & entry},
                               {two >> (8 - s) & entry, two >> (24 - s) & entry}};
    for (int i = 0; i < 2; ++i) {
      const CloseUp* low = reinterpret_cast<const CloseUp*>(entries + at[i][0]);
      const CloseUp* high_eight = reinterpret_cast<const CloseUp*>(entries + at[i][1]);
      const __m256i shuffle = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low->shuffle))),
          _mm_load_si128(reinterpret_cast<const __m128i*>(high_eight->shuffle)), 1);
      const __m256i closed = _mm256_shuffle_epi8(w[i], shuffle);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(closed));
      out += low->size;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(closed, 1));
      out += high_eight->size;
      *out++ = group_separator[0];
    }
  }
  return out;
}

// The four groups as they are, each with its blank, from the two vectors
// of their columns.
MBPEEK_AVX2 inline unsigned char* put_groups_of_16_of_avx2(unsigned char* out, __m256i left,
                                                           __m256i right) {
  const __m128i groups[4] = {_mm256_castsi256_si128(left), _mm256_extracti128_si256(left, 1),
                             _mm256_castsi256_si128(right), _mm256_extracti128_si256(right, 1)};
  for (const __m128i& group : groups) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), group);
    out[default_group_length] = group_separator[0];
    out += group_stride;
  }
  return out;
}

MBPEEK_AVX2 inline uint64_t mask_of_avx2(__m256i flags) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(flags))};
}

// Any other line of four groups: the places of the glyphs as in
// glyph_places_sse2, sixteen columns a step (pair_places_avx2), the second
// bytes of pairs the place of no glyph; then each group's glyphs and its
// blank. Out of line, so that the line in halves, as text mostly is, keeps
// a small frame.
[[gnu::noinline]] MBPEEK_AVX2 unsigned char* put_groups_by_places_avx2(unsigned char* out,
                                                                       const __m256i* halves,
                                                                       uint64_t opens,
                                                                       uint64_t seconds,
                                                                       const Glyph& form) {
  uint16_t places[64];  // stored unaligned, as above
  const __m256i nothing = _mm256_set1_epi16(static_cast<short>(no_glyph));
  for (int g = 0; g < 4; ++g) {
    const __m256i v = halves[g / 2];
    const __m128i group = g % 2 ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v);
    const __m256i own = _mm256_cvtepu8_epi16(group);
    const __m256i pair =
        _mm256_blendv_epi8(own, pair_places_avx2(group), word_flags_avx2(opens >> (16 * g)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + 16 * g),
                        _mm256_blendv_epi8(pair, nothing, word_flags_avx2(seconds >> (16 * g))));
  }
  if (form.size == 1) return put_groups_closed_up_avx2(out, places, form.bytes[0]);
  for (int g = 0; g < 4; ++g) {
    out = put_glyphs_at(out, places, ~seconds & uint64_t{0xFFFF} << (16 * g), form);
    *out++ = group_separator[0];
  }
  return out;
}

// The half-width katakana, the only single bytes of more than one byte in
// UTF-8, are among the trail bytes that are neither lead bytes nor
// printable ASCII: those single ones keep a line from going in halves. The
// few others (80 and A0) show one mark, and go the other way as well.
static_assert([] {
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (is_halfwidth_kana(byte) &&
        !(is_trail(b) && !is_lead(b) && !in_range(byte, printable_ascii)))
      return false;
  }
  return true;
}());

// The 64 columns of four groups in two vectors: the printable ASCII among
// them go as they are with the groups' blanks; otherwise their lead and
// trail bytes as in classify_sse2, where the last column of a group opens
// no pair, since its blank follows it. A line of pairs, printable ASCII
// and other single bytes but half-width katakana (above), with a mark of
// one byte, as text mostly is, goes in halves (put_groups_in_halves_avx2);
// any other by the places of its glyphs.
MBPEEK_AVX2 unsigned char* groups_in_vectors_to_utf8_avx2(unsigned char* out, __m256i left,
                                                          __m256i right, unsigned char mark) {
  const __m256i halves[2] = {left, right};
  uint64_t printable = 0, leads = 0, trails = 0;
  for (int h = 0; h < 2; ++h) {
    const __m256i v = halves[h];
    const __m256i trail = sjis_trails_avx2(v);
    printable |= mask_of_avx2(bytes_in_avx2(v, printable_ascii)) << (32 * h);
    const __m256i lead = sjis_leads_avx2(v);
    leads |= mask_of_avx2(lead) << (32 * h);
    trails |= mask_of_avx2(trail) << (32 * h);
  }
  if (printable == ~uint64_t{0}) return put_groups_of_16_of_avx2(out, left, right);
  const uint64_t followed = leads & trails >> 1 & ~full_group_ends;
  const uint64_t seconds = find_pair_trails(followed, false);
  const uint64_t opens = followed & ~seconds;
  const Glyph form = mark_glyph(mark);
  const uint64_t may_be_kana = trails & ~leads & ~printable;
  if (form.size == 1 && (may_be_kana & ~seconds) == 0)
    return put_groups_in_halves_avx2(out, halves, opens, form.bytes[0]);
  return put_groups_by_places_avx2(out, halves, opens, seconds, form);
}

}  // namespace

MBPEEK_AVX2 unsigned char* groups_of_16_to_utf8_avx2(unsigned char* out,
                                                     const unsigned char* columns,
                                                     unsigned char mark) {
  return groups_in_vectors_to_utf8_avx2(
      out, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns)),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 32)), mark);
}

MBPEEK_AVX2 unsigned char* put_char_groups_of_16_avx2(unsigned char* out, __m256i left,
                                                      __m256i right, unsigned char mark) {
  if (terminal_is_utf8()) return groups_in_vectors_to_utf8_avx2(out, left, right, mark);
  return put_groups_of_16_of_avx2(out, left, right);
}

#endif

namespace {

// The longest row converted a line at a time, in two words of bits; the
// renderer's rows have at most 72 columns.
constexpr size_t most_bits = 128;

}  // namespace

unsigned char* cp932_row_to_utf8_reference(unsigned char* out, const unsigned char* row,
                                           size_t size, unsigned char mark) {
  const Glyph form = mark_glyph(mark);
  for (size_t i = 0; i < size;) {
    const bool pair = i + 1 < size && is_lead(row[i]) && is_trail(row[i + 1]);
    out = put_glyph(out, pair ? glyph_of_pair(row[i], row[i + 1]) : glyph_of_byte(row[i]), form);
    i += pair ? 2 : 1;
  }
  return out;
}

namespace {

// The row a line at a time, by the level's ways of telling printable ASCII
// apart, of classifying the bytes and of finding the places of the glyphs.
template <auto is_printable_ascii, auto classify, auto glyph_places>
unsigned char* row_to_utf8_with(unsigned char* out, const unsigned char* row, size_t size,
                                unsigned char mark) {
  if (size < block || size > most_bits) return cp932_row_to_utf8_reference(out, row, size, mark);
  if (is_printable_ascii(row, size)) {
    std::memcpy(out, row, size);
    return out + size;
  }
  const RowBits bits = classify(row, size);
  // A lead byte followed by a trail byte opens a pair unless it is the
  // second byte of a pair itself; the seconds begin no glyph.
  const uint64_t followed_low = bits.lead[0] & (bits.trail[0] >> 1 | bits.trail[1] << 63);
  const uint64_t followed_high = bits.lead[1] & bits.trail[1] >> 1;
  const uint64_t seconds_low = find_pair_trails(followed_low, false);
  const bool open_at_63 = (followed_low & ~seconds_low) >> 63;
  const uint64_t seconds_high = find_pair_trails(followed_high, open_at_63);

  const Glyph form = mark_glyph(mark);
  const int columns = static_cast<int>(size);
  const uint64_t starts[2] = {low_bits(columns) & ~seconds_low,
                              columns > 64 ? low_bits(columns - 64) & ~seconds_high : 0};
  const uint64_t opens[2] = {followed_low & ~seconds_low, followed_high & ~seconds_high};
  unsigned char padded[most_bits + block + 1];
  std::memcpy(padded, row, size);
  std::memset(padded + size, 0, block + 1);
  uint16_t places[most_bits + block];
  glyph_places(padded, size, opens, places);
  out = put_glyphs_at(out, places, starts[0], form);
  return put_glyphs_at(out, places + 64, starts[1], form);
}

}  // namespace

unsigned char* row_to_utf8_portable(unsigned char* out, const unsigned char* row, size_t size,
                                    unsigned char mark) {
  return row_to_utf8_with<is_printable_ascii_portable, classify_portable, glyph_places_portable>(
      out, row, size, mark);
}

// The groups as a row of their own.
unsigned char* groups_of_16_to_utf8_portable(unsigned char* out, const unsigned char* columns,
                                             unsigned char mark) {
  unsigned char row[full_row_width];
  put_groups_of_16_as_they_are(row, columns);
  return row_to_utf8_portable(out, row, sizeof row, mark);
}

#if MBPEEK_X86
MBPEEK_SSE2 unsigned char* row_to_utf8_sse2(unsigned char* out, const unsigned char* row,
                                            size_t size, unsigned char mark) {
  return row_to_utf8_with<is_printable_ascii_sse2, classify_sse2, glyph_places_sse2>(out, row,
                                                                                   size, mark);
}

MBPEEK_SSE2 unsigned char* groups_of_16_to_utf8_sse2(unsigned char* out,
                                                     const unsigned char* columns,
                                                     unsigned char mark) {
  unsigned char row[full_row_width];
  put_groups_of_16_as_they_are(row, columns);
  return row_to_utf8_sse2(out, row, sizeof row, mark);
}
#endif

unsigned char* cp932_row_to_utf8(unsigned char* out, const unsigned char* row, size_t size,
                                 unsigned char mark) {
  return vector_ops().row_to_utf8(out, row, size, mark);
}

unsigned char* cp932_groups_of_16_to_utf8(unsigned char* out, const unsigned char* columns,
                                          unsigned char mark) {
  return vector_ops().groups_of_16_to_utf8(out, columns, mark);
}

unsigned char* put_char_row(unsigned char* out, const unsigned char* row, size_t size,
                            unsigned char mark) {
  if (terminal_is_utf8()) return cp932_row_to_utf8(out, row, size, mark);
  std::memcpy(out, row, size);
  return out + size;
}

unsigned char* put_char_groups_of_16(unsigned char* out, const unsigned char* columns,
                                     unsigned char mark) {
  if (terminal_is_utf8()) return cp932_groups_of_16_to_utf8(out, columns, mark);
  return put_groups_of_16_as_they_are(out, columns);
}

bool char_row_as_is() { return !terminal_is_utf8(); }

bool ascii_row_as_is(unsigned char mark) {
  return char_row_as_is() || in_range(mark, printable_ascii);
}

int put_terminal_mark(unsigned char* out, unsigned char mark) {
  const Glyph form = mark_glyph(mark);
  std::memcpy(out, form.bytes, 4);
  return form.size;
}
