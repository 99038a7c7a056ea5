// Numbers of the options, read as strtol reads them with base 0, whatever
// the width of the host's long, into the range that the options take.
#include "driver/driver.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digit's value, or 36 for a character that is no digit at all.
unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  return 36;
}

}  // namespace

int64_t parse_number(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  } else if (text[0] == '0') {
    base = 8;
  }
  // The magnitude saturates just above the largest one that can matter.
  constexpr uint64_t limit = uint64_t{1} << 32;
  uint64_t magnitude = 0;
  for (unsigned digit; (digit = digit_value(*text)) < base; ++text)
    magnitude = magnitude > limit ? magnitude : magnitude * base + digit;
  if (!negative) return magnitude > largest_number ? largest_number : static_cast<int64_t>(magnitude);
  const uint64_t most_negative = uint64_t{1} << 31;
  return magnitude >= most_negative ? smallest_number : -static_cast<int64_t>(magnitude);
}
