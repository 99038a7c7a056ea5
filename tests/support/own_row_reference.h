// The character row that a UTF-8 terminal shows for a line of UTF8 or
// UCS2 in the data's own characters, stated from the line's bytes alone:
// its well-formed characters of UTF-8 (the ranges of RFC 3629, written
// out here) or its UCS-2 units at even offsets, each whole one within its
// group. The tool frames the characters by the tracker's positions
// instead; for a line whose first bytes finish a character begun before
// it, those bytes are continuation bytes, which show the mark either way.
#ifndef MBPEEK_TESTS_OWN_ROW_REFERENCE_H
#define MBPEEK_TESTS_OWN_ROW_REFERENCE_H

#include <cstdint>
#include <string>

#include "convert/widths.h"

namespace own_row_reference {

// The length of the well-formed UTF-8 character at bytes[k..n-1], or 0.
inline int well_formed_length(const std::string& bytes, size_t k) {
  struct Form {
    unsigned char lead_low, lead_high, second_low, second_high;
    int length;
  };
  static const Form forms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (const Form& f : forms) {
    if (at(k) < f.lead_low || at(k) > f.lead_high) continue;
    if (k + f.length > bytes.size()) return 0;
    if (f.length == 1) return 1;
    if (at(k + 1) < f.second_low || at(k + 1) > f.second_high) return 0;
    for (int i = 2; i < f.length; ++i)
      if (at(k + i) < 0x80 || at(k + i) > 0xBF) return 0;
    return f.length;
  }
  return 0;
}

inline std::string utf8_of(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The mark as the terminal shows it: printable ASCII and the half-width
// katakana bytes of code page 932 as themselves, anything else as '.'.
inline std::string mark_text(unsigned char mark) {
  if (mark >= 0x20 && mark <= 0x7E) return std::string(1, static_cast<char>(mark));
  if (mark >= 0xA1 && mark <= 0xDF) return utf8_of(0xFF61 + (mark - 0xA1));
  return ".";
}

// The row of one line, with a blank behind every full group; a mark of 0
// ends it at the first place that shows the mark.
inline std::string row(const std::string& bytes, unsigned group, bool ucs2, bool high_first,
                       unsigned char mark) {
  std::string out;
  const std::string shown_mark = mark_text(mark);
  size_t k = 0;
  while (k < bytes.size()) {
    size_t length = 1;
    uint32_t c = 0;
    bool character = false;
    bool line_mark = false;  // every byte shows the mark
    if (ucs2) {
      if (k % 2 == 0 && k + 1 < bytes.size() && (k + 1) % group != 0) {
        const auto b0 = static_cast<unsigned char>(bytes[k]);
        const auto b1 = static_cast<unsigned char>(bytes[k + 1]);
        c = high_first ? (b0 << 8 | b1) : (b1 << 8 | b0);
        length = 2;
        character = true;
        line_mark = k == 0 && (c == 0xFEFF || c == 0xFFFE);
      } else if (k % 2 == 0 && k + 1 < bytes.size()) {
        length = 2;  // a unit across a group's end
        line_mark = true;
      }
    } else {
      const int l = well_formed_length(bytes, k);
      if (l > 0 && k / group == (k + l - 1) / group) {
        length = static_cast<size_t>(l);
        character = true;
        c = static_cast<unsigned char>(bytes[k]);
        if (l > 1) c &= 0x7Fu >> l;
        for (int i = 1; i < l; ++i) c = c << 6 | (static_cast<unsigned char>(bytes[k + i]) & 0x3F);
      } else if (l > 0) {
        length = static_cast<size_t>(l);  // cut by its group's end
        line_mark = true;
      }
    }
    const int width = character && !line_mark ? char_width(c) : -1;
    const bool shown = width >= 1 && static_cast<size_t>(width) <= length;
    if (!shown && mark == 0) return out;
    for (size_t i = 0; i < length; ++i) {
      if (i == 0)
        out += shown ? utf8_of(c) : shown_mark;
      else if (line_mark)
        out += shown_mark;
      else if (!shown || i >= static_cast<size_t>(width))
        out += ' ';
      if ((k + i + 1) % group == 0) out += ' ';
    }
    k += length;
  }
  return out;
}

}  // namespace own_row_reference

#endif
