// The run of the tool: options, locale, then standard input or the walk.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "common/settings.h"
#include "convert/codepage.h"
#include "driver/driver.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "platform/platform.h"

int dump_standard_input(bool with_header) {
  prepare_standard_input();
  return dump_as_stream(stdin, nullptr, with_header);
}

int run_mbpeek(int argc, char** argv) {
  // Before the options, whose note masks a name on a UTF-8 terminal as
  // every note does.
  read_terminal_codeset();
  std::vector<const char*> files;
  const CommandLine command = parse_options(argc, argv, &files);
  if (command != COMMAND_DUMP) {
    out_flush();
    return command == COMMAND_REJECTED ? -1 : 0;
  }
  switch_to_japanese_locale();
  prepare_standard_output();
  out_set_device_writes(standard_output_is_device());
  // Every failure has been reported where it happened; the status only
  // tells a script that there was one.
  int status = 0;
  // "-" alone is standard input just as no file argument is: no header.
  if (files.empty() || (files.size() == 1 && is_standard_input(files[0]))) {
    if (!dump_standard_input(false)) status = 1;
  } else {
    for (const char* file : files) {
      const int dumped = is_standard_input(file) ? dump_standard_input(true) : walk_pattern(file);
      if (!dumped) status = 1;
    }
  }
  out_flush();
  return status;
}
