// Where a byte stands within its character: the tracker's answer for every
// byte, which the dump loop keeps for a line as bit masks.
#ifndef MBPEEK_COMMON_CHAR_POSITION_H
#define MBPEEK_COMMON_CHAR_POSITION_H

#include <cstdint>

enum CharPosition : uint8_t {
  SINGLE = 0,
  LEAD = 1,
  MIDDLE = 2,  // an inner byte: the second of three, the second and third of four
  LAST = 3,
};

// The positions of the bytes of a line, or of a run of them, bit i for
// byte i; a byte in none of the masks is SINGLE.
struct PositionMasks {
  uint64_t lead;
  uint64_t middle;
  uint64_t last;
};

#endif
