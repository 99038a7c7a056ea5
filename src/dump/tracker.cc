// Where each byte stands within its character, from lead-byte ranges and
// byte counts only: trail and continuation bytes are never checked.
//
// The rule comes twice: a byte at a time (track_char_byte), the plain
// statement that the tests hold the other to, and a run at a time
// (track_char_run), which the dump loop calls. The lead ranges and the
// lengths of characters are named once, for both.
#include <bit>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/settings.h"
#include "dump/tracker.h"

CharTracker char_tracker = {0, 1, JIS_SINGLE};

void reset_char_tracker() { char_tracker = {0, 1, JIS_SINGLE}; }

namespace {

// Two ranges of byte values, the same one twice where there is only one.
struct ByteRanges {
  ByteRange first;
  ByteRange second;
};

// The ranges are template arguments, so that every test and mask made of
// them has its bytes as constants.
template <ByteRanges ranges>
constexpr bool in_ranges(unsigned char byte) {
  return in_range(byte, ranges.first) || in_range(byte, ranges.second);
}

template <ByteRanges ranges>
uint64_t mask_of(const unsigned char* bytes, int count) {
  uint64_t mask = mask_bytes_in_range(bytes, count, ranges.first.low, ranges.first.high);
  if constexpr (ranges.second.low != ranges.first.low || ranges.second.high != ranges.first.high)
    mask |= mask_bytes_in_range(bytes, count, ranges.second.low, ranges.second.high);
  return mask;
}

// Opens a character of the given length with this byte.
void open_character(CharPosition* position, int length) {
  *position = LEAD;
  char_tracker.pending = 1;
  char_tracker.expected_length = length;
}

// The open character of UTF-8 or EUC takes the byte, whatever it is: as a
// MIDDLE while more than one byte is still to come, as its LAST otherwise.
bool middle_comes_next() {
  return char_tracker.pending > 0 && char_tracker.pending < char_tracker.expected_length - 1;
}

void continue_character(CharPosition* position) {
  if (middle_comes_next()) {
    *position = MIDDLE;
    ++char_tracker.pending;
  } else {
    *position = LAST;
    char_tracker.pending = 0;
  }
}

// Opens a pair with this byte, or closes the open one with it.
void open_or_close(CharPosition* position) {
  if (char_tracker.pending > 0) {
    *position = LAST;
    char_tracker.pending = 0;
  } else {
    *position = LEAD;
    char_tracker.pending = 1;
  }
}

void track_sjis(unsigned char byte, CharPosition* position) {
  if (char_tracker.pending > 0) {
    *position = LAST;
    char_tracker.pending = 0;
    char_tracker.expected_length = 1;
  } else if (is_sjis_lead_byte(byte)) {
    open_character(position, 2);
  }
}

// A byte below 0x80 between characters leaves everything as it was, so it
// keeps the LAST of the character before it.
void track_euc(unsigned char byte, CharPosition* position) {
  if (char_tracker.pending > 0)
    continue_character(position);
  else if (euc_sequence_length(byte) > 1)
    open_character(position, euc_sequence_length(byte));
}

void track_utf8(unsigned char byte, CharPosition* position) {
  if (char_tracker.pending > 0) {
    continue_character(position);
  } else if (utf8_sequence_length(byte) == 1) {
    *position = SINGLE;
    char_tracker.expected_length = 1;
  } else {
    open_character(position, static_cast<int>(utf8_sequence_length(byte)));
  }
}

void track_ucs2(CharPosition* position) {
  char_tracker.expected_length = 2;
  open_or_close(position);
}

// The bytes of the escape machine: ESC; after it the byte that begins a
// designation of two-byte mode ($) or of single-byte mode ((); the final
// byte of each; and SO and SI, which end two-byte mode.
constexpr unsigned char jis_escape = 0x1B;
constexpr unsigned char jis_to_double = '$';
constexpr unsigned char jis_to_single = '(';
constexpr ByteRange jis_shifts = {0x0E, 0x0F};

// The bytes at which a state of the escape machine does something else
// than with the bytes before: ESC, and SO or SI in two-byte mode; in an
// escape state, the byte that completes the sequence it waits for.
constexpr ByteRanges single_stops = {{jis_escape, jis_escape}, {jis_escape, jis_escape}};
constexpr ByteRanges esc_stops = {{jis_to_double, jis_to_double}, {jis_to_single, jis_to_single}};
constexpr ByteRanges esc_dollar_stops = {{'@', '@'}, {'B', 'B'}};
constexpr ByteRanges esc_paren_stops = {{'B', 'B'}, {'H', 'J'}};

// The state that a whole escape ESC kind final_byte leads to: two-byte
// mode, single-byte mode, or -1 for bytes that make no escape of text.
int32_t state_after_escape(unsigned char kind, unsigned char final_byte) {
  if (kind == jis_to_double && in_ranges<esc_dollar_stops>(final_byte)) return JIS_DOUBLE;
  if (kind == jis_to_single && in_ranges<esc_paren_stops>(final_byte)) return JIS_SINGLE;
  return -1;
}

// The escape machine: only JIS_DOUBLE makes two-byte characters; escape
// bytes and single-byte text are SINGLE.
void track_jis(unsigned char byte, CharPosition* position) {
  CharTracker& t = char_tracker;
  switch (t.jis_state) {
    case JIS_SINGLE:
      if (byte == jis_escape) t.jis_state = JIS_ESC;
      *position = SINGLE;
      return;
    case JIS_ESC:
      if (byte == jis_to_double) t.jis_state = JIS_ESC_DOLLAR;
      if (byte == jis_to_single) t.jis_state = JIS_ESC_PAREN;
      *position = SINGLE;
      return;
    case JIS_ESC_DOLLAR:
      if (in_ranges<esc_dollar_stops>(byte)) t.jis_state = JIS_DOUBLE;
      *position = SINGLE;
      return;
    case JIS_DOUBLE:
      if (in_range(byte, jis_shifts)) {
        t.jis_state = JIS_SINGLE;
        *position = SINGLE;
      } else if (byte == jis_escape) {
        t.jis_state = JIS_ESC;
        *position = SINGLE;
      } else {
        open_or_close(position);
      }
      return;
    case JIS_ESC_PAREN:
      // Only the designations that end two-byte mode clear an open pair.
      if (in_ranges<esc_paren_stops>(byte)) {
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
// Shift_JIS is a machine of pairs: an open character takes any next byte
// as its last, and a lead byte opens one otherwise. Which bytes end up
// trail bytes depends only on the runs of consecutive lead bytes, so it can
// be had with a few 64-bit operations instead of a step per byte; EUC is
// the same machine between its few three-byte characters. UCS-2 alternates.
// The JIS machine goes from one byte that changes its state to the next,
// and UTF-8 from one character to the next. In the worked examples a mask
// is written byte 0 first, one digit a byte.

namespace {

// Adds the bytes in bits to the mask of the given position.
void add_position(RunPositions* r, CharPosition position, uint64_t bits) {
  if (position == LEAD) r->lead |= bits;
  if (position == MIDDLE) r->middle |= bits;
  if (position == LAST) r->last |= bits;
}

// Without a branch, which text would make unforeseeable: a lead counts
// before a middle, a middle before a last, and LEAD | MIDDLE is LAST.
CharPosition position_of_last_byte(const RunPositions& r, int count, CharPosition before) {
  if (count == 0) return before;
  const int k = count - 1;
  const unsigned lead = r.lead >> k & 1;
  const unsigned middle = r.middle >> k & 1 & ~lead;
  const unsigned last = r.last >> k & 1 & ~lead & ~middle;
  return static_cast<CharPosition>(lead * LEAD | middle * MIDDLE | last * LAST);
}

// Where a byte by itself leaves the position as it was (Shift_JIS, EUC):
// the bytes of the run that belong to no character keep the position the
// run began with up to the first byte of a character, and the LAST of the
// character before them after it. SJIS 41 82 A0 42, begun at LAST:
//   lead 0100, last 0010, events 0110
//   until_first  1000  the bits below the lowest event: byte 0 keeps LAST
//   last         0011  the close, and byte 3 after it
// which gives LAST, LEAD, LAST, LAST.
void keep_positions_between(RunPositions* r, int count, CharPosition before) {
  const uint64_t valid = low_bits(count);
  const uint64_t events = r->lead | r->middle | r->last;
  const uint64_t until_first = events ? (events & (0 - events)) - 1 : valid;
  r->last |= valid & ~events & ~until_first;
  add_position(r, before, until_first & ~events & valid);
}

// Shift_JIS pairs from their lead bytes, with a pair open before the run
// taking its first byte. A pair sets the length to 2 and its close to 1,
// so the latest of them decides.
__attribute__((always_inline)) inline RunPositions track_sjis_run(const unsigned char* bytes,
                                                                  int count,
                                                                  CharPosition* position) {
  const uint64_t leads = mask_bytes_in_range(bytes, count, sjis_leads_flipped.low,
                                             sjis_leads_flipped.high, sjis_lead_flip);
  const uint64_t trails = find_pair_trails(leads, char_tracker.pending > 0) & low_bits(count);
  const uint64_t opens = leads & ~trails;
  RunPositions r = {opens, 0, trails};
  keep_positions_between(&r, count, *position);
  if (opens | trails) {
    const int latest = 63 - std::countl_zero(opens | trails);
    char_tracker.expected_length = (opens >> latest & 1) ? 2 : 1;
  }
  if (count > 0) char_tracker.pending = (opens >> (count - 1) & 1) ? 1 : 0;
  *position = position_of_last_byte(r, count, *position);
  return r;
}

// Bytes pair up by alternation: with nothing open the leads are the bytes
// at even indexes (1010 1010 ...), with a byte open the odd ones.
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
bool ends_escape_wait(int32_t state, unsigned char byte) {
  if (state == JIS_ESC) return in_ranges<esc_stops>(byte);
  if (state == JIS_ESC_DOLLAR) return in_ranges<esc_dollar_stops>(byte);
  return in_ranges<esc_paren_stops>(byte);
}

// The escapes of text, ESC $ B (or @) and ESC ( B (or H, I, J), whole at
// an ESC met in either mode: what the machine makes of their three bytes
// at once, all of them SINGLE. Answers false for any other bytes.
bool take_whole_escape(const unsigned char* escape, CharPosition* position) {
  if (escape[0] != jis_escape) return false;
  const int32_t state = state_after_escape(escape[1], escape[2]);
  if (state < 0) return false;
  char_tracker.jis_state = state;
  if (state == JIS_SINGLE) char_tracker.pending = 0;
  *position = SINGLE;
  return true;
}

// The JIS machine changes state only at its stop bytes. Up to such a byte
// every state does the same to each byte, so only those bytes go through
// the machine one by one. JIS 1B 24 42 30 22 21 22 begun in JIS_SINGLE: the
// ESC at 0 goes through the machine, 24 and 42 are each the stop of the
// state before them, and from 3 on the two-byte mode alternates LEAD and
// LAST up to the end, where no ESC, SO or SI comes.
// Text's way through the escape machine, a mode at a time: where the run
// begins in a mode, every ESC in it begins a whole escape of text
// (take_whole_escape) and no SO or SI comes in two-byte mode, the escapes
// alone change the mode, and the positions of each stretch between them
// follow from its mode. JIS 41 1B 24 42 30 22 from JIS_SINGLE: 41 SINGLE,
// the escape SINGLE, then LEAD and LAST. Answers false, having changed
// nothing, where the run is otherwise.
bool track_jis_text(const unsigned char* bytes, int count, CharPosition* position,
                    RunPositions* r) {
  static constexpr ByteRange mode_spans[2] = {{jis_escape, jis_escape}, jis_shifts};
  int32_t state = char_tracker.jis_state;
  if (state != JIS_SINGLE && state != JIS_DOUBLE) return false;
  uint64_t masks[2];
  mask_bytes_in_spans(bytes, count, mode_spans, 2, masks);
  const uint64_t shifts = masks[1];
  int32_t pending = char_tracker.pending;
  CharPosition at = *position;
  RunPositions found = {0, 0, 0};
  int from = 0;
  for (uint64_t escapes = masks[0];; escapes &= escapes - 1) {
    const int end = escapes ? std::countr_zero(escapes) : count;
    if (end > from) {
      const uint64_t span = low_bits(end) & ~low_bits(from);
      if (state == JIS_DOUBLE) {
        if (shifts & span) return false;
        // Pairs alternate from here; an open pair takes the first byte.
        const uint64_t leads = (((pending > 0) == (from % 2 == 0)) ? ~even_bits : even_bits) & span;
        found.lead |= leads;
        found.last |= span & ~leads;
        pending = (leads >> (end - 1) & 1) ? 1 : 0;
        at = pending ? LEAD : LAST;
      } else {
        at = SINGLE;
      }
    }
    if (end == count) break;
    if (end + 2 >= count) {
      // An escape cut by the end of the run: its bytes so far go through
      // the machine, which keeps waiting for the rest.
      char_tracker.jis_state = state;
      char_tracker.pending = pending;
      for (int i = end; i < count; ++i) {
        track_jis(bytes[i], &at);
        add_position(&found, at, uint64_t{1} << i);
      }
      *position = at;
      *r = found;
      return true;
    }
    state = state_after_escape(bytes[end + 1], bytes[end + 2]);
    if (state < 0) return false;
    if (state == JIS_SINGLE) pending = 0;
    at = SINGLE;
    from = end + 3;
  }
  char_tracker.jis_state = state;
  char_tracker.pending = pending;
  *position = at;
  *r = found;
  return true;
}

RunPositions track_jis_run(const unsigned char* bytes, int count, CharPosition* position) {
  RunPositions text;
  if (track_jis_text(bytes, count, position, &text)) return text;
  // The masks of each state's stop bytes, each made when first needed: text
  // mostly needs those of the two modes (the ESC, then SO and SI too),
  // random bytes those of all states.
  uint64_t stops[5];
  bool made[5] = {};
  const auto stops_of = [&](int32_t state) {
    const int k = state == JIS_SINGLE ? 0 : state == JIS_DOUBLE ? 1 : state == JIS_ESC ? 2
                : state == JIS_ESC_DOLLAR ? 3 : 4;
    if (!made[k]) {
      if (!made[0]) stops[0] = mask_of<single_stops>(bytes, count);
      made[0] = true;
      switch (k) {
        case 0: break;
        case 1:
          stops[k] = stops[0] | mask_bytes_in_range(bytes, count, jis_shifts.low, jis_shifts.high);
          break;
        case 2: stops[k] = mask_of<esc_stops>(bytes, count); break;
        case 3: stops[k] = mask_of<esc_dollar_stops>(bytes, count); break;
        default: stops[k] = mask_of<esc_paren_stops>(bytes, count); break;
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
    const uint64_t ahead = waiting && ends_escape_wait(t.jis_state, bytes[i])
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
        add_position(&r, *position, span);
      } else {
        *position = SINGLE;
      }
    }
    if (end == count) break;
    if (!waiting && end + 2 < count && take_whole_escape(bytes + end, position)) {
      i = end + 3;
      continue;
    }
    track_jis(bytes[end], position);
    add_position(&r, *position, uint64_t{1} << end);
    i = end + 1;
  }
  return r;
}

constexpr auto utf8_lengths = [] {
  struct Table {
    unsigned char of[256];
  } table{};
  for (unsigned b = 0; b < 256; ++b)
    table.of[b] = static_cast<unsigned char>(utf8_sequence_length(static_cast<unsigned char>(b)));
  return table;
}();

// The character open before a run takes its first bytes, one by one;
// answers how many.
int finish_open_character(int count, CharPosition* position, RunPositions* r) {
  int i = 0;
  for (; i < count && char_tracker.pending > 0; ++i) {
    continue_character(position);
    add_position(r, *position, uint64_t{1} << i);
  }
  return i;
}

// Text whose sequences are whole needs no walk: where the leads frame the
// run from `from` on by themselves (frame_utf8_by_leads), as in the line
// display, their positions follow from them. UTF-8 41 E3 81 82 C3 A9 from
// 0: lead 0100 01, middle 0010 00, last 0001 01. The last character opened
// decides the length and what is still open. Answers false, having
// changed nothing, where the bytes are framed otherwise.
bool track_utf8_framed(const unsigned char* bytes, int count, int from, CharPosition* position,
                       RunPositions* r) {
  Utf8Frame frame;
  if (!frame_utf8_by_leads(bytes, count, from, &frame)) return false;
  const uint64_t valid = low_bits(count) & ~low_bits(from);
  const uint64_t leads = frame.leads, three = frame.three;
  r->lead |= leads;
  r->middle |= (three << 1) & valid;
  r->last |= ((leads & ~three) << 1 | three << 2) & valid;
  const uint64_t follows = ((leads << 1) | (three << 2)) & valid;
  const int latest = 63 - std::countl_zero(valid & ~follows);
  const int length = three >> latest & 1 ? 3 : leads >> latest & 1 ? 2 : 1;
  const int seen = count - latest;
  char_tracker.expected_length = length;
  char_tracker.pending = seen < length ? seen : 0;
  *position = position_of_last_byte(*r, count, *position);
  return true;
}

// A character at a time: once the character open before the run is
// finished, each lead byte says how many bytes its character takes, and
// sets the bits of its bytes without a branch on that length, which random
// bytes make unforeseeable. UTF-8 E3 81 82 C3 A9 41: E3 takes three bytes
// (lead 0, middle 1, last 2), C3 two (lead 3, last 4, and its middle bit
// multiplied by 0), 41 one (every bit multiplied by 0). Bits for bytes
// past the run fall off the end or are dropped below.
RunPositions track_utf8_run(const unsigned char* bytes, int count, CharPosition* position) {
  RunPositions r = {0, 0, 0};
  int i = finish_open_character(count, position, &r);
  if (i < count && track_utf8_framed(bytes, count, i, position, &r)) return r;
  int length = 0;
  while (i < count) {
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
    *position = position_of_last_byte(r, count, *position);
  }
  return r;
}

// EUC: once the character open before the run is finished, pairs between
// the few three-byte characters (frame_characters), whose prefix 0x8F is
// the long lead; the second byte of a three-byte character is its MIDDLE.
// The latest character opened gives the length, the last byte what is
// still open.
// The lead bytes of EUC, and the prefix of its three-byte characters.
constexpr ByteRange euc_spans[2] = {euc_leads, {euc_three_byte_prefix, euc_three_byte_prefix}};

__attribute__((always_inline)) inline RunPositions track_euc_run(const unsigned char* bytes,
                                                                 int count,
                                                                 CharPosition* position) {
  const CharPosition before = *position;
  RunPositions r = {0, 0, 0};
  const int from = finish_open_character(count, position, &r);
  if (from == count) return r;
  const uint64_t valid = low_bits(count);
  uint64_t masks[2];
  mask_bytes_in_spans(bytes, count, euc_spans, 2, masks);
  const uint64_t leads = masks[0], long_leads = masks[1];
  const CharacterFrames frames = frame_characters(leads, long_leads, from);
  const uint64_t middles = (frames.firsts & long_leads) << 1;
  r.lead |= frames.firsts & valid;
  r.middle |= middles & valid;
  r.last |= ((frames.seconds & ~middles) | frames.thirds) & valid;
  if (r.lead) {
    const int latest = 63 - std::countl_zero(r.lead);
    char_tracker.expected_length = (long_leads >> latest & 1) ? 3 : 2;
  }
  const uint64_t last_byte = uint64_t{1} << (count - 1);
  char_tracker.pending = (r.lead & last_byte) ? 1 : (r.middle & last_byte) ? 2 : 0;
  keep_positions_between(&r, count, before);
  *position = position_of_last_byte(r, count, before);
  return r;
}

// The dispatch, made twice: for any run, and for a whole line with its
// count a constant, which every step of the run trackers folds in.
__attribute__((always_inline)) inline RunPositions track_any_run(const unsigned char* bytes,
                                                                 int count,
                                                                 CharPosition* position,
                                                                 int32_t interpretation) {
  switch (interpretation) {
    case SJIS: return track_sjis_run(bytes, count, position);
    case EUC: return track_euc_run(bytes, count, position);
    case UCS2: return track_alternation(count, position);
    case JIS: return track_jis_run(bytes, count, position);
    case UTF8: return track_utf8_run(bytes, count, position);
    default: {
      // ASCII leaves every position as it was.
      RunPositions r = {0, 0, 0};
      add_position(&r, *position, low_bits(count));
      return r;
    }
  }
}

}  // namespace

RunPositions track_char_run(const unsigned char* bytes, int count, CharPosition* position,
                            int32_t interpretation) {
  return track_any_run(bytes, count, position, interpretation);
}

RunPositions track_char_line(const unsigned char* bytes, CharPosition* position,
                             int32_t interpretation) {
  return track_any_run(bytes, 64, position, interpretation);
}
