// One display byte per data byte, in Shift_JIS, so that every character of
// the character row covers exactly the columns of its own data bytes.
//
// The pairs of JIS and EUC and the UTF-8 text go a whole line at a time.
// The plain statement of each rule, a pair or a sequence at a time on
// jis_to_sjis, euc_to_sjis and utf8_to_mbcs, is reference_convert_line in
// tests/support/reference.cc; the tests hold this code to it.
#include <cstring>

#include "bits/bits.h"
#include "convert/display.h"
#include "convert/kanji.h"
#include "convert/unicode.h"
#include "driver/settings.h"
#include "platform/platform.h"

namespace {

// Room for one character in the locale's code page; 932 needs two.
constexpr int kScratchSize = 16;

using LineConverter = void (*)(const unsigned char* bytes, int start, int n,
                               const ByteCell* cells, unsigned char* out);

void convert_as_is(const unsigned char* bytes, int start, int n,
                   const ByteCell*, unsigned char* out) {
  std::memcpy(out + start, bytes + start, static_cast<size_t>(n - start));
}

// Bit k of the mask as byte k, 0x00 or 0xFF.
void spread(uint64_t mask, unsigned char* bytes) {
  for (int j = 0; j < 8; ++j) {
    const uint64_t eight = spread_bits(static_cast<unsigned char>(mask >> (8 * j))) * 0xFF;
    std::memcpy(bytes + 8 * j, &eight, 8);
  }
}

// Walking from start, a byte in opens takes the byte after it as the
// second byte of a pair, which shows as the Shift_JIS form of the two;
// every other byte shows as itself. Which bytes pair up follows from the
// runs in opens alone, so the whole line goes at once: every byte's form
// as a first and as a second byte, then the choice among them. EUC
// A4 A2 41 DE A1, masks byte 0 first:
//   opens    1101 1   (the bytes of 0x80 and above)
//   seconds  0100 1   (find_pair_trails: the pairs are 0-1 and 3-4)
//   firsts   1001 0   (opens & ~seconds)
// so bytes 0 and 3 show as lead bytes, 1 and 4 as trail bytes of the byte
// before them, and 2 as itself: 82 A0 41 9F 9F.
template <uint8_t (*lead_of)(uint8_t), uint8_t (*trail_of)(uint8_t, uint8_t)>
void convert_pairs(const unsigned char* bytes, int start, int n, uint64_t opens,
                   unsigned char* out) {
  unsigned char padded[1 + 64 + 1] = {};  // a byte before, and 0 past the line
  std::memcpy(padded + 1, bytes, static_cast<size_t>(n));
  const unsigned char* data = padded + 1;
  opens &= ~low_bits(start);
  const uint64_t seconds = find_pair_trails(opens, false);
  unsigned char first[64], second[64], shown[64];
  spread(opens & ~seconds, first);
  spread(seconds, second);
  for (int k = 0; k < 64; ++k) {
    const unsigned char as_first = lead_of(data[k]);
    const unsigned char as_second = trail_of(data[k - 1], data[k]);
    shown[k] = static_cast<unsigned char>((first[k] & as_first) | (second[k] & as_second) |
                                          (~(first[k] | second[k]) & data[k]));
  }
  std::memcpy(out + start, shown + start, static_cast<size_t>(n - start));
}

// Any position but SINGLE opens a pair; escapes and single-byte text pass.
void convert_jis(const unsigned char* bytes, int start, int n,
                 const ByteCell* cells, unsigned char* out) {
  unsigned char positions[64];
  std::memcpy(positions, cells, static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) positions[k] &= cell_position_mask;
  const uint64_t opens = mask_bytes_in_range(positions, n, 1, 0xFF);  // not SINGLE
  convert_pairs<sjis_lead_of_jis, sjis_trail_of_jis>(bytes, start, n, opens, out);
}

// The high bit alone opens a pair, so the 0x8E and 0x8F prefixes go
// through the same arithmetic as any lead byte.
void convert_euc(const unsigned char* bytes, int start, int n,
                 const ByteCell*, unsigned char* out) {
  const uint64_t opens = mask_bytes_in_range(bytes, n, 0x80, 0xFF);
  convert_pairs<sjis_lead_of_euc, sjis_trail_of_euc>(bytes, start, n, opens, out);
}

// The display of a UTF-8 line is its laid-out text converted as
// utf8_to_mbcs converts a text: each sequence of the line copied, the
// next bytes taken by the lead byte's length whatever they are, with a
// space added after every three-byte sequence, where a double-byte form
// takes one column less than its data; the text ends at its first zero
// byte. Decoding that text gives back the line's own sequences, so the
// layout and both conversion steps go in one pass over the line, in the
// call's own storage.
void convert_utf8(const unsigned char* bytes, int start, int n,
                  const ByteCell*, unsigned char* out) {
  unsigned char local[kScratchSize] = {};
  unsigned char* scratch = max_char_bytes() <= kScratchSize ? local : nullptr;
  unsigned char line[64 + 2] = {};  // past the line, a sequence reads 0
  std::memcpy(line, bytes, static_cast<size_t>(n));
  unsigned char text[2 * 2 * 64 + 2];  // two units at most per data byte
  const size_t wanted = static_cast<size_t>(n - start);
  size_t used = 0;
  for (int k = start; k < n && used < wanted;) {
    const size_t length = utf8_sequence_length(line[k]);
    // The text ends at its first zero byte; the bytes of a sequence from
    // there on read 0. Selected without branches, since the lengths of
    // random bytes cannot be foreseen.
    unsigned char taken[3];
    taken[0] = line[k];
    taken[1] = static_cast<unsigned char>(line[k + 1] * (length > 1));
    taken[2] = static_cast<unsigned char>(line[k + 2] * ((length > 2) & (taken[1] != 0)));
    const bool text_ends = taken[length - 1] == 0;
    const uint16_t unit = utf8_sequence_unit(taken, length);
    if (unit == 0) break;  // a zero unit ends the text
    // A byte order mark is dropped only as the text's first unit.
    if (k != start || !is_byte_order_mark(unit)) used += append_unit(text + used, unit, scratch);
    if (text_ends) break;
    // The added space is a unit of its own, and 0x20 in every code page.
    text[used] = 0x20;
    used += length == 3;
    k += static_cast<int>(length);
  }
  const size_t shown = used < wanted ? used : wanted;
  std::memcpy(out + start, text, shown);
  std::memset(out + start + shown, 0, wanted - shown);
}

void put_ucs2_unit(unsigned char* out, int column, uint16_t unit,
                   unsigned char* scratch, unsigned char mark) {
  const int result = scratch ? unit_to_mbcs(scratch, unit) : -1;
  if (result == 2) {
    out[column] = scratch[0];
    out[column + 1] = scratch[1];
    return;
  }
  const bool printable = result == 1 && scratch[0] >= 0x20;
  out[column] = printable ? scratch[0] : mark;
  out[column + 1] = 0x20;
}

// Low byte first, unless the file's mark said otherwise.
unsigned ucs2_unit(const unsigned char* pair, bool high_first) {
  return high_first ? (pair[0] << 8) | pair[1] : pair[0] | (pair[1] << 8);
}

void convert_ucs2(const unsigned char* bytes, int start, int n,
                  const ByteCell*, unsigned char* out) {
  const unsigned char mark = settings.nonprint_mark;
  const bool high_first = settings.ucs2_big_endian;
  unsigned char local[kScratchSize];
  unsigned char* scratch = max_char_bytes() <= kScratchSize ? local : nullptr;
  // A unit holding any of the first start bytes is masked as a whole.
  if ((start & 1) && start < n) out[start] = mark;
  int column = start + (start & 1);
  if (column == 0 && n >= 2) {
    const unsigned first = ucs2_unit(bytes, high_first);
    if (is_byte_order_mark(static_cast<uint16_t>(first))) {
      out[0] = mark;
      out[1] = mark;
      column = 2;
    }
  }
  for (; column + 1 < n; column += 2) {
    const auto unit = static_cast<uint16_t>(ucs2_unit(bytes + column, high_first));
    put_ucs2_unit(out, column, unit, scratch, mark);
  }
  // The odd last byte belongs to no unit.
  if (column < n) out[column] = 0;
}

static_assert(ASCII == 0 && SJIS == 1 && JIS == 2 && EUC == 3 && UTF8 == 4 &&
              UCS2 == 5);

// Indexed by Interpretation; any other value shows the bytes as they are.
constexpr LineConverter kConverters[] = {
    convert_as_is, convert_as_is, convert_jis,
    convert_euc,   convert_utf8,  convert_ucs2,
};

LineConverter converter_for(int32_t interpretation) {
  constexpr int32_t count = sizeof kConverters / sizeof kConverters[0];
  if (interpretation < 0 || interpretation >= count) return convert_as_is;
  return kConverters[interpretation];
}

}  // namespace

void convert_line_for_display(const unsigned char* bytes, int start, int n,
                              const ByteCell* cells, unsigned char* out) {
  if (n <= 0) return;
  if (start < 0) start = 0;
  if (start > n) start = n;
  std::memset(out, settings.nonprint_mark, static_cast<size_t>(start));
  if (start == n) return;
  converter_for(settings.interpretation)(bytes, start, n, cells, out);
}
