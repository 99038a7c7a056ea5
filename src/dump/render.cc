// One line of the dump as a blank line and three rows: characters, offset
// and high digits, low digits. Each byte owns one column in all three.
//
// The rows are built sixteen or thirty-two columns a step, in vectors of
// the level in force (common/vector_level.h), and go straight into the output
// buffer. reference_render_line in tests/support/reference.cc builds the
// rows a character at a time, as the tests expect them.
#include <bit>
#include <cstring>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/byte_flags.h"
#include "common/line_layout.h"
#include "common/settings.h"
#include "common/vector_ops.h"
#include "convert/display.h"
#include "convert/utf8_row.h"
#include "dump/output.h"
#include "dump/render.h"
#include "platform/platform.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

// What one line shows: 64 readable bytes and display bytes (a short line
// comes padded), and the columns that show the mark whatever their display
// byte: the cut characters, and in ASCII, where no cut is looked at, the
// leading columns that finish a character begun before the line. Where the
// character row shows the data's own characters (char_row_is_own), `own`
// has the line's positions, from which that row is made instead of from
// the display bytes.
struct LineView {
  const unsigned char* bytes;
  const unsigned char* display;
  uint64_t masked;
  unsigned char mark;
  bool ascii;
  const PositionMasks* own;
};

// The display bytes that show as themselves (shows_as_itself, in
// common/byte_classes.h), and in ASCII only up to 0x7D: the tilde shows
// the mark too. The vector code tests d - shown_from, without sign,
// against the span, and DEL where the span takes it in; the plain code
// looks each byte up.
constexpr unsigned char shown_span_of(bool ascii) {
  return static_cast<unsigned char>((ascii ? 0x7D : 0xFF) - shown_from);
}
constexpr bool span_leaves_out_delete(bool ascii) {
  return delete_byte - shown_from > shown_span_of(ascii);
}
constexpr bool shows_in(bool ascii, unsigned char d) {
  return shows_as_itself(d) && static_cast<unsigned char>(d - shown_from) <= shown_span_of(ascii);
}
constexpr auto shown_bytes = [] {
  struct Table {
    bool of[2][256];
  } table{};
  for (unsigned d = 0; d < 256; ++d)
    for (int ascii = 0; ascii < 2; ++ascii)
      table.of[ascii][d] = shows_in(ascii, static_cast<unsigned char>(d));
  return table;
}();
static_assert(span_leaves_out_delete(true) && !span_leaves_out_delete(false));

namespace {

// A group is copied as a whole block of up to a line's columns, so the
// last one may spill that far past the row's end.
constexpr size_t most_columns = most_row_columns;
constexpr size_t block_spill = line_bytes;

// A blank line, the character row as the terminal gets it, and the two
// hexadecimal rows, each behind the margin or the offset.
constexpr size_t most_output = 1 + (most_margin_width + most_char_row_bytes(most_columns) + 1) +
                               2 * (most_margin_width + most_columns + 1) + block_spill;

// A full line in groups of the default length goes at fixed places: its
// rows are made in steps of 16 columns, a group each, and under AVX2 in
// stores of 16 columns with one blank behind each and the margins and line
// ends stored with them. Any other layout takes the general way, and so
// does a line whose offset takes more than the fewest digits.
constexpr bool full_line_at_fixed_places = default_group_length == 16 && separator_width == 1 &&
                                           margin_width <= 14 && offset_digits == 8;

bool is_full_line_layout(int n, unsigned char mark) {
  // A mark of 0 cuts the character row short, which only the general way does.
  return full_line_at_fixed_places && n == line_bytes &&
         settings.group_length == static_cast<uint32_t>(default_group_length) && mark != 0;
}

// Whether count lines from offset on all take the fewest digits.
bool offsets_are_narrow(uint64_t offset, size_t count) {
  return offset <= narrow_offset_limit &&
         (count == 0 || (narrow_offset_limit - offset) / line_bytes >= count - 1);
}

// "0123456789ABCDEF"[nibble] as arithmetic: '0' + n, and 7 more from 10 on.
inline unsigned char hex_digit(unsigned nibble) {
  return static_cast<unsigned char>(nibble + '0' + (nibble > 9 ? 'A' - '0' - 10 : 0));
}

}  // namespace

// The three rows of a line's columns, made 16 columns at a time: the
// columns of step j go to j * step of each row, so that the caller may
// leave room for a separator after every step of 16. The plain statement:
// a column at a time.
void make_rows_portable(const LineView& line, unsigned char* chars, unsigned char* high,
                        unsigned char* low, int step) {
  // Read once: the rows written might be taken to overlap the view.
  const unsigned char *bytes = line.bytes, *display = line.display;
  const uint64_t masked = line.masked;
  const unsigned char mark = line.mark;
  const bool* shows = shown_bytes.of[line.ascii];
  for (int i = 0; i < line_bytes; ++i) {
    const int at = i / 16 * step + i % 16;
    const unsigned char b = bytes[i], d = display[i];
    const bool shown = shows[d] & !(masked >> i & 1);
    chars[at] = shown ? d : mark;
    high[at] = hex_digit(b >> 4);
    low[at] = hex_digit(b & 0xF);
  }
}

void put_offset_portable(char* p, uint32_t offset) {
  for (size_t i = 0; i < offset_digits; ++i)
    p[i] = static_cast<char>(hex_digit((offset >> (4 * (offset_digits - 1 - i))) & 0xF));
}

#if MBPEEK_X86
namespace {

// The digits of sixteen nibbles: '0' + n, and 7 more where n > 9. The
// nibbles 00 09 0A 0F give '0' '9' 'A' 'F' (0x30 0x39 0x41 0x46).
MBPEEK_SSE2 inline __m128i hex_digits_sse2(__m128i nibbles) {
  const __m128i letters =
      _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

}  // namespace

// Sixteen columns: the bytes 41 82 1F with display 41 82 1F and nothing
// masked give the characters 41 82 and the mark, the high digits '4' '8'
// '1' and the low digits '1' '2' 'F'. A display byte shows where d - 0x20
// is at most the span (the unsigned minimum with the span is itself) and
// it is not DEL.
namespace {

// The view is read once, before any store: the rows might be taken to
// overlap it. DEL is tested where the span takes it in.
template <bool test_delete>
MBPEEK_SSE2 inline void make_rows_of_sse2(const LineView& line, unsigned char* chars,
                                          unsigned char* high, unsigned char* low, int step) {
  const unsigned char *bytes = line.bytes, *display = line.display;
  const uint64_t masked_columns = line.masked;
  const __m128i nibble = _mm_set1_epi8(0x0F), space = _mm_set1_epi8(shown_from);
  const __m128i span = _mm_set1_epi8(static_cast<char>(shown_span_of(line.ascii)));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(line.mark));
  for (int j = 0; j < 4; ++j) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * j));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(display + 16 * j));
    const __m128i from = _mm_sub_epi8(d, space);
    __m128i shown = _mm_cmpeq_epi8(_mm_min_epu8(from, span), from);
    if constexpr (test_delete)
      shown = _mm_andnot_si128(_mm_cmpeq_epi8(d, _mm_set1_epi8(delete_byte)), shown);
    const auto masked = static_cast<unsigned>(masked_columns >> (16 * j) & 0xFFFF);
    if (masked) shown = _mm_andnot_si128(byte_flags_sse2(masked), shown);
    const __m128i c = _mm_or_si128(_mm_and_si128(shown, d), _mm_andnot_si128(shown, mark));
    const __m128i h = hex_digits_sse2(_mm_and_si128(_mm_srli_epi16(b, 4), nibble));
    const __m128i l = hex_digits_sse2(_mm_and_si128(b, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + step * j), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high + step * j), h);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low + step * j), l);
  }
}

}  // namespace

MBPEEK_SSE2 void make_rows_sse2(const LineView& line, unsigned char* chars, unsigned char* high,
                                unsigned char* low, int step) {
  if (span_leaves_out_delete(line.ascii))
    make_rows_of_sse2<false>(line, chars, high, low, step);
  else
    make_rows_of_sse2<true>(line, chars, high, low, step);
}

// The offset's bytes, most significant first, each as its high and its
// low nibble side by side: 0x0001ABC0 gives 00 00 00 01 0A 0B 0C 00, the
// digits "0001ABC0".
MBPEEK_SSE2 void put_offset_sse2(char* p, uint32_t offset) {
  const __m128i x = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(offset)));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
  const __m128i low = _mm_and_si128(x, nibble);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), hex_digits_sse2(_mm_unpacklo_epi8(high, low)));
}

namespace {

// The two halves of the 32 columns from 32 j as the steps 2 j and 2 j + 1.
MBPEEK_AVX2 inline void put_halves_avx2(unsigned char* row, int step, int j, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(row + step * 2 * j), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(row + step * (2 * j + 1)),
                   _mm256_extracti128_si256(v, 1));
}

// The three rows of 32 columns.
struct Rows32 {
  __m256i chars, high, low;
};

// Thirty-two columns from 32 j as in make_rows_sse2, the digits looked up
// in "0123456789ABCDEF" by a byte shuffle: the byte 0xA7 gives the
// nibbles 0A and 07, the digits 'A' and '7'.
// "0123456789ABCDEF" in each half, and the nibble mask: the offset's
// digits take the low halves of the same vectors, so that the compiler
// holds one of each across a batch.
MBPEEK_AVX2 inline __m256i hex_digit_table_avx2() {
  return _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                          'E', 'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                          'C', 'D', 'E', 'F');
}
MBPEEK_AVX2 inline __m256i nibble_mask_avx2() { return _mm256_set1_epi8(0x0F); }

MBPEEK_AVX2 inline Rows32 rows_of_32_avx2(const LineView& line, int j) {
  const __m256i digits = hex_digit_table_avx2();
  const __m256i nibble = nibble_mask_avx2(), space = _mm256_set1_epi8(shown_from);
  const __m256i span = _mm256_set1_epi8(static_cast<char>(shown_span_of(line.ascii)));
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(line.mark));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.bytes + 32 * j));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.display + 32 * j));
  __m256i shown;
  // A span up to 0xFF leaves d >= 0x20 alone, the unsigned maximum with
  // 0x20 being d itself: a step and a constant fewer, which keeps the
  // line's constants in registers.
  if (shown_span_of(line.ascii) == 0xFF - shown_from) {
    shown = _mm256_cmpeq_epi8(_mm256_max_epu8(d, space), d);
  } else {
    const __m256i from = _mm256_sub_epi8(d, space);
    shown = _mm256_cmpeq_epi8(_mm256_min_epu8(from, span), from);
  }
  // A span that ends before DEL leaves it out already.
  if (!span_leaves_out_delete(line.ascii))
    shown = _mm256_andnot_si256(_mm256_cmpeq_epi8(d, _mm256_set1_epi8(delete_byte)), shown);
  // The masked columns go in without a branch on them: in text, whether
  // 32 columns have a cut character among them follows no pattern. A line
  // of ASCII of a batch has none.
  const auto masked = static_cast<uint32_t>(line.masked >> (32 * j));
  if (!line.ascii || masked) shown = _mm256_andnot_si256(byte_flags_avx2(masked), shown);
  return {_mm256_blendv_epi8(mark, d, shown),
          _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble)),
          _mm256_shuffle_epi8(digits, _mm256_and_si256(b, nibble))};
}

}  // namespace

// Thirty-two columns a step; each half of a vector is a step of sixteen.
MBPEEK_AVX2 void make_rows_avx2(const LineView& line, unsigned char* chars, unsigned char* high,
                                unsigned char* low, int step) {
  for (int j = 0; j < 2; ++j) {
    const Rows32 rows = rows_of_32_avx2(line, j);
    put_halves_avx2(chars, step, j, rows.chars);
    put_halves_avx2(high, step, j, rows.high);
    put_halves_avx2(low, step, j, rows.low);
  }
}

#endif

namespace {

// The offset's digits at p, as many as it takes, the last eight by the
// level in force; answers their end.
char* put_offset(char* p, uint64_t offset) {
  for (size_t i = offset_digits_of(offset); i > offset_digits; --i)
    *p++ = static_cast<char>(hex_digit(static_cast<unsigned>(offset >> (4 * (i - 1))) & 0xF));
  vector_ops().put_offset(p, static_cast<uint32_t>(offset));
  return p + offset_digits;
}

// The three rows of a line without separators, over all 64 columns
// whatever n is; only the first n columns are used. The spare half lets a
// group be copied as one fixed-size block.
struct Rows {
  unsigned char chars[128];
  unsigned char high[128];
  unsigned char low[128];
};

char* put(char* p, const char* text, size_t size) {
  std::memcpy(p, text, size);
  return p + size;
}

// Separators follow every full group, also one that ends the line. Each
// group goes over as one block of a fixed size no smaller than the group;
// what spills past it is overwritten by what follows.
template <size_t block>
char* put_row_in_blocks(char* p, const unsigned char* row, int n, int group) {
  int at = 0;
  for (; at + group <= n; at += group) {
    std::memcpy(p, row + at, block);
    p += group;
    p = put(p, group_separator, separator_width);
  }
  std::memcpy(p, row + at, block);
  return p + (n - at);
}

char* put_row(char* p, const unsigned char* row, int n, int group) {
  if (group <= 16) return put_row_in_blocks<16>(p, row, n, group);
  if (group <= 32) return put_row_in_blocks<32>(p, row, n, group);
  return put_row_in_blocks<64>(p, row, n, group);
}

// The line's own row (convert/utf8_row.h) of its first n columns.
inline OwnRow own_row_of(const LineView& line, int n, int group) {
  return {line.bytes, n,    line.masked, *line.own, group, line.mark, settings.interpretation == UCS2,
          settings.ucs2_big_endian};
}

// The blank line and the character row behind its margin. The row goes
// to the terminal through the platform, which may show it otherwise than
// as the code page 932 bytes it holds, each column still one cell, or
// as the line's own characters.
char* put_char_line(char* p, const LineView& line, const char* row, size_t size, int n,
                    int group, size_t margin) {
  *p++ = '\n';
  p = put(p, margin_blanks, margin);
  auto* out = reinterpret_cast<unsigned char*>(p);
  p = reinterpret_cast<char*>(
      line.own ? put_own_row(out, own_row_of(line, n, group))
               : put_char_row(out, reinterpret_cast<const unsigned char*>(row), size, line.mark));
  *p++ = '\n';
  return p;
}

// The default layout, a full line in groups of 16: each step of columns
// is a group, with its separator behind it. Where the character row goes
// to the terminal as it is, the rows are made in their places in the
// output; otherwise aside, since the row the terminal gets may be longer.
constexpr size_t full_width = full_row_width;
constexpr size_t chars_at = chars_row_at, high_at = high_row_at, low_at = low_row_at;

void put_separators_after_groups(char* chars, char* high, char* low) {
  for (int g = 1; g <= full_line_groups; ++g) {
    const size_t at = g * group_stride - separator_width;
    std::memcpy(chars + at, group_separator, separator_width);
    std::memcpy(high + at, group_separator, separator_width);
    std::memcpy(low + at, group_separator, separator_width);
  }
}

#if MBPEEK_X86

// The offset's eight digits, carried from line to line rather than taken
// apart for each: digit i, the lowest first, in byte i over 0xF0, so that
// adding a line's length in the same form carries from digit to digit as
// a byte overflows, and the bytes that did are set back over 0xF0 after.
// 0x0001ABC0 gives F0 FC FB FA F1 F0 F0 F0; 64 more, 0x0001AC00, F0 F0 FC
// FA F1 F0 F0 F0.
constexpr uint64_t digits_over = 0xF0F0F0F0F0F0F0F0;
constexpr uint64_t offset_digit_bytes(uint32_t offset) {
  uint64_t x = offset;
  x = (x | x << 16) & 0x0000FFFF0000FFFF;
  x = (x | x << 8) & 0x00FF00FF00FF00FF;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0F;
  return x | digits_over;
}
static_assert(offset_digit_bytes(0x0001ABC0) == 0xF0F0F0F1FAFBFCF0);

inline uint64_t next_line_digit_bytes(uint64_t digits) {
  return (digits + (offset_digit_bytes(line_bytes) & ~digits_over)) | digits_over;
}

// The offset's digits behind a blank and a line break, and a blank behind
// them: 0x0001ABC0 gives " \n0001ABC0" and six blanks. Each digit's byte
// looked up in "0123456789ABCDEF", then the digits put in order, the most
// significant first; the bytes with an index of 0x80 or more take none
// (the shuffle gives 0 there) and are the blanks and the line break.
MBPEEK_AVX2 inline __m128i offset_tail_avx2(uint64_t digit_bytes) {
  const __m128i digits = _mm256_castsi256_si128(hex_digit_table_avx2());
  const __m128i picks =
      _mm_setr_epi8(-128, -128, 7, 6, 5, 4, 3, 2, 1, 0, -128, -128, -128, -128, -128, -128);
  const __m128i around = _mm_setr_epi8(' ', '\n', 0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', ' ', ' ', ' ', ' ');
  const __m128i nibbles = _mm_and_si128(_mm_set_epi64x(0, static_cast<long long>(digit_bytes)),
                                        _mm256_castsi256_si128(nibble_mask_avx2()));
  return _mm_or_si128(_mm_shuffle_epi8(_mm_shuffle_epi8(digits, nibbles), picks), around);
}

// A row's four groups at at, at + 17, at + 34 and at + 51 (group_stride), from its two
// vectors of 32 columns, each group as one store of 32 bytes: its columns,
// then in the store's high half what follows the group, the blank, and
// after the row's last group `end`, the line break and what begins the
// next row. The bytes past what follows are stored over by the next group.
MBPEEK_AVX2 inline void store_avx2(unsigned char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

MBPEEK_AVX2 inline void put_row_avx2(unsigned char* at, __m256i left, __m256i right, __m256i end) {
  const __m256i blank = _mm256_set1_epi8(' ');
  const auto store = store_avx2;
  // The low half of v with blank's high half, the high half of v with it.
  // The low halves go in by inserts, not blends: a blend would want the
  // blanks as a vector of another element type, which the compiler then
  // makes afresh every line.
  store(at, _mm256_inserti128_si256(blank, _mm256_castsi256_si128(left), 0));
  store(at + group_stride, _mm256_permute2x128_si256(left, blank, 0x31));
  store(at + 2 * group_stride, _mm256_inserti128_si256(blank, _mm256_castsi256_si128(right), 0));
  store(at + 3 * group_stride, _mm256_permute2x128_si256(right, end, 0x31));
}

// The rest of a full line behind its character row, whose last byte, the
// blank behind its last group, is at `at`: " \n", the offset and its
// blank, stored over that blank, then the high digits at 11 past it, which
// end with " \n" and the margin of the low digits, which end with " \n"
// and spill 14 bytes. Answers the end of the line.
MBPEEK_AVX2 inline unsigned char* put_hex_rows_avx2(unsigned char* at, const Rows32& left,
                                                    const Rows32& right, uint64_t digit_bytes) {
  const __m256i row_end = _mm256_setr_epi8(
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  //
      ' ', '\n', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ');
  constexpr size_t to_high = 1 + 1 + offset_digits + 1, to_low = full_width + 1 + margin_width;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), offset_tail_avx2(digit_bytes));
  put_row_avx2(at + to_high, left.high, right.high, row_end);
  put_row_avx2(at + to_high + to_low, left.low, right.low, row_end);
  return at + to_high + to_low + full_width + 1;
}

// The line break and margin that begin a line, their spare bytes stored
// over by the character row at 10.
MBPEEK_AVX2 inline void put_line_start_avx2(unsigned char* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_setr_epi8('\n', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' '));
}

// The whole full line in fourteen stores, in the order of the output. The
// characters' last group at 61 puts the group at 61..76 and its blank at
// 77; the rest of the line follows from there.
MBPEEK_AVX2 inline void put_full_line_of_16s_avx2(const LineView& line, uint64_t digit_bytes,
                                                  unsigned char* out) {
  const __m256i blank = _mm256_set1_epi8(' ');
  const Rows32 left = rows_of_32_avx2(line, 0), right = rows_of_32_avx2(line, 1);
  put_line_start_avx2(out);
  put_row_avx2(out + chars_at, left.chars, right.chars, blank);
  put_hex_rows_avx2(out + chars_at + full_width - 1, left, right, digit_bytes);
}

// The same where the platform shows the character row otherwise, as long
// as it may be: the columns go to it in the two vectors they are made in,
// and the rest follows behind what it wrote. Answers the end of the line.
MBPEEK_AVX2 unsigned char* put_full_line_of_16s_shown_avx2(const LineView& line,
                                                           uint64_t digit_bytes,
                                                           unsigned char* out) {
  const Rows32 left = rows_of_32_avx2(line, 0), right = rows_of_32_avx2(line, 1);
  put_line_start_avx2(out);
  unsigned char* const row_end =
      line.own ? put_own_row(out + chars_at, own_row_of(line, line_bytes, default_group_length))
               : put_char_groups_of_16_avx2(out + chars_at, left.chars, right.chars, line.mark);
  return put_hex_rows_avx2(row_end - 1, left, right, digit_bytes);
}

#endif

// The line view of a full line of a batch, as render_line_bits makes it
// for any interpretation but ASCII, which never comes in a batch; and that
// of a line of ASCII with nothing cut, whose display is its bytes.
inline LineView batch_line_view(const unsigned char* bytes, const unsigned char* shown,
                                uint64_t masked, const PositionMasks* own, unsigned char mark) {
  return {bytes, shown, masked, mark, false, own};
}

inline LineView ascii_line_view(const unsigned char* bytes, unsigned char mark) {
  return {bytes, bytes, 0, mark, true, nullptr};
}

// The plain and the SSE2 ways of a full line: the rows of the level made
// in their places, in steps of 16 columns, each step a group; or aside,
// where the terminal gets the character row otherwise.
template <auto make_rows_at, auto put_offset_at>
void put_full_line_with(const LineView& line, uint32_t offset) {
  auto* const start = reinterpret_cast<char*>(out_space(most_output));
  char *chars = start + chars_at, *high = start + high_at, *low = start + low_at;
  make_rows_at(line, reinterpret_cast<unsigned char*>(chars), reinterpret_cast<unsigned char*>(high),
               reinterpret_cast<unsigned char*>(low), group_stride);
  put_separators_after_groups(chars, high, low);
  start[0] = '\n';
  std::memcpy(start + 1, margin_blanks, margin_width);
  chars[full_width] = '\n';
  put_offset_at(chars + full_width + 1, offset);
  high[-1] = ' ';  // behind the offset
  high[full_width] = '\n';
  std::memcpy(low - margin_width, margin_blanks, margin_width);
  low[full_width] = '\n';
  out_commit(full_line_size);
}

template <auto make_rows_at, auto put_offset_at>
void put_full_line_shown_with(const LineView& line, uint32_t offset) {
  auto* const start = reinterpret_cast<char*>(out_space(most_output));
  char chars[full_width], high[full_width], low[full_width];
  make_rows_at(line, reinterpret_cast<unsigned char*>(chars), reinterpret_cast<unsigned char*>(high),
               reinterpret_cast<unsigned char*>(low), group_stride);
  put_separators_after_groups(chars, high, low);
  char* p =
      put_char_line(start, line, chars, full_width, line_bytes, default_group_length, margin_width);
  put_offset_at(p, offset);
  p += offset_digits;
  *p++ = ' ';
  p = put(put(p, high, full_width), "\n", 1);
  p = put(put(put(p, margin_blanks, margin_width), low, full_width), "\n", 1);
  out_commit(static_cast<size_t>(p - start));
}

// Lines of a batch, and lines of ASCII, one after the other, each as its
// level puts a full line.
template <auto put_line>
void put_batch_with(const unsigned char* bytes, const unsigned char* shown, const uint64_t* masked,
                    const PositionMasks* own, size_t count, uint32_t offset, unsigned char mark) {
  for (size_t k = 0; k < count; ++k, offset += line_bytes)
    put_line(batch_line_view(bytes + line_bytes * k, shown + line_bytes * k, masked[k],
                             own ? own + k : nullptr, mark),
             offset);
}

template <auto put_line>
void put_ascii_with(const unsigned char* bytes, size_t count, uint32_t offset, unsigned char mark) {
  for (size_t k = 0; k < count; ++k, bytes += line_bytes, offset += line_bytes)
    put_line(ascii_line_view(bytes, mark), offset);
}

// Any other line: the rows first, then each laid out in its groups, the
// margins as wide as the offset and its blank.
void render_any_line(const LineView& line, int n, uint64_t offset) {
  Rows rows;
  vector_ops().make_rows(line, rows.chars, rows.high, rows.low, 16);

  const int group = static_cast<int>(settings.group_length);
  char chars[most_columns + block_spill];
  size_t chars_size = static_cast<size_t>(put_row(chars, rows.chars, n, group) - chars);
  // The character row is terminated text: a mark of 0 ends it there.
  if (line.mark == 0) {
    const void* end = std::memchr(chars, 0, chars_size);
    if (end) chars_size = static_cast<size_t>(static_cast<const char*>(end) - chars);
  }
  const size_t margin = margin_width_of(offset_digits_of(offset));
  char* const start = reinterpret_cast<char*>(out_space(most_output));
  char* p = put_char_line(start, line, chars, chars_size, n, group, margin);
  p = put_offset(p, offset);
  *p++ = ' ';
  p = put_row(p, rows.high, n, group);
  *p++ = '\n';
  p = put(p, margin_blanks, margin);
  p = put_row(p, rows.low, n, group);
  *p++ = '\n';
  out_commit(static_cast<size_t>(p - start));
}

}  // namespace

// --- The versions of a full line (common/vector_ops.h) -------------------

void put_full_line_portable(const LineView& line, uint32_t offset) {
  put_full_line_with<make_rows_portable, put_offset_portable>(line, offset);
}

void put_full_line_shown_portable(const LineView& line, uint32_t offset) {
  put_full_line_shown_with<make_rows_portable, put_offset_portable>(line, offset);
}

void put_full_lines_portable(const unsigned char* bytes, const unsigned char* shown,
                             const uint64_t* masked, size_t count, uint32_t offset,
                             unsigned char mark) {
  put_batch_with<put_full_line_portable>(bytes, shown, masked, nullptr, count, offset, mark);
}

void put_full_lines_shown_portable(const unsigned char* bytes, const unsigned char* shown,
                                   const uint64_t* masked, const PositionMasks* own, size_t count,
                                   uint32_t offset, unsigned char mark) {
  put_batch_with<put_full_line_shown_portable>(bytes, shown, masked, own, count, offset, mark);
}

void put_ascii_lines_portable(const unsigned char* bytes, size_t count, uint32_t offset,
                              unsigned char mark) {
  put_ascii_with<put_full_line_portable>(bytes, count, offset, mark);
}

#if MBPEEK_X86

MBPEEK_SSE2 void put_full_line_sse2(const LineView& line, uint32_t offset) {
  put_full_line_with<make_rows_sse2, put_offset_sse2>(line, offset);
}

MBPEEK_SSE2 void put_full_line_shown_sse2(const LineView& line, uint32_t offset) {
  put_full_line_shown_with<make_rows_sse2, put_offset_sse2>(line, offset);
}

MBPEEK_SSE2 void put_full_lines_sse2(const unsigned char* bytes, const unsigned char* shown,
                                     const uint64_t* masked, size_t count, uint32_t offset,
                                     unsigned char mark) {
  put_batch_with<put_full_line_sse2>(bytes, shown, masked, nullptr, count, offset, mark);
}

MBPEEK_SSE2 void put_full_lines_shown_sse2(const unsigned char* bytes, const unsigned char* shown,
                                           const uint64_t* masked, const PositionMasks* own,
                                           size_t count, uint32_t offset, unsigned char mark) {
  put_batch_with<put_full_line_shown_sse2>(bytes, shown, masked, own, count, offset, mark);
}

MBPEEK_SSE2 void put_ascii_lines_sse2(const unsigned char* bytes, size_t count, uint32_t offset,
                                      unsigned char mark) {
  put_ascii_with<put_full_line_sse2>(bytes, count, offset, mark);
}

// The whole line in fourteen stores, in the room that one line may take.
MBPEEK_AVX2 void put_full_line_avx2(const LineView& line, uint32_t offset) {
  auto* const out = out_space(most_output);
  put_full_line_of_16s_avx2(line, offset_digit_bytes(offset), out);
  out_commit(full_line_size);
}

MBPEEK_AVX2 void put_full_line_shown_avx2(const LineView& line, uint32_t offset) {
  auto* const out = out_space(most_output);
  out_commit(static_cast<size_t>(
      put_full_line_of_16s_shown_avx2(line, offset_digit_bytes(offset), out) - out));
}

// Full lines one after the other, line k with its display at 64 k of
// shown and its masked columns in masked[k], into room asked for once for
// all of them. The masked columns show the mark, the others their
// display: SJIS 82 A0 at 15 and 16, cut by the end of the first group,
// shows the mark in both columns.
MBPEEK_AVX2 void put_full_lines_avx2(const unsigned char* bytes, const unsigned char* shown,
                                     const uint64_t* masked, size_t count, uint32_t offset,
                                     unsigned char mark) {
  unsigned char* out = out_space(count * full_line_size + block_spill);
  uint64_t digits = offset_digit_bytes(offset);
  for (size_t k = 0; k < count; ++k, digits = next_line_digit_bytes(digits), out += full_line_size)
    put_full_line_of_16s_avx2(
        batch_line_view(bytes + line_bytes * k, shown + line_bytes * k, masked[k], nullptr, mark),
        digits, out);
  out_commit(count * full_line_size);
}

// The same where the terminal gets the character row otherwise: each line
// takes the room it needs.
MBPEEK_AVX2 void put_full_lines_shown_avx2(const unsigned char* bytes, const unsigned char* shown,
                                           const uint64_t* masked, const PositionMasks* own,
                                           size_t count, uint32_t offset, unsigned char mark) {
  uint64_t digits = offset_digit_bytes(offset);
  for (size_t k = 0; k < count; ++k, digits = next_line_digit_bytes(digits)) {
    unsigned char* const out = out_space(most_output);
    const LineView line = batch_line_view(bytes + line_bytes * k, shown + line_bytes * k,
                                          masked[k], own ? own + k : nullptr, mark);
    out_commit(static_cast<size_t>(put_full_line_of_16s_shown_avx2(line, digits, out) - out));
  }
}

// Lines of ASCII one after the other, as many as the output takes at once
// at a time: the line's constants are made once for all of them.
MBPEEK_AVX2 void put_ascii_lines_avx2(const unsigned char* bytes, size_t count, uint32_t offset,
                                      unsigned char mark) {
  constexpr size_t lines_at_once = 256;
  uint64_t digits = offset_digit_bytes(offset);
  while (count > 0) {
    const size_t lines = count < lines_at_once ? count : lines_at_once;
    unsigned char* out = out_space(lines * full_line_size + block_spill);
    for (size_t i = 0; i < lines; ++i, bytes += line_bytes, digits = next_line_digit_bytes(digits),
                                       out += full_line_size)
      put_full_line_of_16s_avx2(ascii_line_view(bytes, mark), digits, out);
    out_commit(lines * full_line_size);
    count -= lines;
  }
}

#endif

// --- The renderer --------------------------------------------------------

void render_line_bits(const unsigned char* bytes, int n, uint64_t masked,
                      const PositionMasks& cells, uint64_t offset) {
  const int32_t interpretation = settings.interpretation;
  const bool ascii = interpretation == ASCII;
  const int start = std::countr_one(masked & low_bits(n));
  unsigned char padded_bytes[line_bytes];
  if (n < line_bytes) {
    std::memset(padded_bytes, 0, sizeof padded_bytes);
    std::memcpy(padded_bytes, bytes, static_cast<size_t>(n));
    bytes = padded_bytes;
  }
  // Where the display bytes are the data bytes, the masked columns alone
  // show the leading ones as the mark; the row of the data's own
  // characters reads none.
  const bool own = char_row_is_own(interpretation);
  unsigned char display[128];
  const unsigned char* shown = bytes;
  if (!display_is_data(interpretation) && !own) {
    convert_line_bits(bytes, start, n, cells, display);
    if (n < line_bytes) std::memset(display + n, 0, static_cast<size_t>(line_bytes - n));
    shown = display;
  }
  const LineView line = {bytes, shown,           ascii ? low_bits(start) : masked,
                         settings.nonprint_mark, ascii, own ? &cells : nullptr};
  if (!is_full_line_layout(n, line.mark) || !offsets_are_narrow(offset, 1))
    return render_any_line(line, n, offset);
  const auto narrow = static_cast<uint32_t>(offset);
  if (char_row_as_is()) return vector_ops().put_full_line(line, narrow);
  vector_ops().put_full_line_shown(line, narrow);
}

void render_full_lines(const unsigned char* bytes, const uint64_t* masked,
                       const PositionMasks* cells, size_t count, uint64_t offset) {
  const unsigned char mark = settings.nonprint_mark;
  if (!is_full_line_layout(line_bytes, mark) || count > most_full_lines ||
      !offsets_are_narrow(offset, count)) {
    for (size_t k = 0; k < count; ++k, bytes += line_bytes, offset += line_bytes)
      render_line_bits(bytes, line_bytes, masked[k], cells[k], offset);
    return;
  }
  // The displays of all lines first, then the rows of all of them: the
  // renderer's loop calls nothing.
  const bool own = char_row_is_own(settings.interpretation);
  unsigned char display[most_full_lines * line_bytes];
  const unsigned char* shown = bytes;
  if (!display_is_data(settings.interpretation) && !own) {
    convert_full_lines(bytes, masked, cells, count, display);
    shown = display;
  }
  const auto narrow = static_cast<uint32_t>(offset);
  if (char_row_as_is())
    return vector_ops().put_full_lines(bytes, shown, masked, count, narrow, mark);
  vector_ops().put_full_lines_shown(bytes, shown, masked, own ? cells : nullptr, count, narrow,
                                    mark);
}

void render_ascii_lines(const unsigned char* bytes, size_t count, uint64_t offset) {
  const unsigned char mark = settings.nonprint_mark;
  if (is_full_line_layout(line_bytes, mark) && ascii_row_as_is(mark) &&
      offsets_are_narrow(offset, count))
    return vector_ops().put_ascii_lines(bytes, count, static_cast<uint32_t>(offset), mark);
  for (size_t i = 0; i < count; ++i, bytes += line_bytes, offset += line_bytes)
    render_line_bits(bytes, line_bytes, 0, {0, 0, 0}, offset);
}
