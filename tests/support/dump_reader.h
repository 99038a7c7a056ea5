// Reads the dump of one stream back into the bytes it shows, from the
// documented line format alone: a blank line and three rows per line, the
// repeat message between lines. Shared by the property test and the dump
// fuzz target; it knows nothing of the tool's own code.
#ifndef MBPEEK_TESTS_DUMP_READER_H
#define MBPEEK_TESTS_DUMP_READER_H

#include <cstdint>
#include <string>
#include <vector>

namespace dump_reader {

struct Shown {
  bool repeat;          // a repeat message rather than a line
  uint64_t count;       // of a repeat message
  uint64_t offset;      // of a line
  std::string bytes;    // of a line, from its two hexadecimal rows
  std::string chars;    // of a line, its character row as printed
};

struct Dump {
  std::vector<Shown> shown;
  std::string error;  // empty when the whole output had the format
};

// The layout of a row of n columns: 'x' for a column, ' ' for the blank
// that follows every full group, the last one included.
inline std::string row_layout(size_t n, unsigned group_length) {
  std::string layout;
  for (size_t i = 0; i < n; ++i) {
    layout += 'x';
    if ((i + 1) % group_length == 0) layout += ' ';
  }
  return layout;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lowercase is no digit of the dump
}

// The digits of a row with its blanks where the layout puts them.
inline bool read_digit_row(const std::string& row, unsigned group_length, std::string* digits) {
  digits->clear();
  for (char c : row)
    if (c != ' ') *digits += c;
  const std::string layout = row_layout(digits->size(), group_length);
  if (layout.size() != row.size()) return false;
  for (size_t i = 0; i < row.size(); ++i) {
    if ((layout[i] == ' ') != (row[i] == ' ')) return false;
    if (row[i] != ' ' && hex_value(row[i]) < 0) return false;
  }
  return true;
}

class Cursor {
 public:
  explicit Cursor(const std::string& text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  bool take(const std::string& literal) {
    if (text_.compare(at_, literal.size(), literal) != 0) return false;
    at_ += literal.size();
    return true;
  }
  bool peek(const std::string& literal) const {
    return text_.compare(at_, literal.size(), literal) == 0;
  }
  // Everything up to the next line break, which is passed over.
  bool take_line(std::string* line) {
    size_t end = text_.find('\n', at_);
    if (end == std::string::npos) return false;
    line->assign(text_, at_, end - at_);
    at_ = end + 1;
    return true;
  }
  size_t at() const { return at_; }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

constexpr const char* repeat_head = "\n    ===== Next ";
constexpr const char* repeat_tail = " lines were same as above line =====    ";

inline bool read_repeat(Cursor& cursor, Shown* shown) {
  std::string line;
  if (!cursor.take(repeat_head) || !cursor.take_line(&line)) return false;
  const std::string tail = repeat_tail;
  if (line.size() <= tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string digits = line.substr(0, line.size() - tail.size());
  if (digits.size() > 19 || (digits.size() > 1 && digits[0] == '0')) return false;
  shown->repeat = true;
  shown->count = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    shown->count = shown->count * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The offset at the start of its row: eight digits, or more without a
// leading zero, and a blank; answers how many digits, 0 when there is none.
inline size_t read_offset(const std::string& row, uint64_t* offset) {
  size_t digits = 0;
  *offset = 0;
  while (digits < row.size() && hex_value(row[digits]) >= 0) {
    if (digits == 16) return 0;
    *offset = *offset << 4 | static_cast<uint64_t>(hex_value(row[digits]));
    ++digits;
  }
  if (digits < 8 || digits >= row.size() || row[digits] != ' ') return 0;
  if (digits > 8 && row[0] == '0') return 0;
  return digits;
}

// A character row holds no line break unless the mark is one; the caller
// does not read dumps made with that mark. The margins of the character
// row and of the low digits are as wide as the offset and its blank.
inline bool read_line(Cursor& cursor, unsigned group_length, Shown* shown) {
  std::string chars, margined_chars, offset_row, low_row, high, low;
  if (!cursor.take("\n") || !cursor.take_line(&margined_chars)) return false;
  uint64_t offset = 0;
  const size_t digits = cursor.take_line(&offset_row) ? read_offset(offset_row, &offset) : 0;
  if (digits == 0) return false;
  const std::string indent(digits + 1, ' ');
  if (margined_chars.compare(0, indent.size(), indent) != 0) return false;
  chars = margined_chars.substr(indent.size());
  if (!cursor.take(indent) || !cursor.take_line(&low_row)) return false;
  if (!read_digit_row(offset_row.substr(digits + 1), group_length, &high)) return false;
  if (!read_digit_row(low_row, group_length, &low)) return false;
  if (high.empty() || high.size() != low.size() || high.size() > 64) return false;
  shown->repeat = false;
  shown->offset = offset;
  shown->chars = chars;
  shown->bytes.clear();
  for (size_t i = 0; i < high.size(); ++i)
    shown->bytes += static_cast<char>(hex_value(high[i]) << 4 | hex_value(low[i]));
  return true;
}

// Splits the output of one dump into its lines and repeat messages.
inline Dump read_dump(const std::string& out, unsigned group_length) {
  Dump dump;
  Cursor cursor(out);
  while (!cursor.done()) {
    Shown shown{};
    const bool ok = cursor.peek(repeat_head) ? read_repeat(cursor, &shown)
                                             : read_line(cursor, group_length, &shown);
    if (!ok) {
      dump.error = "no line or repeat message at byte " + std::to_string(cursor.at());
      return dump;
    }
    dump.shown.push_back(shown);
  }
  return dump;
}

// The bytes the dump stands for, each repeat message expanded into its
// count of copies of the line before it, with every label checked against
// the offset the line truly has: first + its position.
// Empty error when the dump holds together; lines of fewer than 64 bytes
// only at the end, repeat messages only after a full line.
inline std::string recover_bytes(const Dump& dump, uint64_t first, std::string* bytes,
                                 std::string* error) {
  bytes->clear();
  uint64_t offset = first;
  const Shown* last_line = nullptr;
  bool last_was_repeat = false;
  for (size_t i = 0; i < dump.shown.size(); ++i) {
    const Shown& shown = dump.shown[i];
    const std::string where = "record " + std::to_string(i) + ": ";
    if (last_line && last_line->bytes.size() < 64) return *error = where + "follows a short line";
    if (shown.repeat) {
      if (!last_line || last_was_repeat) return *error = where + "repeat message without a line";
      if (shown.count == 0) return *error = where + "repeat count 0";
      for (uint64_t k = 0; k < shown.count; ++k) *bytes += last_line->bytes;
      offset += 64 * shown.count;
      last_was_repeat = true;
      continue;
    }
    if (shown.offset != offset)
      return *error = where + "label " + std::to_string(shown.offset) + " where " +
                      std::to_string(offset) + " belongs";
    *bytes += shown.bytes;
    offset += shown.bytes.size();
    last_line = &shown;
    last_was_repeat = false;
  }
  return *error = "";
}

// The whole promise of a dump of one stream, as an error text that is empty
// when it holds: the output reads back as expected, labelled from first on;
// with -v there is no repeat message, without it no full line is shown right
// after an equal one; and unless the mark is 0, which cuts the character
// row, that row has one column per byte and the same blanks as the others.
inline std::string check_dump(const std::string& out, unsigned group_length, uint64_t first,
                              const std::string& expected, bool verbose, unsigned char mark) {
  const Dump dump = read_dump(out, group_length);
  if (!dump.error.empty()) return dump.error;
  std::string bytes, error;
  recover_bytes(dump, first, &bytes, &error);
  if (!error.empty()) return error;
  if (bytes != expected)
    return "read back " + std::to_string(bytes.size()) + " bytes for " +
           std::to_string(expected.size()) + ", or other ones";
  const std::string* previous_full = nullptr;
  for (const Shown& shown : dump.shown) {
    if (shown.repeat) {
      if (verbose) return "a repeat message with -v";
      continue;
    }
    const std::string where = "line " + std::to_string(shown.offset) + ": ";
    const std::string layout = row_layout(shown.bytes.size(), group_length);
    if (mark != 0) {
      if (shown.chars.size() != layout.size())
        return where + "character row of " + std::to_string(shown.chars.size()) +
               " columns for " + std::to_string(layout.size());
      for (size_t i = 0; i < layout.size(); ++i)
        if (layout[i] == ' ' && shown.chars[i] != ' ')
          return where + "no separator in column " + std::to_string(i);
    }
    if (shown.bytes.size() == 64) {
      if (!verbose && previous_full && *previous_full == shown.bytes)
        return where + "shown though equal to the line before";
      previous_full = &shown.bytes;
    }
  }
  return "";
}

}  // namespace dump_reader

#endif
