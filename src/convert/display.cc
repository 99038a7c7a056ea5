// One display byte per data byte, in Shift_JIS, so that every character of
// the character row covers exactly the columns of its own data bytes.
//
// The characters of JIS and EUC go a whole line at a time. The plain
// statement of each rule, a character at a time on jis_to_sjis,
// euc_to_sjis, the UTF-8 decoder and the code page service, is
// reference_convert_line in tests/support/reference.cc; the tests hold
// this code to it.
#include <bit>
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

// The cells come as the mask of the bytes that are not SINGLE; only JIS
// reads it.
using LineConverter = void (*)(const unsigned char* bytes, int start, int n,
                               uint64_t not_single, unsigned char* out);

void convert_as_is(const unsigned char* bytes, int start, int n,
                   uint64_t, unsigned char* out) {
  std::memcpy(out + start, bytes + start, static_cast<size_t>(n - start));
}

// Bit k of the mask as byte k, 0x00 or 0xFF.
void spread(uint64_t mask, unsigned char* bytes) {
  for (int j = 0; j < 8; ++j) {
    const uint64_t eight = spread_bits(static_cast<unsigned char>(mask >> (8 * j))) * 0xFF;
    std::memcpy(bytes + 8 * j, &eight, 8);
  }
}

// Walking from start, the pairs whose first and second bytes the masks
// give (frame_characters) show as their Shift_JIS form, and every other
// byte as itself. The whole line goes at once: every byte's form as a first
// and as a second byte, then the choice among them. The forms are template
// arguments, each taking the byte it forms and reading the byte before it
// (0 before the line, 0 past it). EUC A4 A2 41 DE A1, masks byte 0 first:
//   firsts   1001 0
//   seconds  0100 1
// so bytes 0 and 3 show as lead bytes, 1 and 4 as trail bytes of the byte
// before them, and 2 as itself: 82 A0 41 9F 9F.
template <uint8_t (*lead_of)(uint8_t), uint8_t (*trail_of)(uint8_t, uint8_t)>
void convert_pairs(const unsigned char* bytes, int start, int n, const CharacterFrames& frames,
                   unsigned char* out) {
  unsigned char padded[1 + 64 + 1] = {};  // a byte before, and 0 past the line
  std::memcpy(padded + 1, bytes, static_cast<size_t>(n));
  const unsigned char* data = padded + 1;
  unsigned char first[64], second[64], shown[64];
  spread(frames.firsts, first);
  spread(frames.seconds, second);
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
                 uint64_t not_single, unsigned char* out) {
  convert_pairs<sjis_lead_of_jis, sjis_trail_of_jis>(
      bytes, start, n, frame_characters(not_single & low_bits(n), 0, start), out);
}

// Every byte from 0x80 opens a character, 0x8F one of three bytes. Pairs
// show as their Shift_JIS form, except that the prefix 0x8E with a
// half-width katakana byte shows that byte and a blank; a three-byte
// character has no Shift_JIS form and shows 0 (the mark) and two blanks,
// inside the line only. 8E B1 41 shows as B1 20 41, 8F A2 AF 41 as
// 00 20 20 41. The characters of the two prefixes are few: they are put
// over what the pairs of the whole line show.
void convert_euc(const unsigned char* bytes, int start, int n, uint64_t,
                 unsigned char* out) {
  const uint64_t leads = mask_high_bytes(bytes, n);
  const uint64_t prefixes = mask_bytes_in_range(bytes, n, 0x8E, 0x8F) & ~low_bits(start);
  uint64_t long_leads = 0;
  for (uint64_t p = prefixes; p; p &= p - 1)
    if (bytes[std::countr_zero(p)] == 0x8F) long_leads |= p & (0 - p);
  const CharacterFrames frames = frame_characters(leads, long_leads, start);
  convert_pairs<sjis_lead_of_euc, sjis_trail_of_euc>(bytes, start, n, frames, out);
  for (uint64_t p = frames.firsts & prefixes; p; p &= p - 1) {
    const int k = std::countr_zero(p);
    const unsigned char next = k + 1 < n ? bytes[k + 1] : 0;
    if (bytes[k] == 0x8F) {
      out[k] = 0;
      for (int i = k + 1; i < k + 3 && i < n; ++i) out[i] = 0x20;
    } else if (next >= 0xA1 && next <= 0xDF) {
      out[k] = next;
      out[k + 1] = 0x20;
    }
  }
}

// Each sequence shows by itself over exactly its columns: a byte below
// 0x80 as itself, a longer sequence as the form of its unit (one or two
// bytes), then blanks up to its length; a unit without a form shows 0,
// which the renderer shows as the mark. 41 C3 A9 E3 81 82 EF BD B1 EF BB BF
// shows as 41 | 65 20 | 82 A0 20 | B1 20 20 | 00 20 20: A, e for é, the
// hiragana a, the half-width katakana a, and a byte order mark, which has
// no form.
void convert_utf8(const unsigned char* bytes, int start, int n, uint64_t,
                  unsigned char* out) {
  unsigned char local[kScratchSize] = {};
  unsigned char* scratch = max_char_bytes() <= kScratchSize ? local : nullptr;
  unsigned char line[64 + 2] = {};  // past the line, a sequence reads 0
  std::memcpy(line, bytes, static_cast<size_t>(n));
  unsigned char shown[64 + 2];  // a sequence cut by the line end spills past n
  for (int k = start; k < n;) {
    if (line[k] < 0x80) {
      shown[k] = line[k];
      ++k;
      continue;
    }
    const size_t length = utf8_sequence_length(line[k]);
    const int size = unit_form(utf8_sequence_unit(line + k, length), scratch);
    // Three columns whatever the length: a two-byte sequence's third is
    // the next one's first, written again by it.
    shown[k] = size > 0 ? scratch[0] : 0;
    shown[k + 1] = size == 2 ? scratch[1] : 0x20;
    shown[k + 2] = 0x20;
    k += static_cast<int>(length);
  }
  std::memcpy(out + start, shown + start, static_cast<size_t>(n - start));
}

void put_ucs2_unit(unsigned char* out, int column, uint16_t unit,
                   unsigned char* scratch, unsigned char mark) {
  const int size = unit_form(unit, scratch);
  if (size == 2) {
    out[column] = scratch[0];
    out[column + 1] = scratch[1];
    return;
  }
  const bool printable = size == 1 && scratch[0] >= 0x20;
  out[column] = printable ? scratch[0] : mark;
  out[column + 1] = 0x20;
}

// Low byte first, unless the file's mark said otherwise.
unsigned ucs2_unit(const unsigned char* pair, bool high_first) {
  return high_first ? (pair[0] << 8) | pair[1] : pair[0] | (pair[1] << 8);
}

void convert_ucs2(const unsigned char* bytes, int start, int n, uint64_t,
                  unsigned char* out) {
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

void convert_line_bits(const unsigned char* bytes, int start, int n, uint64_t not_single,
                       unsigned char* out) {
  if (n <= 0) return;
  if (start < 0) start = 0;
  if (start > n) start = n;
  std::memset(out, settings.nonprint_mark, static_cast<size_t>(start));
  if (start == n) return;
  converter_for(settings.interpretation)(bytes, start, n, not_single, out);
}

void convert_line_for_display(const unsigned char* bytes, int start, int n,
                              const ByteCell* cells, unsigned char* out) {
  uint64_t not_single = 0;
  for (int i = 0; i < n && i < 64; ++i)
    not_single |= uint64_t{cell_position(cells[i]) != SINGLE} << i;
  convert_line_bits(bytes, start, n, not_single, out);
}
