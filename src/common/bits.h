// Bit masks over the bytes of a line, bit i for byte i, at most 64 bytes:
// the tracker's runs, the dump loop's cut marking and the line display work
// a whole line at a time through them.
#ifndef MBPEEK_COMMON_BITS_H
#define MBPEEK_COMMON_BITS_H

#include <cstddef>
#include <cstdint>

#include "common/byte_classes.h"

// The bytes at even indexes: bits 0, 2, 4, ..., 62.
constexpr uint64_t even_bits = 0x5555555555555555u;

// Bits 0..count-1, for a count of 0..64.
constexpr uint64_t low_bits(int count) {
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// Bits first..last, both included; 0 <= first <= last <= 63.
constexpr uint64_t bits_between(int first, int last) {
  return low_bits(last + 1) & ~low_bits(first);
}

// Bit i: bytes[i], i below count (at most 64), lies in low..high once the
// bits in flip are inverted, which makes two ranges one where they differ
// by those bits.
uint64_t mask_bytes_in_range(const unsigned char* bytes, int count, unsigned char low,
                             unsigned char high, unsigned char flip = 0);

// Several ranges of one run at once, the run read once: masks[k] for the
// bytes in spans[k].low..spans[k].high, for k below span_count (at most
// most_spans).
constexpr int most_spans = 5;
void mask_bytes_in_spans(const unsigned char* bytes, int count, const ByteRange* spans,
                         int span_count, uint64_t* masks);

// Bit i: bytes[i], i below count (at most 64), is a Shift_JIS lead byte
// (*leads) or trail byte (*trails).
void mask_sjis_bytes(const unsigned char* bytes, int count, uint64_t* leads, uint64_t* trails);

// Bit k: bytes[k + 1], k + 1 below count (at most 64), may follow bytes[k]
// as the second byte of a UTF-8 character (utf8_second_fits).
uint64_t utf8_seconds_fit_bits(const unsigned char* bytes, int count);

// The same three for count whole lines of 64 bytes one after the other,
// the masks of line l at l (at span_count * l for the spans): what each
// needs to begin is made once for all of them.
void mask_lines_in_spans(const unsigned char* lines, size_t count, const ByteRange* spans,
                         int span_count, uint64_t* masks);
void mask_sjis_lines(const unsigned char* lines, size_t count, uint64_t* leads, uint64_t* trails);
// mask_lines_in_spans of euc_spans (common/byte_classes.h), five masks a
// line, of which the katakana only where the kana prefix comes before
// them in the line: the tracker asks for no other. A line without a
// prefix byte, as text mostly is, then needs only the pair bytes and the
// high bytes.
void mask_euc_lines(const unsigned char* lines, size_t count, uint64_t* masks);
// JIS's four masks a line: ESC, SO or SI, and the ESCs that begin a whole
// escape of text within the line, into two-byte mode and into single-byte
// mode (jis_class_of, common/byte_classes.h).
void mask_jis_lines(const unsigned char* lines, size_t count, uint64_t* masks);
void utf8_seconds_fit_lines(const unsigned char* lines, size_t count, uint64_t* fits);

// Bit k of bits as byte k of the answer, 0 or 1: eight flags of a mask
// spread out for byte-wise work.
uint64_t spread_bits(unsigned char bits);

// The bytes that pairs take as their second byte, where each byte in leads
// opens a pair unless a pair before it takes it: bit i of the answer is set
// for byte i so taken. With open_before, byte 0 is taken by a pair opened
// before the run.
uint64_t find_pair_trails(uint64_t leads, bool open_before);

// The bytes of characters of two and of three bytes, from byte `from` on
// with nothing open before it: each byte in leads opens a character unless
// one before it takes it; a lead also in long_leads takes the two bytes
// after it, any other the one byte after it. Bits may reach past the bytes
// the caller has; it drops them.
struct CharacterFrames {
  uint64_t firsts;
  uint64_t seconds;
  uint64_t thirds;
};
CharacterFrames frame_long_characters(uint64_t leads, uint64_t long_leads, int from);

// Without long leads, as mostly, all characters are pairs.
inline CharacterFrames frame_characters(uint64_t leads, uint64_t long_leads, int from) {
  if (long_leads) return frame_long_characters(leads, long_leads, from);
  leads &= ~low_bits(from);
  const uint64_t trails = find_pair_trails(leads, false);
  return {leads & ~trails, trails, 0};
}

// The UTF-8 characters of a line that the character row shows, by their
// leads: those of three and of four bytes among them, the rest of two.
struct Utf8Frame {
  uint64_t leads;
  uint64_t three;
  uint64_t four;
};

#endif
