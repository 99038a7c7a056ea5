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
  // Never more than the count asks for: the bytes after them stay for
  // whoever reads standard input next.
  const size_t capacity = settings.byte_count < gather_size ? settings.byte_count : gather_size;
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  const bool typed = settings.auto_detect && standard_input_is_terminal();
  if (typed) {
    // Typed lines show as they come, read as Shift_JIS whatever a file
    // before them was detected as: a terminal is never held back for
    // detection.
    settings.interpretation = SJIS;
  } else if (settings.auto_detect) {
    start = gather_input(stdin, bytes, capacity, capacity);
  } else if (settings.interpretation == UCS2) {
    // Two bytes tell the byte order; a terminal gives them with its first
    // line anyway.
    start = gather_input(stdin, bytes, capacity, capacity < 2 ? capacity : 2);
  }
  if (!typed) settle_interpretation(start, nullptr);
  if (with_header) print_file_header("-");
  uint32_t seek_error = 0;
  if (dump_stream(stdin, start, &seek_error)) return 1;
  note_failure(nullptr, seek_error);
  return 0;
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
