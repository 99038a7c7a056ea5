// One line of the dump as a blank line and three rows: characters, offset
// and high digits, low digits. Each byte owns one column in all three.
#include <cstring>

#include "convert/convert.h"
#include "driver/driver.h"
#include "dump/dump.h"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr char indent[] = "         ";  // lines the rows up under the offset
constexpr size_t indent_size = sizeof indent - 1;

// ASCII shows only 0x20..0x7D as themselves; every other interpretation
// shows everything from 0x20 up that belongs to no cut character.
bool is_printable(unsigned char d, bool split, int32_t interpretation) {
  if (interpretation == ASCII) return d >= 0x20 && d <= 0x7D;
  return !split && d >= 0x20;
}

int count_leading_split(const ByteCell* cells, int n) {
  int start = 0;
  while (start < n && cells[start].split) ++start;
  return start;
}

char* put(char* out, const char* text, size_t size) {
  std::memcpy(out, text, size);
  return out + size;
}

}  // namespace

void render_line(const unsigned char* bytes, int n, const ByteCell* cells, uint32_t offset) {
  unsigned char display[128];
  convert_line_for_display(bytes, count_leading_split(cells, n), n, cells, display);

  // Separators follow every full group, also one that ends the line.
  char chars[128], high[128], low[128];
  size_t width = 0;
  const uint32_t group_length = settings.group_length;
  const int32_t interpretation = settings.interpretation;
  const unsigned char mark = settings.nonprint_mark;
  uint32_t group_count = 0;
  for (int i = 0; i < n; ++i) {
    unsigned char d = display[i];
    chars[width] = static_cast<char>(is_printable(d, cells[i].split, interpretation) ? d : mark);
    high[width] = hex_digits[bytes[i] >> 4];
    low[width] = hex_digits[bytes[i] & 0xF];
    ++width;
    if (++group_count == group_length) {
      chars[width] = high[width] = low[width] = ' ';
      ++width;
      group_count = 0;
    }
  }
  // The character row is terminated text: a mark of 0 ends it there.
  size_t char_width = width;
  if (mark == 0) {
    const void* end = std::memchr(chars, 0, width);
    if (end) char_width = static_cast<size_t>(static_cast<const char*>(end) - chars);
  }

  char label[9];
  for (int i = 0; i < 8; ++i) label[i] = hex_digits[(offset >> (28 - 4 * i)) & 0xF];
  label[8] = ' ';

  char* start = reinterpret_cast<char*>(out_space(3 * (indent_size + 2) + 3 * 72 + 1));
  char* out = start;
  *out++ = '\n';
  out = put(out, indent, indent_size);
  out = put(out, chars, char_width);
  *out++ = '\n';
  out = put(out, label, sizeof label);
  out = put(out, high, width);
  *out++ = '\n';
  out = put(out, indent, indent_size);
  out = put(out, low, width);
  *out++ = '\n';
  out_commit(static_cast<size_t>(out - start));
}
