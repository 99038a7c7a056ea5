// The settings and data of a fuzz target's input, taken a byte at a time;
// past its end every byte reads 0.
#ifndef MBPEEK_FUZZ_INPUT_H
#define MBPEEK_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
};

#endif
