// The Windows console shows the code page 932 row itself.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/platform.h"

void read_terminal_codeset() {}

// Windows file names cannot hold control bytes: every name is written as
// the system gave it.
NameForm name_form(StandardStream) { return NAME_AS_GIVEN; }

namespace {

// Only a console has a console mode: a pipe, a file and the NUL device,
// which the C runtime's isatty also takes for a terminal, have none.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

bool is_console(FILE* stream) {
  return is_console(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace

// The C runtime opens standard input in text mode, which would drop every
// CR before an LF and end a file or a pipe at its first 0x1A; a console
// keeps it, so that Ctrl+Z still ends typed input.
void prepare_standard_input() {
  if (!is_console(stdin)) _setmode(_fileno(stdin), _O_BINARY);
}

bool stream_is_terminal(FILE* stream) { return is_console(stream); }

bool standard_output_is_terminal() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool standard_output_is_device() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

bool terminal_is_utf8() { return false; }
