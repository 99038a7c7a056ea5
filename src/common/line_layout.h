// The layout of one line of the dump, written once: the dump loop, the
// renderer (its plain rows, its vector stores) and the terminal row take
// every width and offset from here.
//
// A line is a blank line and three rows, in this order, each ending with a
// line break: the character row behind the margin; the offset, a blank and
// the high digits; the margin and the low digits. In every row each byte
// owns one column, and a separator follows every full group of columns,
// also one that ends the line:
//
//   \n
//   <margin><characters, group, separator, group, separator ...>\n
//   <offset digits> <high digits in the same groups>\n
//   <margin><low digits in the same groups>\n
#ifndef MBPEEK_COMMON_LINE_LAYOUT_H
#define MBPEEK_COMMON_LINE_LAYOUT_H

#include <cstddef>
#include <cstdint>

constexpr int line_bytes = 64;

// The group length: the default, and the range the option may set.
constexpr int default_group_length = 16;
constexpr int fewest_group_length = 8;
constexpr int most_group_length = line_bytes;

constexpr char group_separator[] = " ";
constexpr size_t separator_width = sizeof group_separator - 1;

// The offset of the line's first byte in hexadecimal digits, at least
// offset_digits of them and past FFFFFFFF as many more as it needs, and the
// blank behind it. The other two rows begin with as many blanks, their
// margin, so that the columns stay aligned however wide the offset grows.
constexpr size_t offset_digits = 8;
constexpr size_t most_offset_digits = 16;

constexpr size_t offset_digits_of(uint64_t offset) {
  size_t digits = offset_digits;
  while (digits < most_offset_digits && (offset >> (4 * digits)) != 0) ++digits;
  return digits;
}

// The largest offset that takes no more than the fewest digits.
constexpr uint64_t narrow_offset_limit = (uint64_t{1} << (4 * offset_digits)) - 1;
static_assert(offset_digits_of(narrow_offset_limit) == offset_digits);
static_assert(offset_digits_of(narrow_offset_limit + 1) == offset_digits + 1);

constexpr size_t margin_width_of(size_t digits) { return digits + 1; }

// The margin of a line whose offset takes the fewest digits, and the widest.
constexpr size_t margin_width = margin_width_of(offset_digits);
constexpr size_t most_margin_width = margin_width_of(most_offset_digits);
constexpr char margin_blanks[] = "                 ";
static_assert(sizeof margin_blanks - 1 == most_margin_width);

// The widest row: every byte and a separator after each of the most groups.
constexpr size_t most_row_columns =
    line_bytes + separator_width * (line_bytes / fewest_group_length);

// --- A full line in groups of the default length -------------------------
//
// The common line, which the fast ways lay out at fixed places.

constexpr int full_line_groups = line_bytes / default_group_length;
static_assert(full_line_groups * default_group_length == line_bytes);

// Where group g of a row begins within the row, and the row's width.
constexpr size_t group_stride = default_group_length + separator_width;
constexpr size_t full_row_width = full_line_groups * group_stride;

// Bit k: column k ends a group.
constexpr uint64_t full_group_ends = [] {
  uint64_t ends = 0;
  for (int g = 1; g <= full_line_groups; ++g) ends |= uint64_t{1} << (g * default_group_length - 1);
  return ends;
}();

// Where each row of a full line begins in its output, and the line's size
// where the character row is as it is.
constexpr size_t chars_row_at = 1 + margin_width;
constexpr size_t high_row_at = chars_row_at + full_row_width + 1 + offset_digits + 1;
constexpr size_t low_row_at = high_row_at + full_row_width + 1 + margin_width;
constexpr size_t full_line_size = low_row_at + full_row_width + 1;

#endif
