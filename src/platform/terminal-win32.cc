// The Windows console shows the code page 932 row itself.
#include "platform/platform.h"

void read_terminal_codeset() {}

// Windows file names cannot hold control bytes: every name is written as
// the system gave it.
NameForm name_form(StandardStream) { return NAME_AS_GIVEN; }

bool terminal_is_utf8() { return false; }
