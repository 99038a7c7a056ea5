// Hand-worked framings of Shift_JIS, EUC and UTF-8: bytes, the position
// the tracker gives each, and the character row they show in the C
// locale (code page 932), one column a byte. The tracker's test holds the
// positions to them, the dump's test the rows, wherever in a line the
// bytes stand.
#ifndef MBPEEK_TESTS_FRAMING_CASES_H
#define MBPEEK_TESTS_FRAMING_CASES_H

#include <cstdint>

#include "common/settings.h"

struct FramingCase {
  const char* name;
  int32_t interpretation;
  const char* bytes;      // hexadecimal
  const char* positions;  // S, L, M or T a byte
  const char* row;        // hexadecimal, one byte a column; 2E is the mark
};

// A byte that is no character shows the mark; every character shows over
// its own bytes, its form then blanks.
inline const FramingCase framing_cases[] = {
    // Shift_JIS: a lead 81..9F or E0..FC and a trail 40..7E or 80..FC. A
    // lead without its trail is no character; half-width katakana and the
    // bytes 80, A0, FD..FF stand for themselves; DEL and controls show the
    // mark.
    {"sjis_pair", SJIS, "82 A0", "LT", "82 A0"},
    {"sjis_lead_before_a_digit", SJIS, "82 31", "SS", "2E 31"},
    {"sjis_lead_before_a_line_break", SJIS, "82 0A", "SS", "2E 2E"},
    {"sjis_lead_before_del", SJIS, "81 7F", "SS", "2E 2E"},
    {"sjis_bytes_by_themselves", SJIS, "B1 80 A0 FD FF", "SSSSS", "B1 80 A0 FD FF"},
    {"sjis_leads_as_trails", SJIS, "82 82 82 41", "LTLT", "82 82 82 41"},
    {"sjis_high_leads", SJIS, "E0 40 FC FC", "LTLT", "E0 40 FC FC"},
    // EUC: A1..FE with A1..FE, 8E with A1..DF, 8F with two of A1..FE.
    {"euc_letter_after_a_lead", EUC, "A4 A2 A4 41 A4 A4", "LTSSLT", "82 A0 2E 41 82 A2"},
    {"euc_katakana", EUC, "8E B1 78", "LTS", "B1 20 78"},
    {"euc_prefix_before_a_letter", EUC, "8E 41", "SS", "2E 41"},
    {"euc_three_bytes", EUC, "8F B0 A1 41", "LMTS", "2E 20 20 41"},
    {"euc_three_bytes_ended_by_a_letter", EUC, "8F B0 41", "SSS", "2E 2E 41"},
    {"euc_bytes_that_lead_nothing", EUC, "80 A0 FF 7F", "SSSS", "2E 2E 2E 2E"},
    {"euc_lowest_and_highest_pairs", EUC, "A1 A1 FE FE", "LTLT", "81 40 EF FC"},
    // UTF-8 per RFC 3629: a stray byte, a cut sequence, an emoji of four
    // bytes (no form in code page 932: the mark and three blanks).
    {"utf8_stray_byte_in_katakana", UTF8, "E3 83 AA E3 83 BC 95 E3 81 A7 E3 82 BB",
     "LMTLMTSLMTLMT", "83 8A 20 81 5B 20 2E 82 C5 20 83 5A 20"},
    {"utf8_cut_sequence_and_an_emoji", UTF8, "41 E3 81 42 E3 81 82 F0 9F 98 80 E3 81 84",
     "SSSSLMTLMMTLMT", "41 2E 2E 42 82 A0 20 2E 20 20 20 82 A2 20"},
    {"utf8_stray_continuation", UTF8, "80 41 42 43", "SSSS", "2E 41 42 43"},
    {"utf8_two_bytes", UTF8, "C3 A9", "LT", "65 20"},
    {"utf8_overlong_forms", UTF8, "C0 80 E0 80 80", "SSSSS", "2E 2E 2E 2E 2E"},
    {"utf8_surrogate_and_the_last_before_it", UTF8, "ED A0 80 ED 9F BF", "SSSLMT",
     "2E 2E 2E 2E 20 20"},
    {"utf8_past_the_last_code_point", UTF8, "F4 90 80 80 F4 8F BF BF", "SSSSLMMT",
     "2E 2E 2E 2E 2E 20 20 20"},
    {"utf8_del", UTF8, "41 7F", "SS", "41 2E"},
};

#endif
