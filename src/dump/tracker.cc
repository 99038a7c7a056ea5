// Where each byte stands within its character, from lead-byte ranges and
// byte counts only: trail and continuation bytes are never checked.
#include "driver/driver.h"
#include "dump/dump.h"

CharTracker char_tracker = {0, 1, JIS_SINGLE};

void reset_char_tracker() { char_tracker = {0, 1, JIS_SINGLE}; }

namespace {

// Opens a character with this byte, or closes the open one with it.
void open_or_close(CharPosition* position) {
  if (char_tracker.pending > 0) {
    *position = LAST;
    char_tracker.pending = 0;
  } else {
    *position = LEAD;
    char_tracker.pending = 1;
  }
}

// Only 0x81..0x9F lead here: 0xE0..0xFC pairs count as two single bytes.
void track_sjis(unsigned char byte, CharPosition* position) {
  if (char_tracker.pending > 0) {
    *position = LAST;
    char_tracker.pending = 0;
    char_tracker.expected_length = 1;
  } else if (byte >= 0x81 && byte <= 0x9F) {
    *position = LEAD;
    char_tracker.pending = 1;
    char_tracker.expected_length = 2;
  }
}

// Only 0xA1..0xDF lead here, not the prefixes 0x8E and 0x8F.
void track_euc(unsigned char byte, CharPosition* position) {
  if (char_tracker.pending > 0 || (byte >= 0xA1 && byte <= 0xDF)) open_or_close(position);
}

// Characters are one, two or three bytes long; whatever is not ASCII and
// not a two-byte lead opens three bytes.
void track_utf8(unsigned char byte, CharPosition* position) {
  CharTracker& t = char_tracker;
  if (t.pending > 0) {
    if (t.pending < t.expected_length - 1) {
      *position = MIDDLE;
      ++t.pending;
    } else {
      *position = LAST;
      t.pending = 0;
    }
  } else if (byte < 0x80) {
    *position = SINGLE;
    t.expected_length = 1;
  } else {
    *position = LEAD;
    t.pending = 1;
    t.expected_length = (byte >= 0xC0 && byte <= 0xDF) ? 2 : 3;
  }
}

void track_ucs2(CharPosition* position) {
  char_tracker.expected_length = 2;
  open_or_close(position);
}

// The escape machine: only JIS_DOUBLE makes two-byte characters; escape
// bytes and single-byte text are SINGLE.
void track_jis(unsigned char byte, CharPosition* position) {
  CharTracker& t = char_tracker;
  switch (t.jis_state) {
    case JIS_SINGLE:
      if (byte == 0x1B) t.jis_state = JIS_ESC;
      *position = SINGLE;
      return;
    case JIS_ESC:
      if (byte == '$') t.jis_state = JIS_ESC_DOLLAR;
      if (byte == '(') t.jis_state = JIS_ESC_PAREN;
      *position = SINGLE;
      return;
    case JIS_ESC_DOLLAR:
      if (byte == '@' || byte == 'B') t.jis_state = JIS_DOUBLE;
      *position = SINGLE;
      return;
    case JIS_DOUBLE:
      if (byte == 0x0E || byte == 0x0F) {
        t.jis_state = JIS_SINGLE;
        *position = SINGLE;
      } else if (byte == 0x1B) {
        t.jis_state = JIS_ESC;
        *position = SINGLE;
      } else {
        open_or_close(position);
      }
      return;
    case JIS_ESC_PAREN:
      // Only the designations that end two-byte mode clear an open pair.
      if (byte == 'B' || byte == 'H' || byte == 'I' || byte == 'J') {
        t.jis_state = JIS_SINGLE;
        *position = SINGLE;
        t.pending = 0;
      }
      return;
  }
}

}  // namespace

int track_char_byte(unsigned char byte, CharPosition* position, int32_t interpretation) {
  switch (interpretation) {
    case SJIS: track_sjis(byte, position); break;
    case JIS: track_jis(byte, position); break;
    case EUC: track_euc(byte, position); break;
    case UTF8: track_utf8(byte, position); break;
    case UCS2: track_ucs2(position); break;
    default: break;  // ASCII changes nothing
  }
  return char_tracker.pending;
}
