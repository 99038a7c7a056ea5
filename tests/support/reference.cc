#include "convert/codepage.h"
#include "support/reference.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/byte_classes.h"
#include "common/line_layout.h"
#include "common/settings.h"
#include "convert/kanji.h"
#include "convert/unicode.h"
#include "dump/output.h"
#include "dump/tracker.h"
#include "platform/platform.h"

namespace {

// Writes the display bytes of one character at column k: its form, then
// blanks up to its length, inside the line only.
void put_character(unsigned char* out, int k, int n, int length, const unsigned char* form,
                   int form_size) {
  for (int i = 0; i < length && k + i < n; ++i) out[k + i] = i < form_size ? form[i] : 0x20;
}

// JIS: walking from start, a byte whose cell is not SINGLE shows with the
// byte after it (0 past the line) as their Shift_JIS form; any other as
// itself.
void convert_jis(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                 unsigned char* out) {
  for (int k = start; k < n;) {
    if (cell_position(cells[k]) == SINGLE) {
      out[k] = bytes[k];
      k += 1;
      continue;
    }
    const uint16_t pair = jis_to_sjis(bytes[k], k + 1 < n ? bytes[k + 1] : 0);
    const unsigned char form[2] = {static_cast<unsigned char>(pair >> 8),
                                   static_cast<unsigned char>(pair & 0xFF)};
    put_character(out, k, n, 2, form, 2);
    k += 2;
  }
}

// The length of the whole character that begins at k in the cells: a
// LEAD, then MIDDLEs and a LAST, at most `longest` bytes in all; 0 where
// none begins there.
int whole_length(const ByteCell* cells, int k, int n, int longest) {
  if (cell_position(cells[k]) != LEAD) return 0;
  for (int i = k + 1; i < n && i - k < longest; ++i) {
    if (cell_position(cells[i]) == LAST) return i - k + 1;
    if (cell_position(cells[i]) != MIDDLE) return 0;
  }
  return 0;
}

// EUC, walking the cells from start: a whole character of 8E and one more
// byte shows that byte and a blank; one of three bytes has no Shift_JIS
// form and shows 0 and two blanks; any other pair its Shift_JIS form. Any
// other byte shows as itself.
void convert_euc(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                 unsigned char* out) {
  for (int k = start; k < n;) {
    const int length = whole_length(cells, k, n, 3);
    if (length == 0) {
      out[k] = bytes[k];
      k += 1;
    } else if (length == 3) {
      const unsigned char none = 0;
      put_character(out, k, n, 3, &none, 1);
      k += 3;
    } else if (bytes[k] == 0x8E) {
      put_character(out, k, n, 2, &bytes[k + 1], 1);
      k += 2;
    } else {
      const uint16_t pair = euc_to_sjis(bytes[k], bytes[k + 1]);
      const unsigned char form[2] = {static_cast<unsigned char>(pair >> 8),
                                     static_cast<unsigned char>(pair & 0xFF)};
      put_character(out, k, n, 2, form, 2);
      k += 2;
    }
  }
}

// UTF-8, walking the cells from start: a whole character of two or three
// bytes is decoded to its unit, from its lead and one byte after it up to
// DF, two from E0 (0 past the line), which shows as its form in the code
// page and blanks
// up to the character's length, or as 0 and blanks where it has no form;
// one of four bytes, past the units of UCS-2, as 0 and three blanks. Any
// other byte shows as itself.
void convert_utf8(const unsigned char* bytes, int start, int n, const ByteCell* cells,
                  unsigned char* out) {
  unsigned char scratch[16] = {};
  const bool usable = max_char_bytes() <= static_cast<int>(sizeof scratch);
  const unsigned char none = 0;
  for (int k = start; k < n;) {
    const int length = whole_length(cells, k, n, 4);
    if (length == 0) {
      out[k] = bytes[k];
      k += 1;
      continue;
    }
    if (length == 4) {
      put_character(out, k, n, 4, &none, 1);
      k += 4;
      continue;
    }
    const unsigned third = k + 2 < n ? bytes[k + 2] : 0;
    const unsigned unit = bytes[k] <= 0xDF
                              ? (bytes[k] & 0x1Fu) << 6 | (bytes[k + 1] & 0x3Fu)
                              : (bytes[k] & 0x0Fu) << 12 | (bytes[k + 1] & 0x3Fu) << 6 |
                                    (third & 0x3Fu);
    const int result = usable ? unit_to_mbcs(scratch, static_cast<uint16_t>(unit)) : -1;
    if (result == 1 || result == 2)
      put_character(out, k, n, length, scratch, result);
    else
      put_character(out, k, n, length, &none, 1);
    k += length;
  }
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

// At least eight digits, as many more as the offset takes.
std::string hex_label(uint64_t offset) {
  char label[24];
  std::snprintf(label, sizeof label, "%08llX", static_cast<unsigned long long>(offset));
  return label;
}

}  // namespace

void reference_convert_line(const unsigned char* bytes, int start, int n,
                            const ByteCell* cells, unsigned char* out) {
  for (int k = 0; k < start && k < n; ++k) out[k] = settings.nonprint_mark;
  if (start >= n) return;
  switch (settings.interpretation) {
    case JIS: convert_jis(bytes, start, n, cells, out); return;
    case EUC: convert_euc(bytes, start, n, cells, out); return;
    case UTF8: convert_utf8(bytes, start, n, cells, out); return;
    case UCS2: convert_ucs2(bytes, start, n, out); return;
    default: std::memcpy(out + start, bytes + start, static_cast<size_t>(n - start)); return;
  }
}

// Whether a byte that stands by itself is no character: a Shift_JIS lead
// byte, or in EUC and UTF-8 any byte from 0x80.
bool is_no_character(const unsigned char byte) {
  switch (settings.interpretation) {
    case SJIS: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case EUC:
    case UTF8: return byte >= 0x80;
    default: return false;
  }
}

void reference_render_line(const unsigned char* bytes, int n, const ByteCell* cells,
                           uint64_t offset) {
  // The columns that show the mark whatever their display byte: those of
  // cut characters and those of no character. The conversion begins
  // behind the first of them.
  const auto masked = [&](int i) {
    return cell_split(cells[i]) || cell_none(cells[i]) ||
           (cell_position(cells[i]) == SINGLE && is_no_character(bytes[i]));
  };
  int start = 0;
  while (start < n && masked(start)) ++start;
  unsigned char display[128];
  reference_convert_line(bytes, start, n, cells, display);
  std::string chars, high, low;
  uint32_t group_count = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char d = display[i];
    // DEL shows as nothing on a terminal, so it never shows as itself.
    const bool printable = settings.interpretation == ASCII
                               ? (d >= 0x20 && d <= 0x7D)
                               : (!masked(i) && d >= 0x20 && d != 0x7F);
    chars += static_cast<char>(printable ? d : settings.nonprint_mark);
    high += "0123456789ABCDEF"[bytes[i] >> 4];
    low += "0123456789ABCDEF"[bytes[i] & 0xF];
    if (++group_count == settings.group_length) {
      chars += group_separator;
      high += group_separator;
      low += group_separator;
      group_count = 0;
    }
  }
  // Three printf-style calls; the character row is terminated text, so a
  // mark of 0 ends it there. The other rows begin with as many blanks as
  // the offset and its blank take.
  const std::string label = hex_label(offset);
  const std::string margin(label.size() + 1, ' ');
  out_text(("\n" + margin).c_str());
  out_text(chars.c_str());
  out_text(("\n" + label + " ").c_str());
  out_text(high.c_str());
  out_text(("\n" + margin).c_str());
  out_text(low.c_str());
  out_text("\n");
}

void reference_dump_bytes(const unsigned char* bytes, size_t size) {
  unsigned char line[64], previous[64];
  ByteCell cells[64] = {};
  int fill = 0;
  const int32_t interpretation = settings.interpretation;
  const bool framed = interpretation == SJIS || interpretation == EUC || interpretation == UTF8;
  bool have_previous = false;
  // A character that the dump before left open is cut where this one begins.
  bool split_carry = framed && char_tracker.pending > 0;
  uint64_t line_offset = static_cast<uint64_t>(settings.start_offset);
  // The default count, 0xFFFFFFFF, is no limit.
  uint64_t remaining = settings.byte_count == 0xFFFFFFFF ? UINT64_MAX : settings.byte_count;
  uint64_t repeat_count = 0;
  uint32_t group_count = 0;
  CharPosition position = SINGLE;
  const auto print_repeats = [&] {
    if (repeat_count == 0) return;
    out_text(("\n    ===== Next " + std::to_string(repeat_count) +
              " lines were same as above line =====    \n").c_str());
    repeat_count = 0;
  };
  // A boundary just after the latest byte cuts a character still open
  // there: its pending bytes so far in the line are marked, the rest
  // through the carry.
  const auto mark_cut = [&](int pending) {
    if (position != LEAD && position != MIDDLE) return;
    split_carry = true;
    for (int i = 0; i < pending && i < fill; ++i) cells[fill - 1 - i].bits |= cell_split_bit;
  };
  for (size_t at = 0; at < size && remaining > 0; ++at, --remaining) {
    int dropped = 0;
    const int pending = track_char_byte(bytes[at], &position, interpretation, &dropped);
    // A character that this byte ended unfinished is none: its bytes in
    // the line, from its lead (or the line's start) on, are SINGLE and no
    // longer cut, and the carry ends. A JIS pair's lead is followed by
    // the escape's bytes, which were never its own.
    if (dropped > 0) {
      int lead = fill - 1;
      while (lead >= 0 && cell_position(cells[lead]) != LEAD) --lead;
      for (int i = lead < 0 ? 0 : lead; i < fill; ++i) {
        const bool own = cell_position(cells[i]) != SINGLE;
        cells[i] = {static_cast<uint8_t>(own ? cell_none_bit : 0)};
      }
      split_carry = false;
    }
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
    // The end of the dump ends its last line too.
    if (framed) mark_cut(char_tracker.pending);
    reference_render_line(line, fill, cells, line_offset);
  }
  print_repeats();
}
