// The Windows console shows the code page 932 row itself.
#include <windows.h>

#include "platform/platform.h"

void read_terminal_codeset() {}

// Windows file names cannot hold control bytes: every name is written as
// the system gave it.
NameForm name_form(StandardStream) { return NAME_AS_GIVEN; }

// Only a console has a console mode: a pipe, a file and the NUL device,
// which the C runtime's isatty also takes for a terminal, have none.
namespace {

bool is_console(DWORD standard_handle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

}  // namespace

bool standard_input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool terminal_is_utf8() { return false; }
