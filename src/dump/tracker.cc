// Where each byte stands within its character.
//
// Shift_JIS, EUC and UTF-8 are framed by their well-formed characters, the
// forms of common/byte_classes.h: a lead byte opens a character, and each
// byte after it either continues it or ends it. A byte that does not
// continue the open character ends it unfinished: its bytes so far are no
// character, and the byte itself is taken afresh. JIS goes through its
// escape machine and UCS-2 pairs its bytes by alternation; neither looks
// at the byte that closes a pair.
//
// The rule comes twice: a byte at a time (track_char_byte), the plain
// statement that the tests hold the other to, and a run at a time
// (track_char_run), which the dump loop calls.
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/bits.h"
#include "common/byte_classes.h"
#include "common/settings.h"
#include "dump/tracker.h"

CharTracker char_tracker = {0, 1, JIS_SINGLE, 0};

void reset_char_tracker() { char_tracker = {0, 1, JIS_SINGLE, 0}; }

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

void open_character(CharPosition* position, int length, unsigned char lead) {
  *position = LEAD;
  char_tracker.pending = 1;
  char_tracker.expected_length = length;
  char_tracker.lead_byte = lead;
}

// Shift_JIS, EUC and UTF-8: the open character takes the byte where it
// continues it, as a MIDDLE while more are to come and as its LAST
// otherwise; any other byte ends it, and is then taken afresh.
void track_framed(const Framing& framing, unsigned char byte, CharPosition* position,
                  int* dropped) {
  CharTracker& t = char_tracker;
  if (t.pending > 0) {
    const auto lead = static_cast<unsigned char>(t.lead_byte);
    if (continues_character(framing, lead, t.pending, byte)) {
      const int length = char_length(framing, lead);
      if (t.pending + 1 < length) {
        *position = MIDDLE;
        ++t.pending;
        t.expected_length = length;
      } else {
        *position = LAST;
        t.pending = 0;
        t.expected_length = 1;
      }
      return;
    }
    *dropped = t.pending;
    t.pending = 0;
  }
  const int length = char_length(framing, byte);
  if (length > 1) {
    open_character(position, length, byte);
  } else {
    *position = SINGLE;
    t.expected_length = 1;
  }
}

// Opens a pair with this byte, or closes the open one with it.
void open_or_close(unsigned char byte, CharPosition* position) {
  if (char_tracker.pending > 0) {
    *position = LAST;
    char_tracker.pending = 0;
  } else {
    *position = LEAD;
    char_tracker.pending = 1;
    char_tracker.lead_byte = byte;
  }
}

void track_ucs2(unsigned char byte, CharPosition* position) {
  char_tracker.expected_length = 2;
  open_or_close(byte, position);
}

// The bytes at which a state of the escape machine does something else
// than with the bytes before: ESC, and SO or SI in two-byte mode; in an
// escape state, the byte that completes the sequence it waits for.
constexpr ByteRanges single_stops = {{jis_escape, jis_escape}, {jis_escape, jis_escape}};
constexpr ByteRanges esc_stops = {{jis_to_double, jis_to_double}, {jis_to_single, jis_to_single}};
constexpr ByteRanges esc_dollar_stops = {jis_double_finals[0], jis_double_finals[1]};
constexpr ByteRanges esc_paren_stops = {jis_single_finals[0], jis_single_finals[1]};

// The state that a whole escape ESC kind final_byte leads to: two-byte
// mode, single-byte mode, or -1 for bytes that make no escape of text.
int32_t state_after_escape(unsigned char kind, unsigned char final_byte) {
  if (kind == jis_to_double && in_ranges<esc_dollar_stops>(final_byte)) return JIS_DOUBLE;
  if (kind == jis_to_single && in_ranges<esc_paren_stops>(final_byte)) return JIS_SINGLE;
  return -1;
}

// The escape machine: only JIS_DOUBLE makes two-byte characters; escape
// bytes and single-byte text are SINGLE. An escape that ends two-byte mode
// with a pair open ends that pair unfinished: *dropped is then its one
// byte, the lead, which stands before the escape.
void track_jis(unsigned char byte, CharPosition* position, int* dropped) {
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
        open_or_close(byte, position);
      }
      return;
    case JIS_ESC_PAREN:
      // Only the designations that end two-byte mode drop an open pair.
      if (in_ranges<esc_paren_stops>(byte)) {
        t.jis_state = JIS_SINGLE;
        *position = SINGLE;
        *dropped = t.pending;
        t.pending = 0;
      }
      return;
  }
}

}  // namespace

int track_char_byte(unsigned char byte, CharPosition* position, int32_t interpretation,
                    int* dropped) {
  int ignored = 0;
  int* ended = dropped ? dropped : &ignored;
  *ended = 0;
  switch (interpretation) {
    case SJIS: track_framed(sjis_framing, byte, position, ended); break;
    case JIS: track_jis(byte, position, ended); break;
    case EUC: track_framed(euc_framing, byte, position, ended); break;
    case UTF8: track_framed(utf8_framing, byte, position, ended); break;
    case UCS2: track_ucs2(byte, position); break;
    default: return char_tracker.pending;  // ASCII changes nothing
  }
  if (char_tracker.pending == 0) char_tracker.lead_byte = 0;
  return char_tracker.pending;
}

// --- Whole runs -----------------------------------------------------------
//
// A well-formed character can be told from its own bytes: in Shift_JIS,
// EUC and UTF-8 a character begins at every byte that leads a form whose
// bytes all follow, unless a character before it takes that byte. So the
// characters of a run come from a few masks and 64-bit operations instead
// of a step per byte. UCS-2 alternates. The JIS machine goes from one byte
// that changes its state to the next. In the worked examples a mask is
// written byte 0 first, one digit a byte.

namespace {

// Adds the bytes in bits to the mask of the given position.
void add_position(RunPositions* r, CharPosition position, uint64_t bits) {
  if (position == LEAD) r->lead |= bits;
  if (position == MIDDLE) r->middle |= bits;
  if (position == LAST) r->last |= bits;
}

// A JIS pair that an escape ended unfinished, `dropped` its bytes come
// (its lead; 0 where none was open): the lead is no character. Every byte
// after an open lead is SINGLE until the pair closes, so the lead is the
// run's latest so far where the run has one, and stood before the run
// otherwise.
void drop_open_pair(RunPositions* r, int dropped) {
  if (dropped == 0) return;
  if (r->lead == 0) {
    r->dropped = dropped;
    return;
  }
  const uint64_t lead = uint64_t{1} << (63 - std::countl_zero(r->lead));
  r->lead &= ~lead;
  r->none |= lead;
}

// The escape machine's step for byte i of a run, into *r.
void step_jis(const unsigned char* bytes, int i, CharPosition* position, RunPositions* r) {
  int dropped = 0;
  track_jis(bytes[i], position, &dropped);
  drop_open_pair(r, dropped);
  add_position(r, *position, uint64_t{1} << i);
}

// Without a branch, which text would make unforeseeable: a lead counts
// before a middle, a middle before a last, and LEAD | MIDDLE is LAST.
__attribute__((always_inline)) inline CharPosition position_of_last_byte(const RunPositions& r,
                                                                         int count,
                                                                         CharPosition before) {
  if (count == 0) return before;
  const int k = count - 1;
  const unsigned lead = r.lead >> k & 1;
  const unsigned middle = r.middle >> k & 1 & ~lead;
  const unsigned last = r.last >> k & 1 & ~lead & ~middle;
  return static_cast<CharPosition>(lead * LEAD | middle * MIDDLE | last * LAST);
}

constexpr bool bit_at(uint64_t mask, int k) { return k >= 0 && (mask >> k & 1); }

// The length of the character that each byte opens, a table of the rule.
template <const Framing& framing>
constexpr auto char_lengths = [] {
  struct Table {
    unsigned char of[256];
  } table{};
  for (unsigned b = 0; b < 256; ++b)
    table.of[b] = static_cast<unsigned char>(char_length(framing, static_cast<unsigned char>(b)));
  return table;
}();

// The character open before a run takes the run's first bytes while they
// may stand at their places in it, bit i of `continuing` for byte i, up to
// its length; a rule that gives its lead no more bytes than have come lets
// none stand. Answers the first byte to frame afresh: the one after the
// character where the run finishes it, the one that ends it where one does
// (its bytes are then no character, r->dropped of them before the run), or
// count where the run ends before either.
__attribute__((always_inline)) inline int finish_open_character(int length, uint64_t continuing,
                                                                int count, RunPositions* r) {
  CharTracker& t = char_tracker;
  const int need = length - t.pending;
  const int taken = need > 0 ? std::min(std::countr_one(continuing & low_bits(count)), need) : 0;
  if (need > 0 && taken == need) {
    r->middle |= low_bits(need - 1);
    r->last |= uint64_t{1} << (need - 1);
    t.pending = 0;
    return need;
  }
  if (need > 0 && taken == count) {
    r->middle |= low_bits(count);
    t.pending += count;
    return count;
  }
  r->dropped = t.pending;
  t.pending = 0;
  return taken;
}

// What a run of Shift_JIS, EUC or UTF-8 leaves: the character that its
// last bytes open from open_at, if any (count where none), added to its
// positions, and the tracker's state after it, where the run's own bytes
// decide it (from, the first byte framed afresh, below count); the bytes
// of no character among those in the class of none alone; the position
// handed on.
template <const Framing& framing>
__attribute__((always_inline)) inline void close_run(const unsigned char* bytes, int count,
                                                     int from, int open_at, uint64_t alone_none,
                                                     RunPositions* r, CharPosition* position) {
  CharTracker& t = char_tracker;
  if (from < count) {
    const bool open = open_at < count;
    if (open) {
      r->lead |= uint64_t{1} << open_at;
      r->middle |= low_bits(count) & ~low_bits(open_at + 1);
    }
    t.pending = open ? count - open_at : 0;
    t.lead_byte = open ? bytes[open_at] : 0;
  }
  if (t.pending == 0) t.lead_byte = 0;
  t.expected_length = t.pending ? char_lengths<framing>.of[t.lead_byte] : 1;
  r->none = alone_none & low_bits(count) & ~(r->lead | r->middle | r->last);
  *position = position_of_last_byte(*r, count, *position);
}

// Shift_JIS: a lead byte followed by a trail byte may open a pair; of a
// run of such leads every other one does, from the first, the others
// being trails (find_pair_trails), and a pair open before the run takes
// its first byte where that is a trail. SJIS 82 82 41 82 with nothing
// open: may open 1100, trails taken 0100, opens 1000; the 82 at 3 opens a
// pair that the run cuts. Pairs are all of two bytes: what the last byte
// leaves follows from its place alone.
__attribute__((always_inline)) inline RunPositions sjis_positions(const unsigned char* bytes,
                                                                  int count, uint64_t leads,
                                                                  uint64_t trails,
                                                                  CharPosition* position) {
  CharTracker& t = char_tracker;
  // Without a branch, here and where the run ends: whether a pair is open
  // before the run, or at its end, does not follow from the text.
  const int taken_first = (t.pending == 1) &
                          (char_lengths<sjis_framing>.of[t.lead_byte & 0xFF] == 2) &
                          static_cast<int>(trails & 1);
  RunPositions r;
  r.dropped = t.pending & (taken_first - 1);
  const uint64_t may_open = leads & trails >> 1;
  const uint64_t seconds = find_pair_trails(may_open, taken_first);
  const uint64_t last_byte = uint64_t{1} << (count - 1);
  const uint64_t open_at_end = leads & ~seconds & last_byte;
  r.lead = (may_open & ~seconds) | open_at_end;
  r.middle = 0;
  r.last = seconds;
  r.none = leads & ~(r.lead | seconds);
  const auto open = static_cast<int>(open_at_end >> (count - 1));
  const auto second_at_end = static_cast<int>(seconds >> (count - 1) & 1);
  t.pending = open;
  t.lead_byte = bytes[count - 1] & -open;
  t.expected_length = 1 + open;
  // The last byte opens a pair or ends one, not both.
  *position = static_cast<CharPosition>(open * LEAD + second_at_end * LAST);
  return r;
}

// EUC: pairs of A1..FE, 8E and a half-width katakana byte, 8F and a pair,
// each where all its bytes follow; they open unless a character before
// takes their first byte (frame_characters). EUC 8E B1 A4 A2 from 0:
// 8E may open a pair of katakana, B1 and A4 pairs; 8E opens, takes B1,
// and A4 opens. The masks are those of euc_spans, of whose katakana only
// those after a kana prefix count (mask_euc_lines has no others). Text
// mostly has lines without a prefix: for them the steps of the prefixes
// fold away.
//
// Whether a run of text begins and ends inside a pair falls at random, a
// line in two: so those two ways go without a branch, the end's as masks
// of what opens there, and the start's where nothing is open or a pair
// of A1..FE is, which takes the first byte or ends at it. Any other open
// character (a prefix's, or one that another interpretation left) is
// finished the general way.
template <bool prefixes>
__attribute__((always_inline)) inline RunPositions euc_positions_with(const unsigned char* bytes,
                                                                      int count, const uint64_t* m,
                                                                      CharPosition* position) {
  CharTracker& t = char_tracker;
  const uint64_t pair_bytes = m[0];
  const uint64_t kana = prefixes ? m[1] : 0, kana_prefix = prefixes ? m[2] : 0,
                 long_prefix = prefixes ? m[3] : 0;
  RunPositions r = {};
  const int lead_before = t.lead_byte & 0xFF;
  int from;
  // Nothing open (0), or one byte of A1..FE (1 against 1).
  if (t.pending <= static_cast<int>(is_euc_pair_byte(static_cast<unsigned char>(lead_before)))) {
    const int taken = t.pending & static_cast<int>(pair_bytes & 1);
    r.dropped = t.pending - taken;
    r.last = static_cast<uint64_t>(taken);
    t.pending = 0;
    from = taken;
  } else {
    // A kana prefix takes one byte: the katakana mask need not hold it.
    const uint64_t kana_first = in_range(bytes[0], halfwidth_kana) ? 1 : 0;
    from =
        finish_open_character(char_lengths<euc_framing>.of[lead_before],
                              lead_before == euc_kana_prefix ? kana_first : pair_bytes, count, &r);
  }
  const uint64_t fresh = ~low_bits(from);
  const uint64_t longs = long_prefix & pair_bytes >> 1 & pair_bytes >> 2 & fresh;
  const uint64_t may_open =
      ((pair_bytes & pair_bytes >> 1) | (kana_prefix & kana >> 1) | longs) & fresh;
  const CharacterFrames frames = frame_characters(may_open, longs, from);
  const uint64_t middles = (frames.firsts & longs) << 1;
  const uint64_t untaken = fresh & ~(frames.firsts | frames.seconds | frames.thirds);
  // What the run's last bytes open: 8F and a pair byte, or a lead alone.
  // No byte of the run is past its last one, so neither needs more bytes
  // than the masks hold, and neither opens where the run ends before from.
  const uint64_t last_byte = uint64_t{1} << (count - 1);
  const uint64_t open_long = long_prefix & untaken & pair_bytes >> 1 & last_byte >> 1;
  const uint64_t open_one =
      (pair_bytes | kana_prefix | long_prefix) & untaken & last_byte & ~(open_long << 1);
  r.lead |= frames.firsts | open_long | open_one;
  r.middle |= middles | open_long << 1;
  r.last |= (frames.seconds & ~middles) | frames.thirds;
  // Where the open character before took the whole run, the tracker is
  // as it left it.
  const int opened = 2 * (open_long != 0) + (open_one != 0);
  const bool decided = from < count;
  const int lead_at_end = bytes[count - 1 - (open_long != 0)];
  const int pending = decided ? opened : t.pending;
  const int lead = decided ? lead_at_end : t.lead_byte;
  t.pending = pending;
  t.lead_byte = lead & -static_cast<int>(pending != 0);
  // No lead, 0, has the length of none open.
  static_assert(char_lengths<euc_framing>.of[0] == 1);
  t.expected_length = char_lengths<euc_framing>.of[t.lead_byte & 0xFF];
  r.none = m[4] & low_bits(count) & ~(r.lead | r.middle | r.last);
  // The last byte opens a character (LEAD, as 8F and a pair byte MIDDLE:
  // opened itself) or ends one, not both.
  static_assert(LEAD == 1 && MIDDLE == 2 && LAST == 3);
  const int last_at_end = static_cast<int>(r.last >> (count - 1) & 1);
  *position = decided ? static_cast<CharPosition>(opened | last_at_end * LAST)
                      : position_of_last_byte(r, count, *position);
  return r;
}

__attribute__((always_inline)) inline RunPositions euc_positions(const unsigned char* bytes,
                                                                 int count, const uint64_t* m,
                                                                 CharPosition* position) {
  if (m[2] | m[3]) return euc_positions_with<true>(bytes, count, m, position);
  return euc_positions_with<false>(bytes, count, m, position);
}

// UTF-8: a lead byte opens its character where the second byte fits its
// form (fits, utf8_seconds_fit) and the other continuation bytes follow;
// the leads of each length are told by their first bits. A continuation
// byte leads nothing, so no character takes the lead of another. UTF-8
// 41 E3 81 82 C3 from 0: E3 opens three bytes, and the C3 at 4 a pair
// that the run cuts.
constexpr ByteRange utf8_spans[4] = {utf8_continuations, utf8_two_by_bits, utf8_three_by_bits,
                                     utf8_four_by_bits};

__attribute__((always_inline)) inline RunPositions utf8_positions(const unsigned char* bytes,
                                                                  int count, const uint64_t* m,
                                                                  uint64_t fits,
                                                                  CharPosition* position) {
  const uint64_t more = m[0];
  RunPositions r = {};
  int from = 0;
  if (char_tracker.pending > 0) {
    const auto lead = static_cast<unsigned char>(char_tracker.lead_byte);
    // The second byte fits its lead's form; every later one is 80..BF.
    const uint64_t continuing =
        char_tracker.pending == 1 ? (more & ~uint64_t{1}) | utf8_second_fits(lead, bytes[0]) : more;
    from = finish_open_character(char_lengths<utf8_framing>.of[lead], continuing, count, &r);
  }
  const uint64_t fresh = ~low_bits(from);
  const uint64_t second = fits & fresh;
  const uint64_t third = more >> 2, fourth = more >> 3;
  const uint64_t two = m[1] & second;
  const uint64_t three = m[2] & second & third;
  const uint64_t four = m[3] & second & third & fourth;
  r.lead |= two | three | four;
  r.middle |= (three | four) << 1 | four << 2;
  r.last |= two << 1 | three << 2 | four << 3;
  int open_at = count;
  if (bit_at(m[3] & second & third, count - 3))
    open_at = count - 3;
  else if (bit_at((m[2] | m[3]) & second, count - 2))
    open_at = count - 2;
  else if (from < count && char_lengths<utf8_framing>.of[bytes[count - 1]] > 1)
    open_at = count - 1;
  // Every byte from 0x80 is in one of the spans.
  close_run<utf8_framing>(bytes, count, from, open_at, more | m[1] | m[2] | m[3], &r, position);
  return r;
}

// The runs of the three, their masks made first.
__attribute__((always_inline)) inline RunPositions track_sjis_run(const unsigned char* bytes,
                                                                  int count,
                                                                  CharPosition* position) {
  uint64_t leads, trails;
  mask_sjis_bytes(bytes, count, &leads, &trails);
  return sjis_positions(bytes, count, leads, trails, position);
}

__attribute__((always_inline)) inline RunPositions track_euc_run(const unsigned char* bytes,
                                                                 int count,
                                                                 CharPosition* position) {
  uint64_t m[5];
  mask_bytes_in_spans(bytes, count, euc_spans, 5, m);
  return euc_positions(bytes, count, m, position);
}

__attribute__((always_inline)) inline RunPositions track_utf8_run(const unsigned char* bytes,
                                                                  int count,
                                                                  CharPosition* position) {
  uint64_t m[4];
  mask_bytes_in_spans(bytes, count, utf8_spans, 4, m);
  return utf8_positions(bytes, count, m, utf8_seconds_fit_bits(bytes, count), position);
}

// Bytes pair up by alternation: with nothing open the leads are the bytes
// at even indexes (1010 1010 ...), with a byte open the odd ones.
__attribute__((always_inline)) inline RunPositions track_alternation(const unsigned char* bytes,
                                                                     int count,
                                                                     CharPosition* position) {
  const uint64_t valid = low_bits(count);
  const uint64_t leads = (char_tracker.pending > 0 ? ~even_bits : even_bits) & valid;
  RunPositions r = {};
  r.lead = leads;
  r.last = valid & ~leads;
  char_tracker.expected_length = 2;
  char_tracker.pending = (char_tracker.pending > 0) == (count % 2 == 0) ? 1 : 0;
  char_tracker.lead_byte = char_tracker.pending ? bytes[count - 1] : 0;
  *position = position_of_last_byte(r, count, *position);
  return r;
}

// Whether the machine is inside an escape, in neither mode.
constexpr bool waits_in_escape(int32_t state) {
  return state != JIS_SINGLE && state != JIS_DOUBLE;
}

// Whether the byte ends the wait of an escape state.
bool ends_escape_wait(int32_t state, unsigned char byte) {
  if (state == JIS_ESC) return in_ranges<esc_stops>(byte);
  if (state == JIS_ESC_DOLLAR) return in_ranges<esc_dollar_stops>(byte);
  return in_ranges<esc_paren_stops>(byte);
}

// The escapes of text, ESC $ B (or @) and ESC ( B (or H, I, J), whole at
// an ESC met in either mode: what the machine makes of their three bytes
// at once, all of them SINGLE, and any pair that it drops into *r. Answers
// false for any other bytes.
bool take_whole_escape(const unsigned char* escape, CharPosition* position, RunPositions* r) {
  if (escape[0] != jis_escape) return false;
  const int32_t state = state_after_escape(escape[1], escape[2]);
  if (state < 0) return false;
  char_tracker.jis_state = state;
  if (state == JIS_SINGLE) {
    drop_open_pair(r, char_tracker.pending);
    char_tracker.pending = 0;
  }
  *position = SINGLE;
  return true;
}

// Pairs alternate over the bytes from..end-1 of two-byte mode, an open
// pair taking the first; answers whether the last one leaves a pair open.
bool alternate_pairs(int from, int end, bool open_before, RunPositions* r) {
  const uint64_t span = low_bits(end) & ~low_bits(from);
  const uint64_t leads = ((open_before == (from % 2 == 0)) ? ~even_bits : even_bits) & span;
  r->lead |= leads;
  r->last |= span & ~leads;
  return leads >> (end - 1) & 1;
}

// The JIS machine changes state only at its stop bytes. Up to such a byte
// every state does the same to each byte, so only those bytes go through
// the machine one by one. JIS 1B 24 42 30 22 21 22 begun in JIS_SINGLE: the
// ESC at 0 goes through the machine, 24 and 42 are each the stop of the
// state before them, and from 3 on the two-byte mode alternates LEAD and
// LAST up to the end, where no ESC, SO or SI comes.
// Text's way through the escape machine, the whole run at once: where the
// run goes on in a mode from byte `from`, every ESC in it begins a whole
// escape of text (ESC $ B, ESC ( B and the like) and no SO or SI comes in
// two-byte mode, the escapes alone change the mode. The bytes of two-byte
// mode are then those from an escape into it up to the next escape out of
// it, less the escapes' own bytes, and each stretch of them pairs off from
// its first byte, the first of the run closing a pair left open before it.
// JIS 41 1B 24 42 30 22 1B 28 42 from JIS_SINGLE, byte 0 first: the escape
// into two-byte mode at 1, out of it at 6, so the mode's bytes 0000 0110 0
// and 30 22 a pair. A pair open at an escape into two-byte mode would be
// closed across it: such runs, which text does not have, go through the
// machine instead, and so does a run that begins with a pair open outside
// two-byte mode, or after the end of an escape that the run before cut.
// An escape cut by the end of the run goes through the machine after the
// rest, which keeps waiting for its bytes. masks are the run's masks of
// mask_jis_lines. The positions from `from` on go into *r, clear there
// before. Answers false, having changed nothing but *r, where the run is
// otherwise.
__attribute__((always_inline)) inline bool track_jis_text(const unsigned char* bytes, int count,
                                                          int from, const uint64_t* masks,
                                                          CharPosition* position, RunPositions* r) {
  CharTracker& t = char_tracker;
  if (from >= count || waits_in_escape(t.jis_state)) return false;
  const bool double_before = t.jis_state == JIS_DOUBLE;
  const bool open_before = t.pending > 0;
  if (open_before && from > 0) return false;
  // The first ESC that begins no whole escape may only be one that the
  // end of the run cuts; the machine takes the bytes from it on. Every
  // whole escape lies before it, and none before `from`, where an escape
  // was being finished.
  const uint64_t to_double = masks[2], to_single = masks[3];
  const uint64_t escapes = to_double | to_single;
  const uint64_t other = masks[0] & ~escapes;
  const int end = std::min(std::countr_zero(other), count);
  if (end < count - 2) return false;
  // From each escape into two-byte mode, and from `from` where the run
  // goes on in it, up to the next escape out of it: adding the starts to
  // the bytes that are no such escape carries each through its stretch,
  // clearing it; a second start in a stretch is put back by the or.
  const uint64_t first = uint64_t{1} << from;
  // Without a branch, here and below: whether the run goes on in two-byte
  // mode, or with a pair open, does not follow from the text.
  const uint64_t starts = to_double | (first & ~escapes & -uint64_t{double_before});
  const uint64_t passable = ~to_single;
  const uint64_t in_double = (passable & ~(passable + starts)) | starts;
  const uint64_t escape_bytes = escapes | escapes << 1 | escapes << 2;
  const uint64_t pair_bytes = in_double & ~escape_bytes & low_bits(end) & ~(first - 1);
  if (pair_bytes & masks[1]) return false;
  if (uint64_t{open_before} & ~pair_bytes & 1) return false;
  // The byte past a stretch that ends on an open pair is no part of it.
  // Where an escape out of two-byte mode ends the stretch, the pair is
  // dropped: its lead is no character.
  const uint64_t lasts = find_pair_trails(pair_bytes, open_before) & pair_bytes;
  const uint64_t open_leads = pair_bytes & ~lasts;
  const uint64_t leads = open_leads & ~(to_single >> 1);
  const uint64_t dropped = open_leads ^ leads;
  // An escape into two-byte mode must come with no pair open: right after
  // a lead, or first in a run that opened one before it, it would have the
  // pair closed across it. After the final byte of another escape the pair
  // is as that escape found it.
  if (to_double & (open_leads << 1 | (open_before ? 1 : 0))) return false;
  r->lead |= leads;
  r->last |= lasts;
  r->none |= dropped;
  // What the text's last byte leaves: the machine has no more to take
  // from the bytes of an escape cut after it, which change no pair.
  CharPosition at = *position;
  if (end > from) {
    static_assert(JIS_SINGLE == 0 && LEAD == 1 && LAST == 3);
    const int k = end - 1;
    const auto lead = static_cast<int32_t>(leads >> k & 1);
    t.jis_state = static_cast<int32_t>(in_double >> k & 1) * JIS_DOUBLE;
    t.pending = lead;
    t.lead_byte = bytes[k] & -lead;
    at = static_cast<CharPosition>(lead | static_cast<int>(lasts >> k & 1) * LAST);
  } else if (t.pending == 0) {
    t.lead_byte = 0;
  }
  for (int i = end; i < count; ++i) step_jis(bytes, i, &at, r);
  *position = at;
  return true;
}

void track_jis_stops(const unsigned char* bytes, int count, int from, CharPosition* position,
                     RunPositions* out);

// The positions go into *r, clear before. A whole line comes with its
// masks of mask_jis_lines, made for many lines at once; a run has them
// made here.
__attribute__((always_inline)) inline void track_jis_run(const unsigned char* bytes, int count,
                                                         CharPosition* position, RunPositions* out,
                                                         const uint64_t* line_masks = nullptr) {
  // An escape that the run before cut is mostly finished by the first two
  // bytes, and text goes on after it.
  int from = 0;
  for (; from < count && from < 2 && waits_in_escape(char_tracker.jis_state); ++from) {
    step_jis(bytes, from, position, out);
  }
  uint64_t run_masks[4];
  if (!line_masks) {
    // Zeros past the run are no byte of an escape, so the masks end there.
    unsigned char line[64] = {};
    std::memcpy(line, bytes, static_cast<size_t>(count));
    mask_jis_lines(line, 1, run_masks);
    line_masks = run_masks;
  }
  if (!track_jis_text(bytes, count, from, line_masks, position, out))
    track_jis_stops(bytes, count, from, position, out);
}

// The two ways that are not a whole line of text from its start, each
// made once, out of the way of that one: a run, and a line that finishes
// an escape the line before cut, with its count a constant.
void track_jis_any_run(const unsigned char* bytes, int count, CharPosition* position,
                       RunPositions* out) {
  track_jis_run(bytes, count, position, out);
}

void track_jis_line_after_cut(const unsigned char* line, const uint64_t* masks,
                              CharPosition* position, RunPositions* out) {
  track_jis_run(line, 64, position, out, masks);
}

// The machine from bytes[from] on, from one stop byte to the next; the
// positions go into *out.
void track_jis_stops(const unsigned char* bytes, int count, int from, CharPosition* position,
                     RunPositions* out) {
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
  RunPositions& r = *out;
  CharTracker& t = char_tracker;
  for (int i = from; i < count;) {
    // An escape sequence mostly goes on with its next byte at once.
    const bool waiting = waits_in_escape(t.jis_state);
    const uint64_t ahead = waiting && ends_escape_wait(t.jis_state, bytes[i])
                               ? uint64_t{1} << i
                               : stops_of(t.jis_state) & ~low_bits(i);
    const int end = ahead ? std::countr_zero(ahead) : count;
    if (end > i) {
      if (t.jis_state == JIS_DOUBLE) {
        t.pending = alternate_pairs(i, end, t.pending > 0, &r) ? 1 : 0;
        if (t.pending) t.lead_byte = bytes[end - 1];
        *position = t.pending ? LEAD : LAST;
      } else if (t.jis_state == JIS_ESC_PAREN) {
        // Waiting for the final byte leaves every position as it was.
        add_position(&r, *position, low_bits(end) & ~low_bits(i));
      } else {
        *position = SINGLE;
      }
    }
    if (end == count) break;
    if (!waiting && end + 2 < count && take_whole_escape(bytes + end, position, &r)) {
      i = end + 3;
      continue;
    }
    step_jis(bytes, end, position, &r);
    i = end + 1;
  }
  if (t.pending == 0) t.lead_byte = 0;
}

// The dispatch, made twice: for any run, and for a whole line with its
// count a constant, which every step of the run trackers folds in.
__attribute__((always_inline)) inline RunPositions track_any_run(const unsigned char* bytes,
                                                                 int count,
                                                                 CharPosition* position,
                                                                 int32_t interpretation) {
  // No bytes change nothing.
  if (count == 0) return {};
  switch (interpretation) {
    case SJIS: return track_sjis_run(bytes, count, position);
    case EUC: return track_euc_run(bytes, count, position);
    case UTF8: return track_utf8_run(bytes, count, position);
    case UCS2: return track_alternation(bytes, count, position);
    case JIS: {
      RunPositions r = {};
      track_jis_any_run(bytes, count, position, &r);
      return r;
    }
    default: {
      // ASCII leaves every position as it was.
      RunPositions r = {};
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

void classify_lines(const unsigned char* lines, size_t count, int32_t interpretation,
                    LineClasses* classes) {
  switch (interpretation) {
    case SJIS: mask_sjis_lines(lines, count, classes->first, classes->second); return;
    case EUC: mask_euc_lines(lines, count, classes->spans); return;
    case UTF8:
      mask_lines_in_spans(lines, count, utf8_spans, 4, classes->spans);
      utf8_seconds_fit_lines(lines, count, classes->first);
      return;
    case JIS: mask_jis_lines(lines, count, classes->spans); return;
    default: return;  // the others class their bytes a line at a time
  }
}

RunPositions track_classified_line(const unsigned char* line, const LineClasses& classes,
                                   size_t index, CharPosition* position, int32_t interpretation) {
  switch (interpretation) {
    case SJIS:
      return sjis_positions(line, 64, classes.first[index], classes.second[index], position);
    case EUC: return euc_positions(line, 64, classes.spans + 5 * index, position);
    case UTF8:
      return utf8_positions(line, 64, classes.spans + 4 * index, classes.first[index], position);
    case JIS: {
      // Text mostly takes the way of text from the line's start, here inline.
      RunPositions r = {};
      const uint64_t* masks = classes.spans + 4 * index;
      if (waits_in_escape(char_tracker.jis_state))
        track_jis_line_after_cut(line, masks, position, &r);
      else if (!track_jis_text(line, 64, 0, masks, position, &r))
        track_jis_stops(line, 64, 0, position, &r);
      return r;
    }
    default: return track_any_run(line, 64, position, interpretation);
  }
}
