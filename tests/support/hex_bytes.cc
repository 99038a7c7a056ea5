/*
 * Turns each pair of hexadecimal digits into a byte, skipping blanks between pairs: "82 A0" gives
 * two bytes.
 */
#include "support/run_tool.h"

std::string hex_bytes(const std::string& hex) {
  std::string bytes;
  size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}
