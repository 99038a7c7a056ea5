// The character row of UTF8 and UCS2 on a UTF-8 terminal in the data's
// own characters; the rule is in utf8_row.h.
#include <cstring>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/byte_flags.h"
#include "common/line_layout.h"
#include "common/vector_ops.h"
#include "convert/unicode.h"
#include "convert/utf8_row.h"
#include "convert/widths.h"
#include "platform/platform.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

namespace {

// The length of the whole character that begins at k: a LEAD, its
// MIDDLEs and its LAST, none of them masked, all in one group; 0 where
// none begins there. The tracker's positions never make a character of
// more than four bytes, and a cut one is masked, but the row holds to its
// own columns whatever the cells say.
int whole_length_at(const OwnRow& row, int k) {
  const auto bit = [](uint64_t mask, int i) { return (mask >> i & 1) != 0; };
  if (!bit(row.cells.lead, k) || bit(row.masked, k)) return 0;
  for (int i = k + 1; i < row.n && i - k < 4 && i % row.group != 0; ++i) {
    if (bit(row.masked, i)) return 0;
    if (bit(row.cells.last, i)) return i - k + 1;
    if (!bit(row.cells.middle, i)) return 0;
  }
  return 0;
}

// Whether c[0..length-1] is one well-formed UTF-8 character. The tracker's
// cells make no other, but the row holds to the bytes it shows whatever
// the cells say: one that is not shows the mark and blanks.
constexpr bool is_utf8_character(const unsigned char* c, int length) {
  if (utf8_form_of(c[0]).continuations != length - 1) return false;
  for (int i = 1; i < length; ++i)
    if (!continues_character(utf8_framing, c[0], i, c[i])) return false;
  return true;
}

// The code point of a well-formed UTF-8 character of length bytes.
constexpr uint32_t utf8_code_point(const unsigned char* c, int length) {
  if (length == 1) return c[0];
  uint32_t code_point = c[0] & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) code_point = code_point << 6 | (c[i] & 0x3Fu);
  return code_point;
}

// A code point below U+10000 in UTF-8.
constexpr unsigned char* put_utf8(unsigned char* out, uint32_t code_point) {
  if (code_point < 0x80) {
    *out++ = static_cast<unsigned char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | code_point >> 6);
    *out++ = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xE0 | code_point >> 12);
    *out++ = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

unsigned char* put_blanks(unsigned char* out, int count) {
  for (int i = 0; i < count; ++i) *out++ = ' ';
  return out;
}

}  // namespace

// The plain statement, a character at a time: each whole character's
// cells, then its own bytes (UTF8) or the UTF-8 of its unit (UCS2) and
// blanks, or the mark and blanks; a separator behind every full group.
unsigned char* put_own_row_portable(unsigned char* out, const OwnRow& row) {
  unsigned char mark[4];
  const int mark_size = put_terminal_mark(mark, row.mark);
  for (int k = 0; k < row.n;) {
    const unsigned char* at = row.bytes + k;
    const int length = whole_length_at(row, k);
    const int taken = length ? length : 1;
    const uint32_t code_point =
        !length   ? at[0]
        : row.ucs2 ? (row.high_first ? at[0] << 8 | at[1] : at[0] | at[1] << 8)
                   : utf8_code_point(at, length);
    // A byte by itself is a character only as ASCII of UTF-8.
    const bool character = length ? row.ucs2 || is_utf8_character(at, length)
                                  : !row.ucs2 && !(row.masked >> k & 1) && at[0] < 0x80;
    const bool line_mark = row.ucs2 && k == 0 && is_byte_order_mark(static_cast<uint16_t>(code_point));
    const int cells = character && !line_mark ? shown_cells(code_point, taken) : 0;
    if (cells == 0) {
      // The row is terminated text: a mark of 0 ends it.
      if (row.mark == 0) return out;
      std::memcpy(out, mark, 4);
      out += mark_size;
      // A byte order mark at a line's start: the mark over its second byte too.
      if (line_mark) {
        std::memcpy(out, mark, 4);
        out += mark_size;
      }
      out = put_blanks(out, taken - (line_mark ? 2 : 1));
    } else if (row.ucs2) {
      out = put_blanks(put_utf8(out, code_point), taken - cells);
    } else {
      std::memcpy(out, at, static_cast<size_t>(taken));
      out = put_blanks(out + taken, taken - cells);
    }
    k += taken;
    if (k % row.group == 0) {
      std::memcpy(out, group_separator, separator_width);
      out += separator_width;
    }
  }
  return out;
}

// --- The fast way ---------------------------------------------------------
//
// A full line in groups of 16, with a mark that the terminal gets as one
// byte, goes a character at a time without asking anything twice: the
// lengths of its whole characters come from the cells all at once as bit
// masks, and each character puts eight bytes at once, its own bytes with
// its blanks behind them or the mark with its blanks, of which the next
// character's store keeps what it takes.

namespace {

constexpr uint64_t group_starts = full_group_ends << 1;  // bit 64 falls away

// The whole characters of a full line by their leads, as whole_length_at
// finds them: two, three and four bytes, none masked, none across a
// group's end.
struct WholeLeads {
  uint64_t two, three, four;
};

inline WholeLeads whole_leads(const OwnRow& row) {
  const uint64_t free = ~row.masked;
  const uint64_t inner = ~group_starts;  // a byte that may continue the one before it
  const uint64_t next = free & inner;
  const uint64_t lead = row.cells.lead & free;
  const uint64_t last = row.cells.last & next, middle = row.cells.middle & next & ~row.cells.last;
  return {lead & last >> 1, lead & middle >> 1 & last >> 2,
          lead & middle >> 1 & middle >> 2 & last >> 3};
}

// Eight bytes at p, the first lowest.
inline uint64_t load8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store8(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }

constexpr uint64_t blanks8 = 0x2020202020202020u;

// Bytes 0..count-1 of a word, and blanks behind them.
constexpr uint64_t low_bytes(int count) { return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * count) - 1; }

// The mark and blanks behind it.
inline uint64_t mark_word(unsigned char mark) { return (blanks8 & ~uint64_t{0xFF}) | mark; }

inline bool takes_fast_way(const OwnRow& row, int mark_size) {
  return row.n == line_bytes && row.group == default_group_length && mark_size == 1 &&
         row.mark != 0 && separator_width == 1;
}

// The fast way for UTF-8: the bytes of each whole character that shows
// itself as they are, then its blanks. 41 C3 A9 E3 81 82: 41, C3 A9 20,
// E3 81 82 20.
unsigned char* put_own_utf8_line(unsigned char* out, const OwnRow& row, unsigned char mark) {
  unsigned char line[line_bytes + 8] = {};
  std::memcpy(line, row.bytes, line_bytes);
  const WholeLeads whole = whole_leads(row);
  const uint64_t multi = whole.two | whole.three | whole.four;
  const uint64_t marks = mark_word(mark);
  for (int k = 0; k < line_bytes;) {
    const uint64_t bit = uint64_t{1} << k;
    if (multi & bit) {
      const int length = (whole.two & bit) ? 2 : (whole.three & bit) ? 3 : 4;
      const int cells = is_utf8_character(line + k, length)
                            ? shown_cells(utf8_code_point(line + k, length), length)
                            : 0;
      if (cells) {
        store8(out, (load8(line + k) & low_bytes(length)) | (blanks8 & ~low_bytes(length)));
        out += 2 * length - cells;
      } else {
        store8(out, marks);
        out += length;
      }
      k += length;
    } else {
      const unsigned char b = line[k];
      const bool shown = !(row.masked & bit) && in_range(b, printable_ascii);
      *out++ = shown ? b : mark;
      ++k;
    }
    if (k % default_group_length == 0) *out++ = group_separator[0];
  }
  return out;
}

// The fast way for UCS-2, a unit at a time: its UTF-8 and a blank where it
// takes one cell, or the mark and a blank; the line's units in their
// places, none masked, lest the cells say otherwise.
unsigned char* put_own_ucs2_line(unsigned char* out, const OwnRow& row, unsigned char mark) {
  const uint64_t marks = mark_word(mark);
  for (int k = 0; k < line_bytes; k += 2) {
    const unsigned char* at = row.bytes + k;
    const uint32_t unit = row.high_first ? at[0] << 8 | at[1] : at[0] | at[1] << 8;
    const bool line_mark = k == 0 && is_byte_order_mark(static_cast<uint16_t>(unit));
    const int cells = line_mark ? 0 : shown_cells(unit, 2);
    unsigned char form[8];
    store8(form, blanks8);
    const int size = static_cast<int>(put_utf8(form, unit) - form);
    if (cells) {
      std::memcpy(out, form, 4);
      out += size + 2 - cells;
    } else {
      store8(out, line_mark ? (marks & ~uint64_t{0xFF00}) | uint64_t{mark} << 8 : marks);
      out += 2;
    }
    if ((k + 2) % default_group_length == 0) *out++ = group_separator[0];
  }
  return out;
}

// The line's units in their places: LEAD at every even byte, LAST at every
// odd one, nothing masked.
inline bool units_in_place(const OwnRow& row) {
  return row.masked == 0 && row.cells.lead == even_bits && row.cells.last == ~even_bits &&
         row.cells.middle == 0;
}

}  // namespace

#if MBPEEK_X86
// SSE2 tells a line of printable ASCII at once; the rest goes a character
// or a unit at a time as above. The plain walk stays the statement of the
// rule that it is held to.
namespace {

// Whether every byte of the line is printable ASCII, nothing masked: then,
// where the cells make no character of more than a byte of them, the row
// is the line's groups as they are.
MBPEEK_SSE2 inline bool is_printable_line_sse2(const OwnRow& row) {
  __m128i outside = _mm_setzero_si128();
  for (int j = 0; j < line_bytes; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.bytes + j));
    outside = _mm_or_si128(outside, _mm_xor_si128(bytes_in_sse2(v, printable_ascii),
                                                  _mm_set1_epi8(-1)));
  }
  return row.masked == 0 && _mm_movemask_epi8(outside) == 0;
}

}  // namespace

MBPEEK_SSE2 unsigned char* put_own_row_sse2(unsigned char* out, const OwnRow& row) {
  unsigned char mark[4];
  const int mark_size = put_terminal_mark(mark, row.mark);
  if (!takes_fast_way(row, mark_size)) return put_own_row_portable(out, row);
  if (!row.ucs2 && is_printable_line_sse2(row)) {
    const WholeLeads whole = whole_leads(row);
    if ((whole.two | whole.three | whole.four) == 0)
      return put_groups_of_16_as_they_are(out, row.bytes);
  }
  if (!row.ucs2) return put_own_utf8_line(out, row, mark[0]);
  if (!units_in_place(row)) return put_own_row_portable(out, row);
  return put_own_ucs2_line(out, row, mark[0]);
}

// The UCS-2 units of a full line sixteen at a time where each lies in a
// run of one width, else eight at a time: the cells of each from the
// widths of the BMP, two bits a unit, gathered; its UTF-8 made in the
// vector, with the blank or the mark behind it as the cells say; then each
// unit's four bytes put in turn. 42 30 41 00 0A 00: the words E3 81 82,
// 41 20, 2E 20 of 3, 2 and 2 bytes.
namespace {

// wcwidth + 1 of every unit of the BMP, two bits each: unit u at bits
// 2 (u % 16) of word u / 16. Made once, the first time it is asked for,
// which only a UTF-8 terminal does: too many steps for a constant
// expression of every compiler.
struct BmpWidths {
  uint32_t words[65536 / 16];
};

const BmpWidths& bmp_widths() {
  static const BmpWidths table = [] {
    BmpWidths t{};
    for (uint32_t u = 0; u < 65536; ++u)
      t.words[u / 16] |= static_cast<uint32_t>(char_width(u) + 1) << 2 * (u % 16);
    return t;
  }();
  return table;
}

// wcwidth + 1 of eight units, each in a 32-bit lane, gathered from the
// widths of the BMP: 0 not printable, 1 no cell, 2 one, 3 two.
MBPEEK_AVX2 inline __m256i width_codes_avx2(__m256i units) {
  const __m256i packed = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bmp_widths().words),
                                                _mm256_srli_epi32(units, 4), 4);
  return _mm256_and_si256(
      _mm256_srlv_epi32(packed, _mm256_slli_epi32(_mm256_and_si256(units, _mm256_set1_epi32(15)), 1)),
      _mm256_set1_epi32(3));
}

struct WidthRun {
  uint16_t low, span;  // low .. low + span; span 0xFFFF for none
};

// Whether the 256 code points from block * 256 all have the width.
constexpr bool block_all_of(uint32_t block, int width) {
  const uint8_t whole = static_cast<uint8_t>((width + 1) * 0x55);
  for (uint8_t byte : width_table::kBlocks[width_table::kBlockOf[block]])
    if (byte != whole) return false;
  return true;
}

// The run within first..last, as the fast step writes every unit of it in
// one form: one byte (below U+0080) or three (from U+0800). Whole blocks
// of one width at a time, so that it is a constant.
constexpr WidthRun width_run_around(uint32_t anchor, int width, uint32_t first, uint32_t last) {
  if (char_width(anchor) != width) return {0xFFFF, 0xFFFF};
  uint32_t low = anchor, high = anchor;
  while (low > first) {
    if (low % 256 == 0 && low - 256 >= first && block_all_of(low / 256 - 1, width)) low -= 256;
    else if (char_width(low - 1) == width) --low;
    else break;
  }
  while (high < last) {
    if (high % 256 == 255 && high + 256 <= last && block_all_of(high / 256 + 1, width)) high += 256;
    else if (char_width(high + 1) == width) ++high;
    else break;
  }
  return {static_cast<uint16_t>(low), static_cast<uint16_t>(high - low)};
}

// The runs of one width around the units that text is made of most
// (the C0 controls with the line break, printable ASCII, kana, kanji,
// Hangul, the fullwidth forms), so that a
// step of only such units asks no table: each run reaches as far as the
// widths say, and one whose anchor is not of its width is empty.
struct WidthRuns {
  WidthRun marked;   // not printable: the mark and a blank
  WidthRun narrow;   // width 1
  WidthRun wide[6];  // width 2
};

// CJK punctuation, hiragana, katakana, kanji, Hangul, fullwidth forms.
constexpr uint16_t wide_anchors[6] = {0x3000, 0x3041, 0x30A1, 0x4E00, 0xAC00, 0xFF01};

constexpr WidthRuns width_runs = [] {
  WidthRuns runs{};
  runs.marked = width_run_around('\n', -1, 0, 0x7F);
  runs.narrow = width_run_around('A', 1, 0, 0x7F);
  for (int i = 0; i < 6; ++i) runs.wide[i] = width_run_around(wide_anchors[i], 2, 0x800, 0xFFFE);
  return runs;
}();

// For the characters of two and three bytes of UTF-8 text, the code
// points from U+0080: the wide runs as above, and narrow ones around Latin
// letters with accents, Greek and Cyrillic (two bytes), the general
// punctuation of dashes and quotes and the halfwidth kana (three).
constexpr WidthRun utf8_narrow_runs[4] = {
    width_run_around(0xE9, 1, 0x80, 0x7FF), width_run_around(0x430, 1, 0x80, 0x7FF),
    width_run_around(0x2014, 1, 0x800, 0xFFFE), width_run_around(0xFF71, 1, 0x800, 0xFFFE)};

// A set of runs in 16-bit lanes, sixteen copies of each bound, so that a
// step compares its units with them straight from memory rather than
// making them anew. An empty run stands in as a copy of one that is not,
// which leaves their union as it is. The bounds are moved by half the
// range of a unit: unit - low <= span unsigned is then the same as
// unit - (low ^ 0x8000) <= span ^ 0x8000 signed, which one subtraction
// and one signed compare tell.
constexpr uint16_t sign_of_unit = 0x8000;

template <size_t count>
struct RunLanes {
  alignas(32) uint16_t low[count][16];   // low ^ sign_of_unit
  alignas(32) uint16_t span[count][16];  // span ^ sign_of_unit
};

template <size_t count>
constexpr bool has_run(const WidthRun (&runs)[count]) {
  for (const WidthRun& run : runs)
    if (run.span != 0xFFFF) return true;
  return false;
}

template <size_t count>
constexpr RunLanes<count> run_lanes(const WidthRun (&runs)[count]) {
  WidthRun stand_in{};
  for (const WidthRun& run : runs)
    if (run.span != 0xFFFF) stand_in = run;
  RunLanes<count> lanes{};
  for (size_t i = 0; i < count; ++i) {
    const WidthRun run = runs[i].span != 0xFFFF ? runs[i] : stand_in;
    for (int k = 0; k < 16; ++k) {
      lanes.low[i][k] = run.low ^ sign_of_unit;
      lanes.span[i][k] = run.span ^ sign_of_unit;
    }
  }
  return lanes;
}

static_assert(has_run(width_runs.wide) && has_run(utf8_narrow_runs) && width_runs.narrow.span != 0xFFFF &&
              width_runs.marked.span != 0xFFFF);
constexpr auto wide_lanes = run_lanes(width_runs.wide);
constexpr auto utf8_narrow_lanes = run_lanes(utf8_narrow_runs);
constexpr auto ucs2_narrow_lanes = run_lanes<1>({width_runs.narrow});
constexpr auto ucs2_marked_lanes = run_lanes<1>({width_runs.marked});

// Each 16-bit lane of units all ones where the unit lies in one of the runs.
// The bounds are read through an address the optimizer cannot see
// through: knowing their values, it would make each of them anew in every
// step (three instructions) rather than take it from memory with the
// instruction that uses it.
template <size_t count>
MBPEEK_AVX2 inline __m256i units_in_runs_avx2(__m256i units, const RunLanes<count>& lanes) {
  const RunLanes<count>* table = &lanes;
  asm("" : "+r"(table));
  const RunLanes<count>& runs = *table;
  // Outside every run: past the span of each.
  __m256i outside = _mm256_set1_epi16(-1);
  for (size_t i = 0; i < count; ++i) {
    const __m256i offset =
        _mm256_sub_epi16(units, _mm256_load_si256(reinterpret_cast<const __m256i*>(runs.low[i])));
    const __m256i span = _mm256_load_si256(reinterpret_cast<const __m256i*>(runs.span[i]));
    outside = _mm256_and_si256(outside, _mm256_cmpgt_epi16(offset, span));
  }
  return _mm256_xor_si256(outside, _mm256_set1_epi16(-1));
}

// Words of a few bytes each in a vector of 16, of which each keeps its
// first bytes, packed one after the other: the shuffle that packs them
// (0x80 where nothing goes) and the bytes they make, for each index.
struct Packing {
  unsigned char shuffle[16];
  unsigned char size;
};

// Packings of 256 indexes for words of `width` bytes, of which word i
// keeps size_of(index, i).
template <int words, int width, typename SizeOf>
constexpr auto make_packings(SizeOf size_of) {
  struct Table {
    Packing of[256];
  } table{};
  for (int index = 0; index < 256; ++index) {
    Packing& p = table.of[index];
    int at = 0;
    for (int i = 0; i < words; ++i)
      for (int b = 0; b < size_of(index, i); ++b)
        p.shuffle[at++] = static_cast<unsigned char>(width * i + b);
    p.size = static_cast<unsigned char>(at);
    for (; at < 16; ++at) p.shuffle[at] = 0x80;  // nothing
  }
  return table;
}

// Four words of 2 to 4 bytes each, told apart by their two high bytes:
// bit 2 i of the index set where byte 2 of word i is 0 and bit 2 i + 1
// where byte 3 is. A word of 2 bytes has both bits, one of 3 the second.
constexpr auto packings = make_packings<4, 4>([](int index, int i) {
  const int zeros = index >> 2 * i & 3;
  return zeros == 3 ? 2 : zeros == 2 ? 3 : 4;
});

// Four words from a run, by the wide ones among them (bit i for word i):
// three bytes for a wide one, two for the others.
constexpr auto run_packings =
    make_packings<4, 4>([](int index, int i) { return index >> i & 1 ? 3 : 2; });

// Two vectors of four words packed, low first.
MBPEEK_AVX2 inline unsigned char* put_packed_halves_avx2(unsigned char* out, __m128i low_words,
                                                         __m128i high_words, const Packing& low,
                                                         const Packing& high) {
  const __m128i low_shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low.shuffle));
  const __m128i high_shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high.shuffle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(low_words, low_shuffle));
  out += low.size;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(high_words, high_shuffle));
  return out + high.size;
}

// The words of each half of v packed, the low half first.
MBPEEK_AVX2 inline unsigned char* put_packed_avx2(unsigned char* out, __m256i v,
                                                  const Packing& low, const Packing& high) {
  return put_packed_halves_avx2(out, _mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1), low, high);
}

// The shuffle that swaps the bytes of each 16-bit lane: units high byte
// first to the lanes' order.
MBPEEK_AVX2 inline __m256i unit_byte_swap_avx2() {
  return _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}

// The UTF-8 of the eight units at pairs, each made in the low bytes of a
// 32-bit lane, with a blank behind where it takes one cell, or the mark and
// a blank; the mark over both bytes of the first where marked_first.
// Packed, then the separator. Out of line: few lines of text take it, and
// its constants would otherwise take the registers of the way they do.
MBPEEK_AVX2 __attribute__((noinline)) unsigned char* put_ucs2_group_avx2(
    unsigned char* out, const unsigned char* pairs, bool high_first, unsigned char mark,
    bool marked_first) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
  if (high_first)
    units = _mm_shuffle_epi8(units, _mm256_castsi256_si128(unit_byte_swap_avx2()));
  const __m256i u = _mm256_cvtepu16_epi32(units);
  const __m256i low6 = _mm256_set1_epi32(0x3F);
  const __m256i a = _mm256_and_si256(u, low6);
  const __m256i b = _mm256_and_si256(_mm256_srli_epi32(u, 6), low6);
  const __m256i three_bytes = _mm256_or_si256(
      _mm256_or_si256(_mm256_set1_epi32(0x008080E0), _mm256_srli_epi32(u, 12)),
      _mm256_or_si256(_mm256_slli_epi32(b, 8), _mm256_slli_epi32(a, 16)));
  const __m256i code = width_codes_avx2(u);
  // The unit's UTF-8 in the low bytes of its word, the bytes past it 0.
  const __m256i two_bytes =
      _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0x80C0), _mm256_srli_epi32(u, 6)),
                      _mm256_slli_epi32(a, 8));
  const __m256i past_ascii = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7F));
  const __m256i past_two = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7FF));
  const __m256i form =
      _mm256_blendv_epi8(_mm256_blendv_epi8(u, two_bytes, past_ascii), three_bytes, past_two);
  // 1, 2 or 3 bytes (the compares are -1 where they hold), and a blank
  // behind them where the unit takes one cell.
  const __m256i size =
      _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(1), past_ascii), past_two);
  const __m256i with_blank = _mm256_or_si256(
      form, _mm256_sllv_epi32(_mm256_set1_epi32(' '), _mm256_slli_epi32(size, 3)));
  __m256i word = _mm256_blendv_epi8(_mm256_set1_epi32(mark | ' ' << 8), form,
                                    _mm256_cmpeq_epi32(code, _mm256_set1_epi32(3)));
  word = _mm256_blendv_epi8(word, with_blank, _mm256_cmpeq_epi32(code, _mm256_set1_epi32(2)));
  if (marked_first) word = _mm256_blend_epi32(word, _mm256_set1_epi32(mark | mark << 8), 1);
  // The form's size from its bytes of 0 among the two high bytes of each
  // word: none for 4 bytes, the last for 3, both for 2; those bytes of
  // each half's four words side by side are the index of its packing.
  const __m256i high_bytes_first = _mm256_setr_epi8(
      0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
      0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i high_bytes = _mm256_shuffle_epi8(
      _mm256_cmpeq_epi8(_mm256_srli_epi32(word, 16), _mm256_setzero_si256()), high_bytes_first);
  const auto zeros = static_cast<uint32_t>(_mm256_movemask_epi8(high_bytes));
  out = put_packed_avx2(out, word, packings.of[zeros & 0xFF], packings.of[zeros >> 16 & 0xFF]);
  *out++ = group_separator[0];
  return out;
}

// Sixteen units (two groups) that all lie in the runs, 16-bit lanes: one
// byte and a blank, or the mark and a blank, or three bytes where wide.
// Made in 16-bit lanes, the first two bytes of each word apart from the
// third, and put side by side in words by unpacking: the low unpack holds
// words 0-3 of each group, the high one words 4-7.
MBPEEK_AVX2 inline unsigned char* put_ucs2_units_in_runs_avx2(unsigned char* out, __m256i units,
                                                              __m256i wides, __m256i markeds,
                                                              unsigned char mark) {
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i one_byte = _mm256_or_si256(
      _mm256_blendv_epi8(units, _mm256_set1_epi16(mark), markeds), _mm256_set1_epi16(' ' << 8));
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(units, 12), _mm256_set1_epi16(0xE0));
  const __m256i middle = _mm256_and_si256(_mm256_srli_epi16(units, 6), low6);
  const __m256i first_two = _mm256_or_si256(_mm256_or_si256(lead, _mm256_slli_epi16(middle, 8)),
                                            _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i third = _mm256_or_si256(_mm256_and_si256(units, low6), _mm256_set1_epi16(0x80));
  const __m256i low_bytes = _mm256_blendv_epi8(one_byte, first_two, wides);
  const __m256i words_0_3 = _mm256_unpacklo_epi16(low_bytes, third);
  const __m256i words_4_7 = _mm256_unpackhi_epi16(low_bytes, third);
  // Bits 0-7 the wide ones of the first group, 16-23 of the second.
  const auto wide = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(wides, wides)));
  out = put_packed_halves_avx2(out, _mm256_castsi256_si128(words_0_3), _mm256_castsi256_si128(words_4_7),
                               run_packings.of[wide & 15], run_packings.of[wide >> 4 & 15]);
  *out++ = group_separator[0];
  out = put_packed_halves_avx2(out, _mm256_extracti128_si256(words_0_3, 1),
                               _mm256_extracti128_si256(words_4_7, 1), run_packings.of[wide >> 16 & 15],
                               run_packings.of[wide >> 20 & 15]);
  *out++ = group_separator[0];
  return out;
}

}  // namespace

// A half line at a time: where every unit lies in the runs, as the runs
// say; else a group at a time through the widths of the BMP.
MBPEEK_AVX2 unsigned char* put_own_ucs2_line_avx2(unsigned char* out, const OwnRow& row,
                                                  unsigned char mark) {
  // Read once: the row written might be taken to overlap the line.
  const unsigned char* const bytes = row.bytes;
  const bool high_first = row.high_first;
  const __m256i swap = unit_byte_swap_avx2();
  const uint32_t first = high_first ? bytes[0] << 8 | bytes[1] : bytes[0] | bytes[1] << 8;
  // A byte order mark at the line's start: the mark over both its bytes.
  const bool first_marked = is_byte_order_mark(static_cast<uint16_t>(first));
  for (int h = 0; h < 2; ++h) {
    __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * h));
    if (high_first) units = _mm256_shuffle_epi8(units, swap);
    const __m256i narrow = units_in_runs_avx2(units, ucs2_narrow_lanes);
    const __m256i wides = units_in_runs_avx2(units, wide_lanes);
    const __m256i markeds = units_in_runs_avx2(units, ucs2_marked_lanes);
    const __m256i known = _mm256_or_si256(_mm256_or_si256(narrow, wides), markeds);
    const bool marked_first = h == 0 && first_marked;
    if (_mm256_movemask_epi8(known) == -1 && !marked_first) {
      out = put_ucs2_units_in_runs_avx2(out, units, wides, markeds, mark);
    } else {
      out = put_ucs2_group_avx2(out, bytes + 32 * h, high_first, mark, marked_first);
      out = put_ucs2_group_avx2(out, bytes + 32 * h + 16, high_first, mark, false);
    }
  }
  return out;
}

namespace {

// Packings with each shuffle at a multiple of 16 bytes and the sizes
// apart, so that a look-up takes its address in one step rather than the
// three that an index times 17 takes.
struct SplitPackings {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char size[256];
};

template <typename Table>
constexpr SplitPackings split_packings(const Table& table) {
  SplitPackings split{};
  for (int index = 0; index < 256; ++index) {
    for (int i = 0; i < 16; ++i) split.shuffle[index][i] = table.of[index].shuffle[i];
    split.size[index] = table.of[index].size;
  }
  return split;
}

// Four words of 1 to 4 bytes, one after the other: the shuffle that packs
// them for each four sizes as (s0 - 1) + 4 (s1 - 1) + 16 (s2 - 1) + 64 (s3
// - 1), and the bytes they make.
constexpr auto column_packings =
    split_packings(make_packings<4, 4>([](int index, int i) { return 1 + (index >> 2 * i & 3); }));

// Eight columns, each a byte and a blank: the shuffle that keeps the
// blanks of the columns in the index's bits, and the bytes it keeps.
constexpr auto pair_packings =
    split_packings(make_packings<8, 2>([](int index, int i) { return 1 + (index >> i & 1); }));

// The words of each half of v packed by the packings low and high, the
// low half first.
MBPEEK_AVX2 inline unsigned char* put_split_packed_avx2(unsigned char* out, __m256i v,
                                                        const SplitPackings& packings, unsigned low,
                                                        unsigned high) {
  const auto* shuffles = reinterpret_cast<const __m128i*>(packings.shuffle);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm256_castsi256_si128(v), _mm_load_si128(shuffles + low)));
  out += packings.size[low];
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_shuffle_epi8(_mm256_extracti128_si256(v, 1), _mm_load_si128(shuffles + high)));
  return out + packings.size[high];
}

// The leads of UTF-8's forms of a length, which lie in one range.
constexpr ByteRange utf8_leads_of(int length) {
  unsigned low = 0xFF, high = 0;
  for (const Utf8Form& form : utf8_forms) {
    if (form.continuations != length - 1) continue;
    low = form.lead.low < low ? form.lead.low : low;
    high = form.lead.high > high ? form.lead.high : high;
  }
  return {static_cast<unsigned char>(low), static_cast<unsigned char>(high)};
}

// Byte k of a vector as bit k.
MBPEEK_AVX2 inline uint64_t mask(__m256i flags) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(flags))};
}

// A range of bytes as one add and one signed compare: b - low wraps to
// 0..high - low only for the bytes of the range, and moved by 0x80 those
// are the signed bytes below -128 + high - low + 1. 80..BF: b + 0 < -64.
struct SignedRange {
  int8_t bias[32];   // 0x80 - low
  int8_t limit[32];  // 0x80 + high - low + 1
};

constexpr SignedRange signed_range(ByteRange range) {
  SignedRange r{};
  for (int i = 0; i < 32; ++i) {
    r.bias[i] = static_cast<int8_t>(0x80 - range.low);
    r.limit[i] = static_cast<int8_t>(0x80 + range.high - range.low + 1);
  }
  return r;
}

// The classes of bytes that the UTF-8 step tells, a vector each, which it
// takes straight from memory with the instruction that uses it rather
// than making each anew in every line.
struct Utf8StepClasses {
  SignedRange printable, continuations, leads[3];  // leads of 2, 3 and 4 bytes
  int8_t narrow_leads[sizeof utf8_narrow_seconds.of / sizeof utf8_narrow_seconds.of[0]][32];
};

constexpr Utf8StepClasses utf8_step_classes = [] {
  Utf8StepClasses c{};
  c.printable = signed_range(printable_ascii);
  c.continuations = signed_range(utf8_continuations);
  for (int length = 2; length <= 4; ++length)
    c.leads[length - 2] = signed_range(utf8_leads_of(length));
  for (int n = 0; n < utf8_narrow_seconds.count; ++n)
    for (int i = 0; i < 32; ++i)
      c.narrow_leads[n][i] = static_cast<int8_t>(utf8_narrow_seconds.of[n].lead);
  return c;
}();

// The classes through an address the optimizer cannot see through, as
// units_in_runs_avx2 reads its bounds.
inline const Utf8StepClasses& utf8_classes() {
  const Utf8StepClasses* classes = &utf8_step_classes;
  asm("" : "+r"(classes));
  return *classes;
}

MBPEEK_AVX2 inline __m256i load_avx2(const int8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The bytes of v in the range as bits.
MBPEEK_AVX2 inline uint64_t bytes_in_mask(__m256i v, const SignedRange& range) {
  return mask(_mm256_cmpgt_epi8(load_avx2(range.limit), _mm256_add_epi8(v, load_avx2(range.bias))));
}

// Whether every whole character of the line is well-formed UTF-8, as
// is_utf8_character asks of each: its lead one of its length's, its second
// byte one that fits the lead, the bytes after that continuations.
MBPEEK_AVX2 inline bool are_utf8_characters_avx2(const __m256i* halves, const unsigned char* line,
                                                 const WholeLeads& whole) {
  const Utf8StepClasses& classes = utf8_classes();
  uint64_t leads[3] = {}, continuations = 0, narrow_leads = 0;
  for (int h = 0; h < 2; ++h) {
    for (int length = 2; length <= 4; ++length)
      leads[length - 2] |= bytes_in_mask(halves[h], classes.leads[length - 2]) << 32 * h;
    continuations |= bytes_in_mask(halves[h], classes.continuations) << 32 * h;
    __m256i narrow = _mm256_setzero_si256();
    for (int n = 0; n < utf8_narrow_seconds.count; ++n)
      narrow =
          _mm256_or_si256(narrow, _mm256_cmpeq_epi8(halves[h], load_avx2(classes.narrow_leads[n])));
    narrow_leads |= mask(narrow) << 32 * h;
  }
  const uint64_t multi = whole.two | whole.three | whole.four;
  const uint64_t later = multi << 1 | whole.three << 2 | whole.four << 2 | whole.four << 3;
  // Behind any other lead every continuation fits as its second byte.
  return (whole.two & ~leads[0]) == 0 && (whole.three & ~leads[1]) == 0 &&
         (whole.four & ~leads[2]) == 0 && (later & ~continuations) == 0 &&
         ((multi & narrow_leads) == 0 || (multi & ~utf8_seconds_fit_bits(line, line_bytes)) == 0);
}

// Lane k of eight 32-bit lanes as bit k.
MBPEEK_AVX2 inline uint64_t lanes(__m256i flags) {
  return uint64_t{static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(flags)))};
}

// Eight bytes from p, each in a 32-bit lane.
MBPEEK_AVX2 inline __m256i lanes_of_avx2(const unsigned char* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Bit k of bits as lane k of sixteen 16-bit lanes, all ones where it is set.
MBPEEK_AVX2 inline __m256i unit_flags_avx2(unsigned bits) {
  const __m256i bit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                        8192, 16384, -32768);
  return _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(static_cast<short>(bits)), bit), bit);
}

// Lane k of two vectors of sixteen 16-bit lanes as bit k, the second's
// from bit 16.
MBPEEK_AVX2 inline uint32_t unit_bits(__m256i low, __m256i high) {
  // The packing takes eight lanes of each in turn; the permutation puts
  // each vector's sixteen together again.
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
  return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

// The code points of the characters of two or three bytes (three: the bit
// of its column set) that may begin at sixteen columns, from their bytes
// and the sixteen after them, as if every column began one; where the
// leads (bits of leads) are all of one length, as in most text, only in
// that length.
MBPEEK_AVX2 inline __m256i code_points_avx2(__m128i bytes, __m128i next, unsigned three,
                                            unsigned leads) {
  const __m256i b0 = _mm256_cvtepu8_epi16(bytes);
  const __m256i b1 = _mm256_cvtepu8_epi16(_mm_alignr_epi8(next, bytes, 1));
  const __m256i b2 = _mm256_cvtepu8_epi16(_mm_alignr_epi8(next, bytes, 2));
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i middle = _mm256_slli_epi16(_mm256_and_si256(b1, low6), 6);
  // The lead's bits past the shift of 12 fall out of the lane by themselves.
  const __m256i three_bytes = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), middle),
                                              _mm256_and_si256(b2, low6));
  const __m256i two_bytes = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), _mm256_and_si256(b1, low6));
  if ((leads & ~three) == 0) return three_bytes;
  if ((leads & three) == 0) return two_bytes;
  return _mm256_blendv_epi8(two_bytes, three_bytes, unit_flags_avx2(three));
}

// The leads among 32 columns that take one cell and those that take two.
struct CellsOf32 {
  uint32_t one, two;
};

// The cells of the characters of two or three bytes that begin at the
// leads among 32 columns, each of them well-formed, from the columns'
// three vectors of sixteen bytes (the last the sixteen after them): where
// each lead's code point lies in one of the runs that settles it; the few
// that lie in none gather their widths from the table, eight at a time.
MBPEEK_AVX2 inline CellsOf32 cells_of_32_avx2(const __m128i* sixteens, uint32_t three, uint32_t leads) {
  const __m256i u[2] = {code_points_avx2(sixteens[0], sixteens[1], three & 0xFFFF, leads & 0xFFFF),
                        code_points_avx2(sixteens[1], sixteens[2], three >> 16, leads >> 16)};
  CellsOf32 cells = {
      0, unit_bits(units_in_runs_avx2(u[0], wide_lanes), units_in_runs_avx2(u[1], wide_lanes)) & leads};
  if (cells.two == leads) return cells;
  cells.one = unit_bits(units_in_runs_avx2(u[0], utf8_narrow_lanes),
                        units_in_runs_avx2(u[1], utf8_narrow_lanes)) & leads;
  if ((cells.one | cells.two) == leads) return cells;
  cells = {0, 0};
  for (int quarter = 0; quarter < 4; ++quarter) {
    const __m256i& units = u[quarter / 2];
    const __m256i v = _mm256_cvtepu16_epi32(quarter % 2 ? _mm256_extracti128_si256(units, 1)
                                                        : _mm256_castsi256_si128(units));
    const __m256i code = width_codes_avx2(v);
    cells.one |= static_cast<uint32_t>(lanes(_mm256_cmpeq_epi32(code, _mm256_set1_epi32(2)))) << 8 * quarter;
    cells.two |= static_cast<uint32_t>(lanes(_mm256_cmpeq_epi32(code, _mm256_set1_epi32(3)))) << 8 * quarter;
  }
  return {cells.one & leads, cells.two & leads};
}

}  // namespace

// The fast way for UTF-8 under AVX2, the whole line at once: the code
// point of every character of two or three bytes as its lead's column
// takes it, sixteen columns a step, and its cells from the runs of one
// width or else the widths of the BMP (a character of four bytes looked
// up by itself); then what
// each column shows, as masks: its own byte, the mark or a blank, and the
// blanks behind the last byte of a character that shows itself in fewer
// cells than its bytes; then each column's byte and blanks packed four
// columns at a time. E3 81 82 (two cells): E3, 81, 82 and one blank.
MBPEEK_AVX2 unsigned char* put_own_utf8_line_avx2(unsigned char* out, const OwnRow& row,
                                                  unsigned char mark) {
  // Loaded from the line itself: a copy of it read at once would wait for
  // the copy's stores.
  const unsigned char* const line = row.bytes;
  const __m256i halves[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32))};
  const Utf8StepClasses& classes = utf8_classes();
  const uint64_t printable = bytes_in_mask(halves[0], classes.printable) |
                             bytes_in_mask(halves[1], classes.printable) << 32;
  const WholeLeads whole = whole_leads(row);
  const uint64_t multi = whole.two | whole.three | whole.four;
  if (multi == 0 && (printable & ~row.masked) == ~uint64_t{0})
    return put_groups_of_16_as_they_are(out, line);
  if (!are_utf8_characters_avx2(halves, line, whole)) return put_own_row_portable(out, row);

  // The cells of each character, at its lead: one (w1) or two (w2).
  uint64_t w1 = 0, w2 = 0;
  const uint64_t two_or_three = whole.two | whole.three;
  const __m128i sixteens[5] = {_mm256_castsi256_si128(halves[0]), _mm256_extracti128_si256(halves[0], 1),
                               _mm256_castsi256_si128(halves[1]), _mm256_extracti128_si256(halves[1], 1),
                               _mm_setzero_si128()};
  for (int c = 0; c < line_bytes; c += 32) {
    const auto leads = static_cast<uint32_t>(two_or_three >> c);
    if (leads == 0) continue;
    const CellsOf32 cells = cells_of_32_avx2(sixteens + c / 16, static_cast<uint32_t>(whole.three >> c), leads);
    w1 |= uint64_t{cells.one} << c;
    w2 |= uint64_t{cells.two} << c;
  }
  for (uint64_t four = whole.four; four; four &= four - 1) {
    const int k = __builtin_ctzll(four);
    const int cells = shown_cells(utf8_code_point(line + k, 4), 4);
    w1 |= uint64_t{cells == 1} << k;
    w2 |= uint64_t{cells == 2} << k;
  }
  // The columns of the characters that some of the leads open: each takes
  // its lead's column and the next, those of three and four bytes the one
  // after, those of four one more.
  const uint64_t longer = whole.three | whole.four;
  const auto columns_of = [&](uint64_t leads) {
    return leads | leads << 1 | (leads & longer) << 2 | (leads & whole.four) << 3;
  };
  // No byte is both a lead and a continuation, so the characters that
  // passed the test above never share a column: those of the characters
  // that do not show themselves are the rest of all of theirs.
  const uint64_t shown = w1 | w2, hidden = multi & ~shown;
  const uint64_t characters = columns_of(multi), shown_columns = columns_of(shown);
  const uint64_t own = shown_columns | (printable & ~row.masked & ~characters);
  const uint64_t blank = characters & ~shown_columns & ~hidden;
  // Blanks behind the last byte: the bytes less the cells.
  const uint64_t extra1 = (whole.two & w1) << 1 | (whole.three & w2) << 2 | (whole.four & w1) << 3;
  const uint64_t extra2 = (whole.three & w1) << 2 | (whole.four & shown) << 3;

  // Stored and loaded unaligned: a 32-bit Windows build need not align its
  // stack to a vector.
  unsigned char shows[line_bytes], extras[line_bytes];
  const __m256i mark_bytes = _mm256_set1_epi8(static_cast<char>(mark));
  for (int h = 0; h < 2; ++h) {
    __m256i c = _mm256_blendv_epi8(mark_bytes, halves[h], byte_flags_avx2(static_cast<uint32_t>(own >> 32 * h)));
    c = _mm256_blendv_epi8(c, _mm256_set1_epi8(' '), byte_flags_avx2(static_cast<uint32_t>(blank >> 32 * h)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shows + 32 * h), c);
    // The blanks behind each column, 0 to 2, only where some column has two.
    if (extra2 == 0) continue;
    const __m256i e = _mm256_or_si256(
        _mm256_and_si256(byte_flags_avx2(static_cast<uint32_t>(extra1 >> 32 * h)), _mm256_set1_epi8(1)),
        _mm256_and_si256(byte_flags_avx2(static_cast<uint32_t>(extra2 >> 32 * h)), _mm256_set1_epi8(2)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(extras + 32 * h), e);
  }
  const __m256i blanks = _mm256_set1_epi32(0x20202000);
  const __m256i place = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  static_assert(default_group_length == 16);
  for (int g = 0; g < line_bytes; g += 16) {
    if ((extra2 >> g & 0xFFFF) == 0) {
      // No column with more than one blank behind it, as in most text:
      // each column's byte beside a blank, the blanks that the mask does
      // not keep dropped, eight columns a lane.
      const auto one_blank = static_cast<unsigned>(extra1 >> g & 0xFFFF);
      const __m256i pairs = _mm256_or_si256(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shows + g))),
          _mm256_set1_epi16(' ' << 8));
      out = put_split_packed_avx2(out, pairs, pair_packings, one_blank & 0xFF, one_blank >> 8);
    } else {
      for (int b = g; b < g + 16; b += 8) {
        const __m256i words = _mm256_or_si256(lanes_of_avx2(shows + b), blanks);
        const __m256i index = _mm256_sllv_epi32(lanes_of_avx2(extras + b), place);
        const __m256i sums = _mm256_hadd_epi32(index, index);
        const __m256i total = _mm256_hadd_epi32(sums, sums);
        out = put_split_packed_avx2(out, words, column_packings,
                                    static_cast<unsigned>(_mm256_extract_epi32(total, 0)),
                                    static_cast<unsigned>(_mm256_extract_epi32(total, 4)));
      }
    }
    *out++ = group_separator[0];
  }
  return out;
}

MBPEEK_AVX2 unsigned char* put_own_row_avx2(unsigned char* out, const OwnRow& row) {
  unsigned char mark[4];
  const int mark_size = put_terminal_mark(mark, row.mark);
  if (!takes_fast_way(row, mark_size)) return put_own_row_portable(out, row);
  if (!row.ucs2) return put_own_utf8_line_avx2(out, row, mark[0]);
  if (!units_in_place(row)) return put_own_row_portable(out, row);
  return put_own_ucs2_line_avx2(out, row, mark[0]);
}
#endif

bool char_row_is_own(int32_t interpretation) {
  return own_row_reads_cells(interpretation) && terminal_is_utf8();
}

unsigned char* put_own_row(unsigned char* out, const OwnRow& row) {
  return vector_ops().put_own_row(out, row);
}
