// The dump loop: bytes into lines of 64, cut characters marked at every
// boundary, repeated full lines collapsed into one message.
//
// Bytes are taken in runs rather than one by one: a run's positions come
// as bit masks (track_char_run), and the cut marking only looks at the few
// boundaries, so a line costs a handful of operations beyond its rendering.
// The same loop a byte at a time, the plain statement that the tests hold
// this one to, is reference_dump_bytes in tests/support/reference.cc.
#include <bit>
#include <cstring>

#include "bits/bits.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "dump/render.h"
#include "dump/tracker.h"
#include "platform/platform.h"

namespace {

constexpr int line_size = 64;

// Where the dump stands between two lines: all that decides how the next
// line's bytes are tracked and marked.
struct LineStart {
  CharTracker tracker;
  CharPosition position;
  bool split_carry;
};

bool operator==(const LineStart& a, const LineStart& b) {
  return a.tracker.pending == b.tracker.pending &&
         a.tracker.expected_length == b.tracker.expected_length &&
         a.tracker.jis_state == b.tracker.jis_state && a.position == b.position &&
         a.split_carry == b.split_carry;
}

// The working state of one dump_stream call.
struct DumpState {
  unsigned char line[line_size];
  int fill;
  RunPositions positions;  // of the line's bytes so far
  uint64_t split;          // bit i: byte i belongs to a cut character
  bool split_carry;        // a cut character still has bytes to come
  unsigned char previous_line[line_size];
  bool have_previous;
  uint32_t line_offset;
  uint32_t repeat_count;
  CharPosition position;
  uint64_t boundaries;  // from the group length, as boundaries_of_line gives them
  // The bytes of previous_line, tracked from repeat_from, end at repeat_to;
  // a run of equal lines repeats it without tracking each line again.
  bool have_repeat;
  LineStart repeat_from;
  LineStart repeat_to;
};

LineStart line_start(const DumpState& s) { return {char_tracker, s.position, s.split_carry}; }

void resume(DumpState& s, const LineStart& at) {
  char_tracker = at.tracker;
  s.position = at.position;
  s.split_carry = at.split_carry;
}

void print_repeat_message(uint32_t count) {
  // The count is unsigned: a run above 2^31 lines must not print negative.
  char digits[16];
  char* p = digits + sizeof digits;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  out_text("\n    ===== Next ");
  out_text(p);
  out_text(" lines were same as above line =====    \n");
}

void flush_repeats(DumpState& s) {
  if (s.repeat_count == 0) return;
  print_repeat_message(s.repeat_count);
  s.repeat_count = 0;
}

// The bytes first..last of the line carry the split of a character cut
// before them, up to and including its last byte.
void carry_split(DumpState& s, int first, int last) {
  if (!s.split_carry) return;
  const uint64_t ends = s.positions.last & bits_between(first, last);
  if (ends) {
    last = std::countr_zero(ends);
    s.split_carry = false;
  }
  s.split |= bits_between(first, last);
}

// A boundary lies just after byte k: a character still open there is cut,
// and its bytes so far (one for a lead, two up to a middle) are marked.
void mark_cut(DumpState& s, int k) {
  const uint64_t bit = uint64_t{1} << k;
  if (!((s.positions.lead | s.positions.middle) & bit)) return;
  s.split |= bit;
  if (s.positions.middle & bit) s.split |= bit >> 1;
  s.split_carry = true;
}

// Marks the bytes first..last, just added to the line, at every group
// boundary and at the line end among them.
void mark_boundaries(DumpState& s, uint64_t boundaries, int first, int last) {
  uint64_t ahead = boundaries & bits_between(first, last);
  // Most runs have no character open at a boundary and nothing to carry.
  if (!s.split_carry && !((s.positions.lead | s.positions.middle) & ahead)) return;
  for (; ahead; ahead &= ahead - 1) {
    const int boundary = std::countr_zero(ahead);
    carry_split(s, first, boundary);
    mark_cut(s, boundary);
    first = boundary + 1;
  }
  if (first <= last) carry_split(s, first, last);
}

// Bit k: a boundary lies just after byte k of a line, at the end of every
// full group and at the end of the line.
uint64_t boundaries_of_line(uint32_t group_length) {
  uint64_t boundaries = uint64_t{1} << (line_size - 1);
  for (uint32_t k = group_length - 1; k < line_size; k += group_length) boundaries |= uint64_t{1} << k;
  return boundaries;
}

// The cells go to the renderer as they are kept, as masks.
void show_line(DumpState& s, int n) {
  const uint64_t not_single = s.positions.lead | s.positions.middle | s.positions.last;
  render_line_bits(s.line, n, s.split, not_single, s.line_offset);
}

void finish_full_line(DumpState& s) {
  bool repeated = !settings.verbose && s.have_previous &&
                  std::memcmp(s.line, s.previous_line, line_size) == 0;
  if (repeated) {
    ++s.repeat_count;
  } else {
    flush_repeats(s);
    std::memcpy(s.previous_line, s.line, line_size);
    s.have_previous = true;
    s.have_repeat = false;
    show_line(s, line_size);
  }
  s.fill = 0;
  s.positions = {0, 0, 0};
  s.split = 0;
  s.line_offset += line_size;
}

// Adds up to the rest of the line from bytes; answers how many it took.
int take_bytes(DumpState& s, const unsigned char* bytes, size_t available,
               int32_t interpretation) {
  int count = line_size - s.fill;
  if (available < static_cast<size_t>(count)) count = static_cast<int>(available);
  const bool whole = count == line_size;  // a whole line: the common case
  const LineStart start = line_start(s);
  if (whole && s.have_repeat && !settings.verbose && start == s.repeat_from &&
      std::memcmp(bytes, s.previous_line, line_size) == 0) {
    // The same bytes from the same state: suppressed, and ending as before.
    resume(s, s.repeat_to);
    ++s.repeat_count;
    s.line_offset += line_size;
    return line_size;
  }
  if (whole)
    std::memcpy(s.line, bytes, line_size);
  else
    std::memcpy(s.line + s.fill, bytes, static_cast<size_t>(count));
  RunPositions run = track_char_run(bytes, count, &s.position, interpretation);
  s.positions.lead |= run.lead << s.fill;
  s.positions.middle |= run.middle << s.fill;
  s.positions.last |= run.last << s.fill;
  mark_boundaries(s, s.boundaries, s.fill, s.fill + count - 1);
  s.fill += count;
  if (s.fill == line_size) {
    finish_full_line(s);
    if (whole) {
      // Shown or suppressed, the line's bytes are now previous_line's.
      s.have_repeat = true;
      s.repeat_from = start;
      s.repeat_to = line_start(s);
    }
  }
  return count;
}

// A failed seek is reported, and the stream is not dumped.
bool position_stream(FILE* stream) {
  if (stream == stdin) return true;
  if (seek_stream(stream, settings.start_offset)) return true;
  uint32_t code = last_system_error();
  out_text("fseek() failed, ");
  print_system_error(code);
  return false;
}

}  // namespace

int dump_stream(FILE* stream) {
  DumpState s;
  s.fill = 0;
  s.positions = {0, 0, 0};
  s.split = 0;
  s.split_carry = false;
  s.have_previous = false;
  s.have_repeat = false;
  s.repeat_count = 0;
  s.position = SINGLE;
  s.boundaries = boundaries_of_line(settings.group_length);
  uint32_t remaining = settings.byte_count;
  if (!position_stream(stream)) return 0;
  s.line_offset = static_cast<uint32_t>(settings.start_offset);

  const int32_t interpretation = settings.interpretation;
  unsigned char block[64 * 1024];
  while (remaining > 0) {
    size_t want = remaining < sizeof block ? remaining : sizeof block;
    size_t got = read_stream(stream, block, want);
    if (got == 0) break;  // end of input, or a read error: both end the dump
    for (size_t at = 0; at < got;) at += static_cast<size_t>(take_bytes(s, block + at, got - at, interpretation));
    remaining -= static_cast<uint32_t>(got);
    // Input that comes in pieces, from a pipe or a terminal, is shown as
    // far as it goes before the next piece is waited for.
    if (got < want) out_flush();
  }

  if (s.fill > 0) {
    flush_repeats(s);
    show_line(s, s.fill);
  }
  flush_repeats(s);
  return 1;
}
