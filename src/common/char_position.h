// Where a byte stands within its character: the tracker's answer for every
// byte, which the dump loop keeps for a line as bit masks.
#ifndef MBPEEK_COMMON_CHAR_POSITION_H
#define MBPEEK_COMMON_CHAR_POSITION_H

#include <cstdint>

enum CharPosition : uint8_t {
  SINGLE = 0,
  LEAD = 1,
  MIDDLE = 2,  // the second byte of a three-byte character (UTF-8, EUC)
  LAST = 3,
};

#endif
