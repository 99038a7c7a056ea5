#include "support/reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/kanji.h"
#include "convert/unicode.h"
#include "driver/settings.h"
#include "dump/output.h"
#include "dump/tracker.h"
#include "platform/platform.h"

namespace {

// Walking from start, a byte that opens a pair shows with the byte after
// it (0 past the line) as their Shift_JIS form; any other as itself.
void convert_pairs(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                   unsigned char* out) {
  const bool jis = settings.interpretation == JIS;
  for (int k = start; k < n;) {
    const bool opens = jis ? cell_position(cells[k]) != SINGLE : bytes[k] >= 0x80;
    if (!opens) {
      out[k] = bytes[k];
      k += 1;
      continue;
    }
    const unsigned second = k + 1 < n ? bytes[k + 1] : 0;
    const uint16_t pair = jis ? jis_to_sjis(bytes[k], second) : euc_to_sjis(bytes[k], second);
    out[k] = static_cast<unsigned char>(pair >> 8);
    if (k + 1 < n) out[k + 1] = static_cast<unsigned char>(pair & 0xFF);
    k += 2;
  }
}

// The laid-out text through the heap-allocating conversion: every
// sequence copied as its lead byte's length says (0 past the line), a
// space after each of three bytes; the text ends at its first zero byte.
void convert_utf8(const unsigned char* bytes, int start, int n, unsigned char* out) {
  std::string laid_out;
  for (int k = start; k < n;) {
    const int taken = static_cast<int>(utf8_sequence_length(bytes[k]));
    for (int i = 0; i < taken; ++i) laid_out += static_cast<char>(k + i < n ? bytes[k + i] : 0);
    if (taken == 3) laid_out += ' ';
    k += taken;
  }
  size_t length = 0;
  unsigned char* text = utf8_to_mbcs(reinterpret_cast<const unsigned char*>(laid_out.c_str()), &length);
  if (!text) std::abort();  // the references are never run out of memory
  for (int i = start; i < n; ++i)
    out[i] = static_cast<size_t>(i - start) < length ? text[i - start] : 0;
  std::free(text);
}

// The code units at even offsets, low byte first unless the file's mark
// said high byte first, each through the code page service into its two
// columns.
void convert_ucs2(const unsigned char* bytes, int start, int n, unsigned char* out) {
  const unsigned char mark = settings.nonprint_mark;
  const int high = settings.ucs2_big_endian ? 0 : 1;
  unsigned char scratch[16] = {};
  const bool usable = max_char_bytes() <= static_cast<int>(sizeof scratch);
  for (int i = 0; 2 * i + 1 < n; ++i) {
    const int column = 2 * i;
    const auto unit = static_cast<uint16_t>(bytes[column + high] << 8 | bytes[column + 1 - high]);
    const bool masked = column < start || (column == 0 && is_byte_order_mark(unit));
    if (masked) {
      out[column] = out[column + 1] = mark;
      continue;
    }
    const int result = usable ? unit_to_mbcs(scratch, unit) : -1;
    if (result == 2) {
      out[column] = scratch[0];
      out[column + 1] = scratch[1];
    } else {
      out[column] = result == 1 && scratch[0] >= 0x20 ? scratch[0] : mark;
      out[column + 1] = 0x20;
    }
  }
  // The odd last byte belongs to no unit.
  if (n % 2 == 1 && n - 1 >= start) out[n - 1] = 0;
}

std::string hex_label(uint32_t offset) {
  char label[16];
  std::snprintf(label, sizeof label, "%08lX", static_cast<unsigned long>(offset));
  return label;
}

}  // namespace

void reference_convert_line(const unsigned char* bytes, int start, int n,
                            const ByteCell* cells, unsigned char* out) {
  for (int k = 0; k < start && k < n; ++k) out[k] = settings.nonprint_mark;
  if (start >= n) return;
  switch (settings.interpretation) {
    case JIS:
    case EUC: convert_pairs(bytes, start, n, cells, out); return;
    case UTF8: convert_utf8(bytes, start, n, out); return;
    case UCS2: convert_ucs2(bytes, start, n, out); return;
    default: std::memcpy(out + start, bytes + start, static_cast<size_t>(n - start)); return;
  }
}

void reference_render_line(const unsigned char* bytes, int n, const ByteCell* cells,
                           uint32_t offset) {
  int start = 0;
  while (start < n && cell_split(cells[start])) ++start;
  unsigned char display[128];
  reference_convert_line(bytes, start, n, cells, display);
  std::string chars, high, low;
  uint32_t group_count = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char d = display[i];
    const bool printable = settings.interpretation == ASCII ? (d >= 0x20 && d <= 0x7D)
                                                            : (!cell_split(cells[i]) && d >= 0x20);
    chars += static_cast<char>(printable ? d : settings.nonprint_mark);
    high += "0123456789ABCDEF"[bytes[i] >> 4];
    low += "0123456789ABCDEF"[bytes[i] & 0xF];
    if (++group_count == settings.group_length) {
      chars += ' ';
      high += ' ';
      low += ' ';
      group_count = 0;
    }
  }
  // Three printf-style calls; the character row is terminated text, so a
  // mark of 0 ends it there.
  out_text("\n         ");
  out_text(chars.c_str());
  out_text(("\n" + hex_label(offset) + " ").c_str());
  out_text(high.c_str());
  out_text("\n         ");
  out_text(low.c_str());
  out_text("\n");
}

void reference_dump_bytes(const unsigned char* bytes, size_t size) {
  unsigned char line[64], previous[64];
  ByteCell cells[64] = {};
  int fill = 0;
  bool have_previous = false, split_carry = false;
  uint32_t line_offset = static_cast<uint32_t>(settings.start_offset);
  uint32_t remaining = settings.byte_count, group_count = 0, repeat_count = 0;
  CharPosition position = SINGLE;
  const auto print_repeats = [&] {
    if (repeat_count == 0) return;
    out_text(("\n    ===== Next " + std::to_string(repeat_count) +
              " lines were same as above line =====    \n").c_str());
    repeat_count = 0;
  };
  // A boundary just after the latest byte cuts a character still open
  // there: its pending bytes so far are marked, the rest through the carry.
  const auto mark_cut = [&](int pending) {
    if (position != LEAD && position != MIDDLE) return;
    split_carry = true;
    for (int i = 0; i < pending; ++i) cells[fill - 1 - i].bits |= cell_split_bit;
  };
  for (size_t at = 0; at < size && remaining > 0; ++at, --remaining) {
    const int pending = track_char_byte(bytes[at], &position, settings.interpretation);
    line[fill] = bytes[at];
    cells[fill] = make_cell(position, split_carry);
    ++fill;
    ++group_count;
    if (split_carry && position == LAST) split_carry = false;
    if (group_count == settings.group_length) {
      mark_cut(pending);
      group_count = 0;
    }
    if (fill < 64) continue;
    mark_cut(pending);
    if (!settings.verbose && have_previous && std::memcmp(line, previous, 64) == 0) {
      ++repeat_count;
    } else {
      print_repeats();
      std::memcpy(previous, line, 64);
      have_previous = true;
      reference_render_line(line, 64, cells, line_offset);
    }
    std::memset(cells, 0, sizeof cells);
    fill = 0;
    group_count = 0;
    line_offset += 64;
  }
  if (fill > 0) {
    print_repeats();
    reference_render_line(line, fill, cells, line_offset);
  }
  print_repeats();
}
