// The run-wide settings, which every subsystem reads.
#ifndef MBPEEK_COMMON_SETTINGS_H
#define MBPEEK_COMMON_SETTINGS_H

#include <cstdint>

// How the character row reads the bytes. The values are part of the
// interface: the header names are indexed by them.
enum Interpretation : int32_t {
  ASCII = 0,
  SJIS = 1,
  JIS = 2,
  EUC = 3,
  UTF8 = 4,
  UCS2 = 5,
};

struct Settings {
  int32_t interpretation;
  // UCS2 units high byte first: set for a detected file that begins FE FF.
  bool ucs2_big_endian;
  bool auto_detect;
  uint32_t group_length;  // always 8..64 once the options are parsed
  unsigned char nonprint_mark;
  uint32_t byte_count;  // whole_input unless "n=" sets a smaller count
  // 0..0xFFFFFFFF, or negative (down to -2^31), which no seek reaches.
  int64_t start_offset;
  bool verbose;
};

// The count that the help text shows as the default, 0xFFFFFFFF (n=-1):
// every input is dumped to its end, however long.
constexpr uint32_t whole_input = 0xFFFFFFFF;

// The one record of the run; written by parse_options, and afterwards
// only its interpretation and byte order, by dump_file between two files.
extern Settings settings;

// Puts every field back to its value before any option is read.
void reset_settings();

// The most bytes that one dump takes: the count, or all there is.
inline uint64_t most_bytes_dumped() {
  return settings.byte_count == whole_input ? UINT64_MAX : settings.byte_count;
}

#endif
