// The Windows console shows the code page 932 row itself.
#include <windows.h>

#include "platform/platform.h"

void read_terminal_codeset() {}

// Windows file names cannot hold control bytes: every name is written as
// the system gave it.
NameForm name_form(StandardStream) { return NAME_AS_GIVEN; }

// Only a console has a console mode: a pipe, a file and the NUL device,
// which the C runtime's isatty also takes for a terminal, have none.
bool standard_input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool terminal_is_utf8() { return false; }
