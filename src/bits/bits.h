// Bit masks over the bytes of a line, bit i for byte i, at most 64 bytes:
// the tracker's runs, the dump loop's cut marking and the line display work
// a whole line at a time through them.
#ifndef MBPEEK_BITS_H
#define MBPEEK_BITS_H

#include <cstdint>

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

// Bit i: bytes[i], i below count (at most 64), lies in low..high.
uint64_t mask_bytes_in_range(const unsigned char* bytes, int count, unsigned char low,
                             unsigned char high);

// Bit k of bits as byte k of the answer, 0 or 1: eight flags of a mask
// spread out for byte-wise work.
uint64_t spread_bits(unsigned char bits);

// The bytes that pairs take as their second byte, where each byte in leads
// opens a pair unless a pair before it takes it: bit i of the answer is set
// for byte i so taken. With open_before, byte 0 is taken by a pair opened
// before the run.
uint64_t find_pair_trails(uint64_t leads, bool open_before);

#endif
