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
  prepare_standard_input();
  return dump_as_stream(stdin, nullptr);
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
