// One line of the dump as a blank line and three rows: characters, offset
// and high digits, low digits. Each byte owns one column in all three.
//
// The rows go straight into the output buffer, sixteen columns at a time,
// with no per-byte branches, so that the compiler does each step in a few
// vector instructions. reference_render_line in tests/support/reference.cc
// builds the rows a character at a time, as the tests expect them.
#include <cstring>

#include "convert/display.h"
#include "driver/settings.h"
#include "dump/output.h"
#include "dump/render.h"
#include "platform/platform.h"

namespace {

constexpr char indent[] = "         ";  // lines the rows up under the offset
constexpr size_t indent_size = sizeof indent - 1;

// A row has at most 72 columns: 64 bytes and a separator after each of at
// most 8 groups. A group is copied as a whole block of 64 columns, so the
// last one may spill that far past the row's end.
constexpr size_t most_columns = 72;
constexpr size_t block_spill = 64;

// A blank line, the character row as the platform puts it, and the two
// hexadecimal rows, each behind nine columns of indent or offset.
constexpr size_t most_output = 1 + (indent_size + most_char_row_bytes(most_columns) + 1) +
                               2 * (indent_size + most_columns + 1) + block_spill;

int count_leading_split(const ByteCell* cells, int n) {
  int start = 0;
  while (start < n && cell_split(cells[start])) ++start;
  return start;
}

// "0123456789ABCDEF"[nibble], as byte arithmetic that vectorises.
inline unsigned char hex_digit(uint8_t nibble) {
  return static_cast<unsigned char>(nibble + '0' + (nibble > 9 ? 'A' - '0' - 10 : 0));
}

// What one line shows, read by the step below sixteen columns at a time.
struct LineView {
  const unsigned char* bytes;
  const unsigned char* display;
  const unsigned char* cells;  // the line's ByteCells as bytes
  unsigned char mark;
  bool ascii;
};

// Sixteen columns of the three rows from column `at`: the one statement of
// the digits and of which display bytes show as themselves. ASCII shows
// only 0x20..0x7D; every other interpretation shows everything from 0x20
// up that belongs to no cut character.
inline void put_columns(const LineView& line, int at, unsigned char* chars, unsigned char* high,
                        unsigned char* low) {
  unsigned char c[16], h[16], l[16];
  for (int i = 0; i < 16; ++i) {
    const unsigned char b = line.bytes[at + i];
    const unsigned char d = line.display[at + i];
    const bool shown = line.ascii ? (d >= 0x20) & (d <= 0x7D)
                                  : (d >= 0x20) & ((line.cells[at + i] & cell_split_bit) == 0);
    c[i] = shown ? d : line.mark;
    h[i] = hex_digit(static_cast<uint8_t>(b >> 4));
    l[i] = hex_digit(static_cast<uint8_t>(b & 0xF));
  }
  std::memcpy(chars, c, 16);
  std::memcpy(high, h, 16);
  std::memcpy(low, l, 16);
}

// The three rows of a line without separators, over all 64 columns
// whatever n is (a short line comes padded); only the first n columns are
// used. The spare half lets a group be copied as one fixed-size block.
struct Rows {
  unsigned char chars[128];
  unsigned char high[128];
  unsigned char low[128];
};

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
  if (group <= 16) return put_row_in_blocks<16>(p, row, n, group);
  if (group <= 32) return put_row_in_blocks<32>(p, row, n, group);
  return put_row_in_blocks<64>(p, row, n, group);
}

char* put(char* p, const char* text, size_t size) {
  std::memcpy(p, text, size);
  return p + size;
}

// The blank line and the character row behind its indent. The row goes
// to the terminal through the platform, which may show it otherwise than
// as the code page 932 bytes it holds, each column still one cell.
char* put_char_line(char* p, const char* row, size_t size) {
  *p++ = '\n';
  p = put(p, indent, indent_size);
  auto* out = reinterpret_cast<unsigned char*>(p);
  p = reinterpret_cast<char*>(put_char_row(out, reinterpret_cast<const unsigned char*>(row), size,
                                           settings.nonprint_mark));
  *p++ = '\n';
  return p;
}

char* put_offset(char* p, uint32_t offset) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(hex_digit((offset >> (28 - 4 * i)) & 0xF));
  return p + 8;
}

// The default layout, a full line in four groups of 16: each step of
// columns is a group. The rows are made aside, since the character row
// that the platform puts may be longer than its columns.
void render_full_line_of_16s(const LineView& line, uint32_t offset) {
  constexpr size_t width = 64 + 4;  // four groups, each with its blank
  char chars[width], high[width], low[width];
  for (int g = 0; g < 4; ++g) {
    const int at = 17 * g;
    put_columns(line, 16 * g, reinterpret_cast<unsigned char*>(chars + at),
                reinterpret_cast<unsigned char*>(high + at),
                reinterpret_cast<unsigned char*>(low + at));
    chars[at + 16] = high[at + 16] = low[at + 16] = ' ';
  }
  auto* const start = reinterpret_cast<char*>(out_space(most_output));
  char* p = put(put_offset(put_char_line(start, chars, width), offset), " ", 1);
  p = put(put(p, high, width), "\n", 1);
  p = put(put(put(p, indent, indent_size), low, width), "\n", 1);
  out_commit(static_cast<size_t>(p - start));
}

// Any other line: the rows first, then each laid out in its groups.
void render_any_line(const LineView& line, int n, uint32_t offset) {
  Rows rows;
  for (int at = 0; at < 64; at += 16)
    put_columns(line, at, rows.chars + at, rows.high + at, rows.low + at);

  const int group = static_cast<int>(settings.group_length);
  char chars[most_columns + block_spill];
  size_t chars_size = static_cast<size_t>(put_row(chars, rows.chars, n, group) - chars);
  // The character row is terminated text: a mark of 0 ends it there.
  if (line.mark == 0) {
    const void* end = std::memchr(chars, 0, chars_size);
    if (end) chars_size = static_cast<size_t>(static_cast<const char*>(end) - chars);
  }
  char* const start = reinterpret_cast<char*>(out_space(most_output));
  char* p = put_char_line(start, chars, chars_size);
  p = put_offset(p, offset);
  *p++ = ' ';
  p = put_row(p, rows.high, n, group);
  *p++ = '\n';
  p = put(p, indent, indent_size);
  p = put_row(p, rows.low, n, group);
  *p++ = '\n';
  out_commit(static_cast<size_t>(p - start));
}

}  // namespace

void render_line(const unsigned char* bytes, int n, const ByteCell* cells, uint32_t offset) {
  unsigned char display[128];
  convert_line_for_display(bytes, count_leading_split(cells, n), n, cells, display);
  LineView line = {bytes, display, reinterpret_cast<const unsigned char*>(cells),
                   settings.nonprint_mark, settings.interpretation == ASCII};
  // A mark of 0 cuts the character row short, which only the general way does.
  if (n == 64 && settings.group_length == 16 && line.mark != 0) {
    render_full_line_of_16s(line, offset);
    return;
  }
  // The columns are computed 64 at a time, in whole steps; a short line is
  // padded first, and nothing past n is shown.
  unsigned char padded_bytes[64], padded_cells[64];
  if (n < 64) {
    std::memset(padded_bytes, 0, sizeof padded_bytes);
    std::memset(padded_cells, 0, sizeof padded_cells);
    std::memset(display + n, 0, static_cast<size_t>(64 - n));
    std::memcpy(padded_bytes, bytes, static_cast<size_t>(n));
    std::memcpy(padded_cells, cells, static_cast<size_t>(n));
    line.bytes = padded_bytes;
    line.cells = padded_cells;
  }
  render_any_line(line, n, offset);
}
