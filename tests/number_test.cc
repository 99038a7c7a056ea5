// Numbers of the options, read as strtol reads them with base 0, into the
// range from -2147483648 to 4294967295, where they saturate.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/driver.h"

namespace {

struct NumberCase {
  const char* text;
  int64_t value;
};

TEST(ParseNumber, ReadsAsStrtolWithBaseZero) {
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
      {"- 5", 0},  // no blank between the sign and the digits
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

// A value that is not negative is taken up to 0xFFFFFFFF, whatever the
// width of the host's long, and saturates there: a signed 32-bit reading
// made 0xFFFFFFFF 2147483647, while the help text gives it as the count's
// default. A negative one saturates at -2147483648, as that reading did.
TEST(ParseNumber, SaturatesAtTheEndsOfItsRange) {
  const NumberCase cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", 2147483648},
      {"0x80000000", 0x80000000},
      {"4294967295", 0xFFFFFFFF},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"037777777777", 0xFFFFFFFF},
      {"+0xffffffff", 0xFFFFFFFF},
      {"4294967296", 0xFFFFFFFF},
      {"0x100000000", 0xFFFFFFFF},
      {"040000000000", 0xFFFFFFFF},
      {"18446744073709551617", 0xFFFFFFFF},  // 2^64 + 1 does not wrap either
      {"99999999999999999999999", 0xFFFFFFFF},
      {"-2147483647", -2147483647},
      {"-0x7FFFFFFF", -2147483647},
      {"-2147483648", INT32_MIN},
      {"-0x80000000", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-4294967295", INT32_MIN},
      {"-18446744073709551617", INT32_MIN},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

}  // namespace
