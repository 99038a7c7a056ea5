// The character row of UTF8 and UCS2 on a UTF-8 terminal in the data's
// own characters; the rule is in utf8_row.h.
#include <cstring>

#include "common/line_layout.h"
#include "common/vector_ops.h"
#include "convert/unicode.h"
#include "convert/utf8_row.h"
#include "convert/widths.h"
#include "platform/platform.h"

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

// The code point of a well-formed UTF-8 character of length bytes.
uint32_t utf8_code_point(const unsigned char* c, int length) {
  if (length == 1) return c[0];
  uint32_t code_point = c[0] & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) code_point = code_point << 6 | (c[i] & 0x3Fu);
  return code_point;
}

// A code point below U+10000 in UTF-8.
unsigned char* put_utf8(unsigned char* out, uint32_t code_point) {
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
    const bool character = length || (!row.ucs2 && !(row.masked >> k & 1) && at[0] < 0x80);
    const bool line_mark = row.ucs2 && k == 0 && is_byte_order_mark(static_cast<uint16_t>(code_point));
    const int cells = character && !line_mark ? shown_cells(code_point, taken) : 0;
    if (cells == 0) {
      // The row is terminated text: a mark of 0 ends it.
      if (row.mark == 0) return out;
      std::memcpy(out, mark, 4);
      out += mark_size;
      if (line_mark) {
        std::memcpy(out, mark, 4);
        out += mark_size;
      } else {
        out = put_blanks(out, taken - 1);
      }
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

bool char_row_is_own(int32_t interpretation) {
  return own_row_reads_cells(interpretation) && terminal_is_utf8();
}

unsigned char* put_own_row(unsigned char* out, const OwnRow& row) {
  return vector_ops().put_own_row(out, row);
}
