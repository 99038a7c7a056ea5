// One line of the dump as a blank line and three rows: characters, offset
// and high digits, low digits. Each byte owns one column in all three.
//
// The rows go straight into the output buffer, a group at a time, with no
// per-byte branches, so that the compiler can do each group in a few
// vector steps.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/display.h"
#include "driver/settings.h"
#include "dump/output.h"
#include "dump/render.h"

namespace {

constexpr char indent[] = "         ";  // lines the rows up under the offset
constexpr size_t indent_size = sizeof indent - 1;

// A blank line, and three rows of at most 72 columns each behind their
// nine columns of indent or offset; a group is copied as a whole block of
// 64 columns, so the last one may spill that far past its end.
constexpr size_t most_output = 1 + 3 * (indent_size + 72 + 1) + 64;

int count_leading_split(const ByteCell* cells, int n) {
  int start = 0;
  while (start < n && cell_split(cells[start])) ++start;
  return start;
}

// "0123456789ABCDEF"[nibble], as byte arithmetic that vectorises.
inline unsigned char hex_digit(uint8_t nibble) {
  return static_cast<unsigned char>(nibble + '0' + (nibble > 9 ? 'A' - '0' - 10 : 0));
}

// The three rows of a line without separators, each computed over all 64
// columns whatever n is (a short line comes padded); only the first n
// columns are used. The spare
// half lets a group be copied as one fixed-size block.
struct Rows {
  unsigned char chars[128];
  unsigned char high[128];
  unsigned char low[128];
};

void compute_rows(const unsigned char* bytes, const unsigned char* display,
                  const unsigned char* cells, unsigned char mark, bool ascii, Rows* rows) {
  for (int i = 0; i < 64; ++i) {
    rows->high[i] = hex_digit(static_cast<uint8_t>(bytes[i] >> 4));
    rows->low[i] = hex_digit(static_cast<uint8_t>(bytes[i] & 0xF));
  }
  // ASCII shows only 0x20..0x7D as themselves; every other interpretation
  // shows everything from 0x20 up that belongs to no cut character.
  if (ascii) {
    for (int i = 0; i < 64; ++i) {
      const unsigned char d = display[i];
      rows->chars[i] = ((d >= 0x20) & (d <= 0x7D)) ? d : mark;
    }
  } else {
    for (int i = 0; i < 64; ++i) {
      const unsigned char d = display[i];
      const bool shown = (d >= 0x20) & ((cells[i] & cell_split_bit) == 0);
      rows->chars[i] = shown ? d : mark;
    }
  }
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
    *p++ = ' ';
  }
  std::memcpy(p, row + at, block);
  return p + (n - at);
}

char* put_row(char* p, const unsigned char* row, int n, int group) {
  // The default: four groups of a full line, unrolled by the compiler.
  if (group == 16 && n == 64) return put_row_in_blocks<16>(p, row, 64, 16);
  if (group <= 16) return put_row_in_blocks<16>(p, row, n, group);
  if (group <= 32) return put_row_in_blocks<32>(p, row, n, group);
  return put_row_in_blocks<64>(p, row, n, group);
}

char* put(char* p, const char* text, size_t size) {
  std::memcpy(p, text, size);
  return p + size;
}

char* put_offset(char* p, uint32_t offset) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(hex_digit((offset >> (28 - 4 * i)) & 0xF));
  return p + 8;
}

#if defined(__SSE2__)
// The default layout, a full line in four groups of 16, spelled out in
// vector steps: one step per group and row.
__m128i hex_digits_of(__m128i nibbles) {
  const __m128i above_nine = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                      _mm_and_si128(above_nine, _mm_set1_epi8('A' - '0' - 10)));
}

// Bytes d with low <= d <= high (unsigned) as all ones.
__m128i within(__m128i d, unsigned char low, unsigned char high) {
  const __m128i at_least = _mm_cmpeq_epi8(_mm_max_epu8(d, _mm_set1_epi8(static_cast<char>(low))), d);
  const __m128i at_most = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(high))), d);
  return _mm_and_si128(at_least, at_most);
}

void render_full_line_of_16s(const unsigned char* bytes, const unsigned char* display,
                             const unsigned char* cells, uint32_t offset, unsigned char mark,
                             bool ascii) {
  constexpr size_t width = 64 + 4;  // four groups, each with its blank
  constexpr size_t size = 3 * (indent_size + width + 1) + 1;
  char* const start = reinterpret_cast<char*>(out_space(size));
  char* chars = put(put(start, "\n", 1), indent, indent_size);
  char* high = put(put_offset(put(chars + width, "\n", 1), offset), " ", 1);
  char* low = put(put(high + width, "\n", 1), indent, indent_size);
  put(low + width, "\n", 1);
  const __m128i marks = _mm_set1_epi8(static_cast<char>(mark));
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i split = _mm_set1_epi8(static_cast<char>(cell_split_bit));
  for (int g = 0; g < 4; ++g) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * g));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(display + 16 * g));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 16 * g));
    // ASCII shows only 0x20..0x7D as themselves; every other
    // interpretation everything from 0x20 up that belongs to no cut character.
    const __m128i shown =
        ascii ? within(d, 0x20, 0x7D)
              : _mm_and_si128(within(d, 0x20, 0xFF),
                              _mm_cmpeq_epi8(_mm_and_si128(c, split), _mm_setzero_si128()));
    const __m128i row = _mm_or_si128(_mm_and_si128(shown, d), _mm_andnot_si128(shown, marks));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chars), row);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high),
                     hex_digits_of(_mm_and_si128(_mm_srli_epi16(b, 4), low_nibbles)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), hex_digits_of(_mm_and_si128(b, low_nibbles)));
    chars[16] = high[16] = low[16] = ' ';
    chars += 17;
    high += 17;
    low += 17;
  }
  out_commit(size);
}
#endif

}  // namespace

void render_line(const unsigned char* bytes, int n, const ByteCell* cells, uint32_t offset) {
  unsigned char display[128];
  convert_line_for_display(bytes, count_leading_split(cells, n), n, cells, display);
  const unsigned char mark = settings.nonprint_mark;
#if defined(__SSE2__)
  // A mark of 0 cuts the character row short, which the general way does.
  if (n == 64 && settings.group_length == 16 && mark != 0) {
    render_full_line_of_16s(bytes, display, reinterpret_cast<const unsigned char*>(cells), offset,
                            mark, settings.interpretation == ASCII);
    return;
  }
#endif
  // The rows are computed over all 64 columns, in whole vectors; a short
  // line is padded first, and nothing past n is shown.
  const unsigned char* data = bytes;
  const auto* cell_bytes = reinterpret_cast<const unsigned char*>(cells);
  unsigned char padded_data[64], padded_cells[64];
  if (n < 64) {
    std::memset(padded_data, 0, sizeof padded_data);
    std::memset(padded_cells, 0, sizeof padded_cells);
    std::memset(display + n, 0, static_cast<size_t>(64 - n));
    std::memcpy(padded_data, bytes, static_cast<size_t>(n));
    std::memcpy(padded_cells, cells, static_cast<size_t>(n));
    data = padded_data;
    cell_bytes = padded_cells;
  }

  Rows rows;
  compute_rows(data, display, cell_bytes, mark, settings.interpretation == ASCII, &rows);

  const int group = static_cast<int>(settings.group_length);
  char* const start = reinterpret_cast<char*>(out_space(most_output));
  char* p = start;
  *p++ = '\n';
  p = put(p, indent, indent_size);
  char* const row = p;
  p = put_row(p, rows.chars, n, group);
  // The character row is terminated text: a mark of 0 ends it there.
  if (mark == 0) {
    const void* end = std::memchr(row, 0, static_cast<size_t>(p - row));
    if (end) p = static_cast<char*>(const_cast<void*>(end));
  }
  *p++ = '\n';
  p = put_offset(p, offset);
  *p++ = ' ';
  p = put_row(p, rows.high, n, group);
  *p++ = '\n';
  p = put(p, indent, indent_size);
  p = put_row(p, rows.low, n, group);
  *p++ = '\n';
  out_commit(static_cast<size_t>(p - start));
}
