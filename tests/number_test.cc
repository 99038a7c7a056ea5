// Numbers of the options, read as strtol reads them with base 0, held to
// 32 signed bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/driver.h"

namespace {

struct NumberCase {
  const char* text;
  int32_t value;
};

TEST(ParseNumber, ReadsAsStrtolWithBaseZeroInto32Bits) {
  const NumberCase cases[] = {
      {"16", 16},
      {"010", 8},            // a leading 0 reads octal
      {"08", 0},             // octal reading stops at the 8
      {"0x40", 64},
      {"0X1f", 31},
      {"16x", 16},           // the rest is ignored
      {"", 0},
      {"abc", 0},
      {"0x", 0},
      {"-", 0},
      {" \t\n\v\f\r12", 12},  // leading white space is skipped
      {"+7", 7},
      {"-8", -8},
      {"-1", -1},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},  // clamped to 32 bits, not to the host's long
      {"4294967295", 2147483647},
      {"0xFFFFFFFF", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-0x80000000", INT32_MIN},
      {"-0x7FFFFFFF", -2147483647},
      {"- 5", 0},  // no blank between the sign and the digits
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

}  // namespace
