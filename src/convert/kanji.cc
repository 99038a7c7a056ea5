// JIS X 0208 pairs into Shift_JIS by arithmetic alone. Any byte pair gives
// a result, so the display never has to reject malformed JIS or EUC text.
// The byte rules themselves are inline in the header, where the line
// display uses them a whole line at a time.
#include "convert/kanji.h"

namespace {

uint16_t join(unsigned char lead, unsigned char trail) {
  return static_cast<uint16_t>((lead << 8) | trail);
}

}  // namespace

uint16_t jis_to_sjis(unsigned first, unsigned second) {
  const auto f = static_cast<uint8_t>(first), s = static_cast<uint8_t>(second);
  return join(sjis_lead_of_jis(f), sjis_trail_of_jis(f, s));
}

uint16_t euc_to_sjis(unsigned first, unsigned second) {
  const auto f = static_cast<uint8_t>(first), s = static_cast<uint8_t>(second);
  return join(sjis_lead_of_euc(f), sjis_trail_of_euc(f, s));
}
