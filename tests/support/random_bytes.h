// Random inputs for the tests that hold the tool's code to the references:
// bytes drawn to hit every rule often (lead and trail ranges, escapes,
// controls, marks), and trackers in any state.
#ifndef MBPEEK_TESTS_RANDOM_BYTES_H
#define MBPEEK_TESTS_RANDOM_BYTES_H

#include <random>

#include "dump/tracker.h"

// Half of them from the values the rules look at, half any byte at all.
inline unsigned char telling_byte(std::mt19937& rng) {
  static const unsigned char telling[] = {
      0x00, 0x0A, 0x0D, 0x0E, 0x0F, 0x1A, 0x1B, 0x20, 0x24, 0x28, 0x3F, 0x40, 0x41, 0x42,
      0x48, 0x49, 0x4A, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x8E, 0x8F, 0x90, 0x9F, 0xA0, 0xA1,
      0xA4, 0xBB, 0xBF, 0xC0, 0xC2, 0xC3, 0xDF, 0xE0, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5,
      0xFC, 0xFD, 0xFE, 0xFF};
  if (rng() % 2) return telling[rng() % sizeof telling];
  return static_cast<unsigned char>(rng());
}

// A tracker in any of the states a dump can leave it in, and in more: an
// open character of any lead byte and length, that of one interpretation
// met by another.
inline CharTracker random_tracker(std::mt19937& rng) {
  static const int32_t jis_states[] = {JIS_SINGLE, JIS_ESC, JIS_ESC_DOLLAR, JIS_DOUBLE,
                                       JIS_ESC_PAREN};
  const auto pending = static_cast<int32_t>(rng() % 4);
  const auto length = static_cast<int32_t>(1 + rng() % 4);
  const int32_t state = jis_states[rng() % 5];
  return {pending, length, state, pending > 0 ? telling_byte(rng) : 0};
}

#endif
