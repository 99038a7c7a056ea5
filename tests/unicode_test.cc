// UTF-8 into Shift_JIS through UCS-2: the decoding rules, the encoder's
// treatment of marks, zeros and units without a form, and running out
// of memory at each allocation; then the same texts as lines of the UTF8
// display, which shows each sequence by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "convert/codepage.h"
#include "convert/display.h"
#include "convert/unicode.h"
#include "dump/tracker.h"
#include "platform/platform.h"
#include "support/cells.h"
#include "support/code_path.h"
#include "support/reference.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Units = std::vector<uint16_t>;

// The allocation numbered fail_at (1 = first) answers nothing; every
// other one is a plain calloc, so free() releases it.
int allocations = 0;
int fail_at = 0;

void* failing_calloc(size_t count, size_t size) {
  ++allocations;
  if (allocations == fail_at) return nullptr;
  return std::calloc(count, size);
}

// The code page form of one unit as the conversion service gives it, or
// the space that stands for a unit without one.
Bytes form_of(uint16_t unit) {
  unsigned char out[8] = {};
  const int result = unit_to_mbcs(out, unit);
  if (result == 1 || result == 2) return Bytes(out, out + result);
  return Bytes{0x20};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string as_text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

const unsigned char* as_utf8(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.c_str());
}

class UnicodeConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    switch_to_japanese_locale();
    allocations = 0;
    fail_at = 0;
    set_text_allocator(failing_calloc);
  }
  void TearDown() override { set_text_allocator(nullptr); }
};

struct DecodeCase {
  Bytes text;
  Units units;
};

// Each text is handed over in a heap block of exactly its size, so that
// a read past the byte count is caught by the address sanitizer.
TEST_F(UnicodeConversion, DecodeTakesLengthFromLeadByteAlone) {
  const DecodeCase cases[] = {
      {{}, {}},
      {{0x41, 0xE3, 0x81, 0x82, 0x42}, {0x0041, 0x3042, 0x0042}},
      {{0xCE, 0xB1}, {0x03B1}},
      {{0xEF, 0xBD, 0xB1}, {0xFF71}},
      {{0xEF, 0xBB, 0xBF, 0x41}, {0xFEFF, 0x0041}},
      {{0xEF, 0xBF, 0xBE, 0x41}, {0xFFFE, 0x0041}},
      {{0x41, 0xE3}, {0x0041, 0x3000}},
      {{0xC0, 0x80, 0x41}, {0x0000, 0x0041}},
      {{0xC3, 0x41}, {0x00C1}},
      {{0xF0, 0x9F, 0x98, 0x80, 0x41}, {0x07D8, 0x0040}},
      // Overlong three-byte zero, a stray continuation opening a
      // sequence, the highest values of both lengths, a cut pair.
      {{0xE0, 0x80, 0x80}, {0x0000}},
      {{0xBF, 0xBF, 0xBF}, {0xFFFF}},
      {{0xDF, 0xBF}, {0x07FF}},
      {{0xC2}, {0x0080}},
      {{0x7F, 0x00, 0x01}, {0x007F, 0x0000, 0x0001}},
      {{0xE3, 0x81, 0x82, 0xE3}, {0x3042, 0x3000}},
  };
  for (const DecodeCase& c : cases) {
    const size_t count = c.text.size();
    auto block = std::make_unique<unsigned char[]>(count ? count : 1);
    if (count) std::memcpy(block.get(), c.text.data(), count);

    EXPECT_EQ(decode_utf8(nullptr, block.get(), count), c.units.size());

    Units stored(c.units.size() + 2, 0xAAAA);
    ASSERT_EQ(decode_utf8(stored.data(), block.get(), count), c.units.size());
    EXPECT_EQ(Units(stored.begin(), stored.begin() + c.units.size()), c.units);
    EXPECT_EQ(stored[c.units.size()], 0) << "terminating zero unit";
    EXPECT_EQ(stored[c.units.size() + 1], 0xAAAA) << "written past the zero";
  }
}

TEST_F(UnicodeConversion, DecodeTakesZeroForBytesPastTheCount) {
  const unsigned char bytes[] = {0xE3, 0x81, 0x82, 0x82};
  uint16_t units[2] = {};
  ASSERT_EQ(decode_utf8(units, bytes, 2), 1u);
  EXPECT_EQ(units[0], 0x3040);
}

TEST_F(UnicodeConversion, Ucs2TextHoldsUnitsAndZero) {
  const std::string text = "\x41\xE3\x81\x82\xC0\x80\x42";
  size_t count = 99;
  uint16_t* units = utf8_to_ucs2(as_utf8(text), &count);
  ASSERT_NE(units, nullptr);
  ASSERT_EQ(count, 4u);
  const Units expected = {0x0041, 0x3042, 0x0000, 0x0042, 0x0000};
  EXPECT_EQ(Units(units, units + 5), expected);
  std::free(units);
}

struct TextCase {
  Bytes text;
  Bytes expected;
};

TEST_F(UnicodeConversion, Utf8ToCodePage) {
  const TextCase cases[] = {
      {{}, {}},
      {{0x41, 0xE3, 0x81, 0x82, 0x42}, {0x41, 0x82, 0xA0, 0x42}},
      {{0xCE, 0xB1}, {0x83, 0xBF}},
      {{0xEF, 0xBD, 0xB1}, {0xB1}},
      {{0xEF, 0xBB, 0xBF, 0x41}, {0x41}},
      {{0xEF, 0xBF, 0xBE, 0x41}, {0x41}},
      {{0x41, 0xE3}, {0x41, 0x81, 0x40}},
      {{0xC0, 0x80, 0x41}, {}},
      {{0xC3, 0x41}, form_of(0x00C1)},
      {{0xF0, 0x9F, 0x98, 0x80, 0x41}, {0x20, 0x40}},
      // A mark after the first unit is an ordinary unit.
      {{0x41, 0xEF, 0xBB, 0xBF}, concat({{0x41}, form_of(0xFEFF)})},
      {{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}, form_of(0xFEFF)},
      {{0xE3, 0x81, 0x82, 0xE0, 0x80, 0x80, 0x41}, {0x82, 0xA0}},
  };
  for (const TextCase& c : cases) {
    const std::string text = as_text(c.text);
    size_t length = 99;
    unsigned char* result = utf8_to_mbcs(as_utf8(text), &length);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(length, c.expected.size());
    EXPECT_EQ(Bytes(result, result + length), c.expected);
    EXPECT_EQ(result[length], 0) << "terminating zero";
    std::free(result);
  }
}

struct UnitsCase {
  Units units;  // ends with its zero unit
  Bytes expected;
};

TEST_F(UnicodeConversion, Ucs2ToCodePage) {
  const UnitsCase cases[] = {
      {{0x0000}, {}},
      {{0xFEFF, 0x0000}, {}},
      {{0xFFFE, 0x3042, 0x0000}, {0x82, 0xA0}},
      {{0x0041, 0x0000, 0x0042, 0x0000}, {0x41}},
      {{0x07D8, 0x0041, 0x0000}, {0x20, 0x41}},
      {{0xFFFE, 0xFEFF, 0x0000}, form_of(0xFEFF)},
      {{0x0041, 0xFFFE, 0x0000}, concat({{0x41}, form_of(0xFFFE)})},
      {{0x000A, 0xFF71, 0x03B1, 0x0000}, {0x0A, 0xB1, 0x83, 0xBF}},
  };
  for (const UnitsCase& c : cases) {
    size_t length = 99;
    unsigned char* result = ucs2_to_mbcs(c.units.data(), &length);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(length, c.expected.size());
    EXPECT_EQ(Bytes(result, result + length), c.expected);
    EXPECT_EQ(result[length], 0) << "terminating zero";
    std::free(result);
  }
}

TEST_F(UnicodeConversion, NoUnitsGiveNoText) {
  size_t length = 99;
  EXPECT_EQ(ucs2_to_mbcs(nullptr, &length), nullptr);
  EXPECT_EQ(length, 99u);
}

// The allocations of utf8_to_mbcs come in order: the UCS-2 text, the
// code-page text, the scratch area.
TEST_F(UnicodeConversion, MemoryRunningOut) {
  const std::string text = "\x41\xE3\x81\x82";
  for (int failing : {1, 2}) {
    allocations = 0;
    fail_at = failing;
    size_t length = 99;
    EXPECT_EQ(utf8_to_mbcs(as_utf8(text), &length), nullptr) << failing;
    EXPECT_EQ(length, 99u) << failing;
  }

  allocations = 0;
  fail_at = 1;
  size_t count = 99;
  EXPECT_EQ(utf8_to_ucs2(as_utf8(text), &count), nullptr);

  const Units units = {0x0041, 0x3042, 0x0000};
  allocations = 0;
  fail_at = 1;
  size_t length = 99;
  EXPECT_EQ(ucs2_to_mbcs(units.data(), &length), nullptr);
  EXPECT_EQ(length, 99u);
}

TEST_F(UnicodeConversion, WithoutScratchAreaEveryUnitIsASpace) {
  const std::string text = "\x41\xE3\x81\x82\xCE\xB1";
  allocations = 0;
  fail_at = 3;
  size_t length = 99;
  unsigned char* result = utf8_to_mbcs(as_utf8(text), &length);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Bytes(result, result + length), (Bytes{0x20, 0x20, 0x20}));
  EXPECT_EQ(result[length], 0);
  std::free(result);

  const Units units = {0xFEFF, 0x0041, 0x3042, 0x0000};
  allocations = 0;
  fail_at = 2;
  result = ucs2_to_mbcs(units.data(), &length);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Bytes(result, result + length), (Bytes{0x20, 0x20}));
  std::free(result);
}

// The texts of the conversion as lines of the UTF8 display, framed as the
// tracker frames them: each well-formed character by itself over exactly
// its columns, its form and then blanks, or 0 (the mark) and blanks where
// its unit has none. A byte of no character, and one of a character that
// the line cuts, shows as itself, which the renderer masks: the decoder's
// reading of them (a continuation byte taken whatever it is, a four-byte
// form as three) shows nowhere.
struct LineCase {
  Bytes text;
  Bytes displayed;
};

class Utf8Lines : public AgainstCodePaths {
 protected:
  void SetUp() override {
    switch_to_japanese_locale();
    reset_settings();
    reset_char_tracker();
    settings.interpretation = UTF8;
  }
  void TearDown() override {
    reset_settings();
    reset_char_tracker();
  }
};

MBPEEK_AGAINST_EVERY_CODE_PATH(Utf8Lines);

TEST_P(Utf8Lines, TextsOfTheConversionAsLines) {
  const LineCase cases[] = {
      {{0x41, 0xE3, 0x81, 0x82, 0x42}, {0x41, 0x82, 0xA0, 0x20, 0x42}},
      {{0xCE, 0xB1}, {0x83, 0xBF}},
      {{0xEF, 0xBD, 0xB1}, {0xB1, 0x20, 0x20}},
      // Neither order of the byte order mark has a form.
      {{0xEF, 0xBB, 0xBF, 0x41}, {0x00, 0x20, 0x20, 0x41}},
      {{0xEF, 0xBF, 0xBE, 0x41}, {0x00, 0x20, 0x20, 0x41}},
      // A character that the line cuts.
      {{0x41, 0xE3}, {0x41, 0xE3}},
      // An overlong form, and a lead that a letter ends, are no character.
      {{0xC0, 0x80, 0x41}, {0xC0, 0x80, 0x41}},
      {{0xC3, 0x41}, {0xC3, 0x41}},
      // Four bytes are one character, without a form in the code page.
      {{0xF0, 0x9F, 0x98, 0x80, 0x41}, {0x00, 0x20, 0x20, 0x20, 0x41}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const int n = static_cast<int>(c.text.size());
    // The cells by the tracker's byte rule, a character that a later byte
    // ends made SINGLE.
    ByteCell cells[64] = {};
    reset_char_tracker();
    CharPosition position = SINGLE;
    for (int i = 0; i < n; ++i) {
      int dropped = 0;
      track_char_byte(c.text[i], &position, UTF8, &dropped);
      for (int d = 1; d <= dropped; ++d) cells[i - d] = make_cell(SINGLE, false);
      cells[i] = make_cell(position, false);
    }
    unsigned char out[65] = {};
    if (GetParam() == REFERENCE_CODE)
      reference_convert_line(c.text.data(), 0, n, cells, out);
    else
      convert_line_for_display(c.text.data(), 0, n, cells, out);
    EXPECT_EQ(Bytes(out, out + n), c.displayed);
  }
}

}  // namespace
