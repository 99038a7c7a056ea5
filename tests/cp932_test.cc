// The built-in code page 932 table against units whose forms follow from
// the code page's published mapping and its best fit.
#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

#include "convert/cp932.h"

namespace {

// Checks cp932_encode in three passes, from exact answers to a sweep of the whole 16-bit range.
// Hand-picked units are compared byte for byte, then runs of consecutive units are compared with
// codes worked out by arithmetic, and last every unit is tested only for a result of legal shape.
// The table and the runs therefore catch a wrong mapping, while the sweep catches malformed output
// among units that neither of them names. The passes share no state and can run in any order.
struct Cp932Case {
    uint16_t unit;
    int length;  // 1, 2, or -1 for no form
    unsigned char bytes[2];
    const char* what;
};

// Several rows sit at an edge or form a contrast, so keep them together when editing: E757 is the
// last user-defined unit with a form and E758 has none, 2015 converts while 2014 does not, and
// FFE2 and 00AC both give 81 CA. Rows with length -1 leave their bytes empty, since none are
// compared.
constexpr Cp932Case kCases[] = {
    {0x0000, 1, {0x00}, "NUL"},
    {0x0001, 1, {0x01}, "control"},
    {0x0020, 1, {0x20}, "space"},
    {0x0041, 1, {0x41}, "ASCII letter"},
    {0x005C, 1, {0x5C}, "backslash keeps its byte"},
    {0x007E, 1, {0x7E}, "tilde keeps its byte"},
    {0x007F, 1, {0x7F}, "DEL"},
    {0x0080, 1, {0x80}, "the one C1 unit the code page carries"},
    {0xFF61, 1, {0xA1}, "first half-width katakana"},
    {0xFF71, 1, {0xB1}, "half-width katakana a"},
    {0xFF9F, 1, {0xDF}, "last half-width katakana"},
    {0xF8F0, 1, {0xA0}, "private unit of the single byte A0"},
    {0xF8F3, 1, {0xFF}, "private unit of the single byte FF"},
    {0x3000, 2, {0x81, 0x40}, "ideographic space"},
    {0x3042, 2, {0x82, 0xA0}, "hiragana a"},
    {0x30A2, 2, {0x83, 0x41}, "katakana a"},
    {0x4E9C, 2, {0x88, 0x9F}, "first level-1 kanji"},
    {0x4E00, 2, {0x88, 0xEA}, "kanji one"},
    {0x7199, 2, {0xEA, 0xA4}, "last level-2 kanji"},
    {0x00A7, 2, {0x81, 0x98}, "section sign"},
    {0x00D7, 2, {0x81, 0x7E}, "multiplication sign"},
    {0x2015, 2, {0x81, 0x5C}, "horizontal bar is the code page's dash"},
    {0xFF5E, 2, {0x81, 0x60}, "full-width tilde is the code page's wave"},
    {0x2225, 2, {0x81, 0x61}, "parallel to"},
    {0xFF0D, 2, {0x81, 0x7C}, "full-width hyphen-minus"},
    {0xFFE2, 2, {0x81, 0xCA}, "full-width not sign takes the JIS code"},
    {0x2252, 2, {0x81, 0xE0}, "duplicate in the NEC row takes the JIS code"},
    {0x2460, 2, {0x87, 0x40}, "NEC row: circled one"},
    {0x2160, 2, {0x87, 0x54}, "NEC row: Roman numeral one"},
    {0x2116, 2, {0x87, 0x82}, "numero sign takes the NEC code"},
    {0x3231, 2, {0x87, 0x8A}, "NEC row: parenthesised stock"},
    {0x2170, 2, {0xFA, 0x40}, "IBM extension: small Roman numeral one"},
    {0xFFE4, 2, {0xFA, 0x55}, "IBM extension: full-width broken bar"},
    {0x7E8A, 2, {0xFA, 0x5C}, "IBM extension kanji, not the NEC-selected copy"},
    {0x9ED1, 2, {0xFC, 0x4B}, "last IBM extension kanji"},
    {0xE000, 2, {0xF0, 0x40}, "first user-defined unit"},
    {0xE757, 2, {0xF9, 0xFC}, "last user-defined unit"},
    {0x00C1, 1, {0x41}, "best fit: A acute"},
    {0x00E9, 1, {0x65}, "best fit: e acute"},
    {0x00A5, 1, {0x5C}, "best fit: yen sign"},
    {0x00A6, 1, {0x7C}, "best fit: broken bar"},
    {0x00AC, 2, {0x81, 0xCA}, "best fit: not sign"},
    {0x0081, -1, {}, "C1 control without a byte"},
    {0x07D8, -1, {}, "NKo letter"},
    {0x2014, -1, {}, "em dash"},
    {0x2212, -1, {}, "minus sign"},
    {0x301C, -1, {}, "wave dash"},
    {0x20AC, -1, {}, "euro sign"},
    {0xE758, -1, {}, "user-defined unit past the area"},
    {0xD800, -1, {}, "lone high surrogate"},
    {0xDFFF, -1, {}, "lone low surrogate"},
    {0xFEFF, -1, {}, "byte order mark"},
    {0xFFFE, -1, {}, "noncharacter FFFE"},
    {0xFFFF, -1, {}, "noncharacter FFFF"},
};

// No row of the table expects this value, so a byte the encoder failed to write cannot pass for a
// correct one.
constexpr unsigned char kUntouched = 0xEE;

TEST(Cp932Encode, KnownUnits)
{
    for (const Cp932Case& c : kCases) {
        char label[96];
        std::snprintf(label, sizeof label, "U+%04X %s", c.unit, c.what);
        SCOPED_TRACE(label);
        // One byte longer than the longest form, so that a write past a pair shows up in out[2].
        // For U+3042 the array must end as 82 A0 EE.
        unsigned char out[3] = {kUntouched, kUntouched, kUntouched};
        // A wrong length ends the whole test here, because the two loops below split the array by
        // the expected length.
        ASSERT_EQ(cp932_encode(c.unit, out), c.length);
        // Only the reported bytes may be written.
        const int written = c.length < 0 ? 0 : c.length;
        for (int i = 0; i < written; ++i) EXPECT_EQ(out[i], c.bytes[i]) << "byte " << i;
        for (int i = written; i < 3; ++i) EXPECT_EQ(out[i], kUntouched) << "byte " << i;
    }
}

// Encodes a unit that must have a form; answers lead << 8 | trail for two
// bytes and the byte itself for one, or -1.
int code_of(uint16_t unit, int expected_length)
{
    unsigned char out[2] = {};
    // No expected code is negative, so a wrong length always fails the caller's comparison.
    if (cp932_encode(unit, out) != expected_length) return -1;
    return expected_length == 1 ? out[0] : (out[0] << 8 | out[1]);
}

TEST(Cp932Encode, ContiguousRuns)
{
    for (int u = 0x00; u <= 0x7F; ++u) EXPECT_EQ(code_of(uint16_t(u), 1), u) << "ASCII " << u;
    for (int u = 0xFF61; u <= 0xFF9F; ++u)
        EXPECT_EQ(code_of(uint16_t(u), 1), 0xA1 + (u - 0xFF61)) << "half-width " << u;
    for (int u = 0x3041; u <= 0x3093; ++u)
        EXPECT_EQ(code_of(uint16_t(u), 2), 0x829F + (u - 0x3041)) << "hiragana " << u;
    // The katakana row skips the trail byte 7F.
    for (int u = 0x30A1; u <= 0x30F6; ++u) {
        // U+30DF gives 7E and stays; U+30E0 gives 7F and moves up to 80, as do all later units by
        // one, so the run ends with U+30F6 at 8396.
        int trail = 0x40 + (u - 0x30A1);
        if (trail >= 0x7F) ++trail;
        EXPECT_EQ(code_of(uint16_t(u), 2), 0x8300 | trail) << "katakana " << u;
    }
    // 1880 user-defined units fill F040..F9FC, 188 trail bytes per lead.
    for (int k = 0; k < 1880; ++k) {
        const int lead = 0xF0 + k / 188;
        // The remainder runs from 0 to 187, so trails span 40 to FC once 7F is skipped: k = 187
        // gives F0FC, k = 188 starts the next lead at F140, and k = 1879 ends at F9FC.
        int trail = 0x40 + k % 188;
        if (trail >= 0x7F) ++trail;
        EXPECT_EQ(code_of(uint16_t(0xE000 + k), 2), lead << 8 | trail) << "user-defined " << k;
    }
}

bool is_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// Together with is_lead this splits the 256 byte values with no overlap, so a lone byte such as 81
// can never count as a complete result.
bool is_single(unsigned char b) { return b <= 0x80 || (b >= 0xA0 && b <= 0xDF) || b >= 0xFD; }

// Every unit must come out as a well-formed code of the code page, so that
// no caller ever prints a stray lead byte.
TEST(Cp932Encode, EveryResultIsWellFormed)
{
    int bad = 0;
    // The counter is wider than a unit: a 16-bit one would wrap from FFFF to 0 and the loop would
    // never end.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        unsigned char out[2] = {};
        const int n = cp932_encode(uint16_t(u), out);
        // An answer of -1 passes for any unit, so a mapping that went missing has to be caught by
        // the tests above.
        const bool ok = n == -1 || (n == 1 && is_single(out[0])) ||
                        (n == 2 && is_lead(out[0]) && is_trail(out[1]));
        // Failures past the tenth are still counted but not printed, which keeps a broken table
        // from flooding the log.
        if (!ok && ++bad <= 10) ADD_FAILURE() << "U+" << std::hex << u << " gives " << n;
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
