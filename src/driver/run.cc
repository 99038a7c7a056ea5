// The run of the tool: options, locale, then standard input or the walk.
#include <cstddef>
#include <cstdio>

#include "common/settings.h"
#include "convert/codepage.h"
#include "driver/driver.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "platform/platform.h"

int dump_standard_input() {
  // Never more than the count asks for: the bytes after them stay for
  // whoever reads standard input next.
  const size_t capacity = settings.byte_count < gather_size ? settings.byte_count : gather_size;
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  if (settings.auto_detect) {
    // Typed lines show as they come, read as Shift_JIS: a terminal is
    // never held back for detection.
    if (standard_input_is_terminal()) return dump_stream(stdin);
    start = gather_input(stdin, bytes, capacity, capacity);
  } else if (settings.interpretation == UCS2) {
    // Two bytes tell the byte order; a terminal gives them with its first
    // line anyway.
    start = gather_input(stdin, bytes, capacity, capacity < 2 ? capacity : 2);
  }
  settle_interpretation(start, nullptr);
  return dump_stream(stdin, start);
}

int run_mbpeek(int argc, char** argv) {
  int pattern_count = 0;
  if (!parse_options(argc, argv, &pattern_count)) {
    out_flush();
    return -1;
  }
  switch_to_japanese_locale();
  read_terminal_codeset();
  prepare_standard_output();
  // Every failure has been reported where it happened; the status only
  // tells a script that there was one.
  int status = 0;
  if (pattern_count == 0) {
    if (!dump_standard_input()) status = 1;
  } else {
    for (int i = 1; i < argc; ++i)
      if (!is_option(argv[i]) && !walk_pattern(argv[i])) status = 1;
  }
  out_flush();
  return status;
}
