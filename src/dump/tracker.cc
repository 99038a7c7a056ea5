// Where each byte stands within its character, from lead-byte ranges and
// byte counts only: trail and continuation bytes are never checked.
#include <bit>

#include "bits/bits.h"
#include "driver/settings.h"
#include "dump/tracker.h"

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

// --- Whole runs -----------------------------------------------------------
//
// The SJIS and EUC rules are one machine: an open character takes any next
// byte as its last, and a lead byte opens one otherwise. Which bytes end up
// trail bytes depends only on the runs of consecutive lead bytes, so it can
// be had with a few 64-bit operations instead of a step per byte. UCS-2
// alternates. The JIS machine goes from one byte that changes its state to
// the next, and UTF-8 from one character to the next.

namespace {

// Positions from the bytes that open and close characters; every other
// byte keeps the position of the byte before it.
RunPositions positions_of_events(uint64_t opens, uint64_t closes, uint64_t valid,
                                 CharPosition before) {
  const uint64_t events = opens | closes;
  const uint64_t until_first = events ? (events & (0 - events)) - 1 : valid;
  const uint64_t keep_before = until_first & ~events & valid;
  RunPositions r = {opens, 0, closes | (valid & ~events & ~until_first)};
  if (before == LEAD) r.lead |= keep_before;
  if (before == MIDDLE) r.middle |= keep_before;
  if (before == LAST) r.last |= keep_before;
  return r;
}

CharPosition position_of_last_byte(const RunPositions& r, int count, CharPosition before) {
  if (count == 0) return before;
  const uint64_t bit = uint64_t{1} << (count - 1);
  if (r.lead & bit) return LEAD;
  if (r.middle & bit) return MIDDLE;
  if (r.last & bit) return LAST;
  return SINGLE;
}

RunPositions track_pairs(const unsigned char* bytes, int count, CharPosition* position,
                         unsigned char low, unsigned char high, bool sets_length) {
  const uint64_t valid = low_bits(count);
  const uint64_t leads = mask_bytes_in_range(bytes, count, low, high);
  const uint64_t trails = find_pair_trails(leads, char_tracker.pending > 0) & valid;
  const uint64_t opens = leads & ~trails;
  RunPositions r = positions_of_events(opens, trails, valid, *position);
  if (count > 0) {
    if (sets_length && (opens | trails)) {
      // The latest event decides: an opened pair is two bytes long.
      const int latest = 63 - std::countl_zero(opens | trails);
      char_tracker.expected_length = (opens >> latest & 1) ? 2 : 1;
    }
    char_tracker.pending = (opens >> (count - 1) & 1) ? 1 : 0;
  }
  *position = position_of_last_byte(r, count, *position);
  return r;
}

RunPositions track_alternation(int count, CharPosition* position) {
  const uint64_t valid = low_bits(count);
  const uint64_t leads = (char_tracker.pending > 0 ? ~even_bits : even_bits) & valid;
  RunPositions r = {leads, 0, valid & ~leads};
  if (count > 0) {
    char_tracker.expected_length = 2;
    char_tracker.pending = (char_tracker.pending > 0) == (count % 2 == 0) ? 1 : 0;
  }
  *position = position_of_last_byte(r, count, *position);
  return r;
}

// Whether the byte ends the wait of an escape state.
bool stops_of_byte(int32_t state, unsigned char byte) {
  if (state == JIS_ESC) return byte == '$' || byte == '(';
  if (state == JIS_ESC_DOLLAR) return byte == '@' || byte == 'B';
  return byte == 'B' || byte == 'H' || byte == 'I' || byte == 'J';
}

// The JIS machine changes state only at a few byte values, which depend on
// the state: ESC (and SO, SI in two-byte mode), or the byte that completes
// the escape sequence it waits for. Up to such a byte every state does the
// same to each byte, so only those bytes go through the machine one by one.
RunPositions track_jis_run(const unsigned char* bytes, int count, CharPosition* position) {
  // The masks of each state's stop bytes, each made when first needed: text
  // mostly needs those of the two modes, random bytes those of all states.
  uint64_t stops[5];
  bool made[5] = {};
  const auto any = [&](unsigned char low, unsigned char high) {
    return mask_bytes_in_range(bytes, count, low, high);
  };
  const auto stops_of = [&](int32_t state) {
    const int k = state == JIS_SINGLE ? 0 : state == JIS_DOUBLE ? 1 : state == JIS_ESC ? 2
                : state == JIS_ESC_DOLLAR ? 3 : 4;
    if (!made[k]) {
      switch (k) {
        case 0: stops[k] = any(0x1B, 0x1B); break;
        case 1: stops[k] = any(0x1B, 0x1B) | any(0x0E, 0x0F); break;
        case 2: stops[k] = any('$', '$') | any('(', '('); break;
        case 3: stops[k] = any('@', '@') | any('B', 'B'); break;
        default: stops[k] = any('B', 'B') | any('H', 'J'); break;
      }
      made[k] = true;
    }
    return stops[k];
  };
  RunPositions r = {0, 0, 0};
  CharTracker& t = char_tracker;
  for (int i = 0; i < count;) {
    // An escape sequence mostly goes on with its next byte at once.
    const bool waiting = t.jis_state != JIS_SINGLE && t.jis_state != JIS_DOUBLE;
    const uint64_t ahead = waiting && (stops_of_byte(t.jis_state, bytes[i]))
                               ? uint64_t{1} << i
                               : stops_of(t.jis_state) & ~low_bits(i);
    const int end = ahead ? std::countr_zero(ahead) : count;
    if (end > i) {
      const uint64_t span = low_bits(end) & ~low_bits(i);
      if (t.jis_state == JIS_DOUBLE) {
        // Pairs alternate from here; an open pair takes the first byte.
        const uint64_t leads = (((t.pending > 0) == (i % 2 == 0)) ? ~even_bits : even_bits) & span;
        r.lead |= leads;
        r.last |= span & ~leads;
        const bool ends_open = leads >> (end - 1) & 1;
        t.pending = ends_open ? 1 : 0;
        *position = ends_open ? LEAD : LAST;
      } else if (t.jis_state == JIS_ESC_PAREN) {
        // Waiting for the final byte leaves every position as it was.
        if (*position == LEAD) r.lead |= span;
        if (*position == MIDDLE) r.middle |= span;
        if (*position == LAST) r.last |= span;
      } else {
        *position = SINGLE;
      }
    }
    if (end == count) break;
    track_jis(bytes[end], position);
    const uint64_t bit = uint64_t{1} << end;
    if (*position == LEAD) r.lead |= bit;
    if (*position == MIDDLE) r.middle |= bit;
    if (*position == LAST) r.last |= bit;
    i = end + 1;
  }
  return r;
}

// The length of the character that a byte opens in the UTF-8 rule.
constexpr auto utf8_lengths = [] {
  struct Table {
    unsigned char of[256];
  } table{};
  for (unsigned b = 0; b < 256; ++b) table.of[b] = b < 0x80 ? 1 : (b >= 0xC0 && b <= 0xDF) ? 2 : 3;
  return table;
}();

// A character at a time: once the character open before the run is
// finished, each lead byte says how many bytes its character takes.
RunPositions track_utf8_run(const unsigned char* bytes, int count, CharPosition* position) {
  RunPositions r = {0, 0, 0};
  int i = 0;
  for (; i < count && char_tracker.pending > 0; ++i) {
    track_utf8(bytes[i], position);
    if (*position == MIDDLE) r.middle |= uint64_t{1} << i;
    if (*position == LAST) r.last |= uint64_t{1} << i;
  }
  int length = 0;
  while (i < count) {
    // Without branches on the length, which random bytes make unforeseeable;
    // bits for bytes past the run fall off the end or are dropped below.
    length = utf8_lengths.of[bytes[i]];
    const uint64_t bit = uint64_t{1} << i;
    r.lead |= bit * (length > 1);
    r.middle |= (bit << 1) * (length == 3);
    r.last |= (bit << (length - 1)) * (length > 1);
    i += length;
  }
  const uint64_t valid = low_bits(count);
  r.middle &= valid;
  r.last &= valid;
  if (length > 0) {
    // The last character started decides the length and what is open.
    const int seen = length - (i - count);
    char_tracker.expected_length = length;
    char_tracker.pending = seen < length ? seen : 0;
    const int last_byte = count - 1;
    *position = (r.lead >> last_byte & 1) ? LEAD : (r.middle >> last_byte & 1) ? MIDDLE
              : (r.last >> last_byte & 1) ? LAST : SINGLE;
  }
  return r;
}

}  // namespace

RunPositions track_char_run(const unsigned char* bytes, int count, CharPosition* position,
                            int32_t interpretation) {
  switch (interpretation) {
    case SJIS: return track_pairs(bytes, count, position, 0x81, 0x9F, true);
    case EUC: return track_pairs(bytes, count, position, 0xA1, 0xDF, false);
    case UCS2: return track_alternation(count, position);
    case JIS: return track_jis_run(bytes, count, position);
    case UTF8: return track_utf8_run(bytes, count, position);
    default: {
      // ASCII leaves every position as it was.
      RunPositions r = {0, 0, 0};
      const uint64_t valid = low_bits(count);
      if (*position == LEAD) r.lead = valid;
      if (*position == MIDDLE) r.middle = valid;
      if (*position == LAST) r.last = valid;
      return r;
    }
  }
}
