// JIS X 0208 pairs into Shift_JIS by arithmetic alone. Any byte pair gives
// a result, so the display never has to reject malformed JIS or EUC text.
#include "convert/convert.h"

namespace {

uint16_t join(unsigned lead, unsigned trail) {
  return static_cast<uint16_t>(((lead & 0xFFu) << 8) | (trail & 0xFFu));
}

}  // namespace

uint16_t jis_to_sjis(unsigned first, unsigned second) {
  const unsigned h = (first & 0xFFu) >> 1;
  second &= 0xFFu;
  if (first & 1u) {
    // Odd rows: the trail skips 0x7F, which is never a trail byte.
    const unsigned lead = h + (h < 0x2Fu ? 0x71u : 0xB1u);
    return join(lead, second + (second <= 0x5Fu ? 0x1Fu : 0x20u));
  }
  const unsigned lead = h + (h <= 0x2Fu ? 0x70u : 0xB0u);
  return join(lead, second + 0x7Eu);
}

uint16_t euc_to_sjis(unsigned first, unsigned second) {
  const unsigned h = (first & 0xFFu) >> 1;
  second &= 0xFFu;
  if (first & 1u) {
    const unsigned lead = h + (h < 0x6Fu ? 0x31u : 0x71u);
    return join(lead, second - (second <= 0xDFu ? 0x61u : 0x60u));
  }
  const unsigned lead = h + (h <= 0x6Fu ? 0x30u : 0x70u);
  return join(lead, second - 2u);
}
