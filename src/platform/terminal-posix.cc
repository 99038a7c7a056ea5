// POSIX has no console that shows code page 932: on a UTF-8 terminal the
// character row is converted so that each column is still one cell
// (convert/utf8_row.h).
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

#include "platform/platform.h"

namespace {

bool utf8_terminal = false;

}  // namespace

void read_terminal_codeset() {
  // Only the character types, in a locale of their own: the tool's stays
  // "C", so that error texts and everything else stay as they are. Freed
  // at once, the locale's data is unmapped again, 150 KiB that the dump
  // never reads.
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (!user) return;
  const char* codeset = nl_langinfo_l(CODESET, user);
  utf8_terminal = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
  freelocale(user);
}

// Asked each time a name is printed, once per file at most: nothing to
// keep, and no start-up cost for a dump of standard input.
NameForm name_form(StandardStream stream) {
  if (!isatty(stream == STANDARD_OUTPUT ? STDOUT_FILENO : STDERR_FILENO)) return NAME_AS_GIVEN;
  return utf8_terminal ? NAME_MASKED_UTF8 : NAME_MASKED;
}

void prepare_standard_input() {}

bool stream_is_terminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool standard_output_is_device() {
  struct stat status;
  return fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
}

bool terminal_is_utf8() { return utf8_terminal; }
