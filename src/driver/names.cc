// Names as the tool prints them. The character row never lets a control
// byte through to a terminal; a file name must not be the way around it.
#include "driver/driver.h"

namespace {

bool is_c0_or_delete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// U+0080..U+009F, which a UTF-8 terminal takes as controls, are the pairs
// C2 80..C2 9F. A C2 before anything else is left to the terminal, which
// shows it as the malformed byte it is.
bool is_c1_pair(std::string_view name, size_t at) {
  return at + 1 < name.size() && static_cast<unsigned char>(name[at]) == 0xC2 &&
         static_cast<unsigned char>(name[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(name[at + 1]) <= 0x9F;
}

}  // namespace

std::string shown_in_note(std::string_view name) {
  return shown_name(name, name_form(STANDARD_ERROR));
}

std::string shown_name(std::string_view name, NameForm form) {
  if (form == NAME_AS_GIVEN) return std::string(name);
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size(); ++at) {
    if (is_c0_or_delete(static_cast<unsigned char>(name[at]))) {
      shown += '?';
    } else if (form == NAME_MASKED_UTF8 && is_c1_pair(name, at)) {
      shown += '?';
      ++at;
    } else {
      shown += name[at];
    }
  }
  return shown;
}
