// The dump loop: bytes into lines of 64, cut characters marked at every
// boundary, repeated full lines collapsed into one message.
//
// Bytes are taken in runs rather than one by one: a run's positions come
// as bit masks (track_char_run), and the cut marks are masks from each cut
// to the next last byte, so a line costs a handful of operations beyond
// its rendering. Whole lines are taken where they lie in the input, and a
// run of copies of a line that leave the tracker as they found it is only
// counted.
// The same loop a byte at a time, the plain statement that the tests hold
// this one to, is reference_dump_bytes in tests/support/reference.cc.
#include <bit>
#include <cstring>

#include "bits/bits.h"
#include "bits/vector_level.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "dump/render.h"
#include "dump/tracker.h"
#include "platform/platform.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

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

// The bytes from bit `from` on up to and including the first of ends at or
// after it; all of them to bit 63 when there is none. ends 0001 0100,
// from 1: the first end is at 3, (bit 3 << 1) - bit 1 = 0111 0000.
uint64_t through_first_end(uint64_t ends, int from) {
  const uint64_t ahead = ends & ~low_bits(from);
  const uint64_t first = ahead & (0 - ahead);
  // At bit 63, and without any end, the shift leaves 0, and 0 - bit from
  // is every bit from `from` up.
  return (first << 1) - (uint64_t{1} << from);
}

// Marks the bytes first..last, just added to the line, at every group
// boundary and at the line end among them. A character still open at a
// boundary is cut: its bytes so far (a lead, or a middle and its lead) are
// marked, and so is every later byte up to its last, which the carry takes
// over into the next run when it has not come yet. A carry from before
// the run starts at first. SJIS 82 A0 82 | A0 41 (boundary after 2): the
// lead at 2 is cut, and the carry from 3 ends at the last at 3: 0011 0.
// Inlined, so that a whole line's constant bounds fold away.
__attribute__((always_inline)) inline void mark_boundaries(DumpState& s, uint64_t boundaries,
                                                           int first, int last) {
  const uint64_t present = bits_between(first, last);
  const uint64_t open = s.positions.lead | s.positions.middle;
  uint64_t cuts = open & boundaries & present;
  // Most runs have no character open at a boundary and nothing to carry.
  if (!s.split_carry && !cuts) return;
  const uint64_t ends = s.positions.last & present;
  // Most cut characters of text are pairs cut after their lead, which the
  // byte after it ends: the cuts and the bytes after them, and a carry
  // ended by the run's first byte. SJIS 82 A0 | 82 A0 with a boundary
  // after 2: cuts 0010, ends 0101, split 0011.
  const uint64_t after_cuts = cuts << 1 & present;
  const uint64_t carried = s.split_carry ? uint64_t{1} << first : 0;
  if (!(s.positions.middle & cuts) && ((after_cuts | carried) & ~ends) == 0) {
    s.split |= cuts | after_cuts | carried;
    s.split_carry = cuts >> last & 1;
    return;
  }
  uint64_t split = s.split;
  int from = first;
  bool carry = s.split_carry;
  for (;;) {
    if (carry && from <= last) {
      split |= through_first_end(ends, from) & present;
      carry = (ends & ~low_bits(from)) == 0;
    }
    if (!cuts) break;
    const uint64_t cut = cuts & (0 - cuts);
    cuts &= cuts - 1;
    split |= cut | ((s.positions.middle & cut) >> 1);
    carry = true;
    from = std::countr_zero(cut) + 1;
  }
  s.split = split;
  s.split_carry = carry;
}

// Bit k: a boundary lies just after byte k of a line, at the end of every
// full group and at the end of the line.
uint64_t boundaries_of_line(uint32_t group_length) {
  uint64_t boundaries = uint64_t{1} << (line_size - 1);
  for (uint32_t k = group_length - 1; k < line_size; k += group_length) boundaries |= uint64_t{1} << k;
  return boundaries;
}

// The cells go to the renderer as they are kept, as masks.
void show_line(DumpState& s, const unsigned char* line, int n) {
  const uint64_t not_single = s.positions.lead | s.positions.middle | s.positions.last;
  render_line_bits(line, n, s.split, not_single, s.line_offset);
}

// Whether two lines of 64 bytes are equal: the bits that differ, eight
// bytes at a time, or a vector at a time.
bool lines_equal_portable(const unsigned char* a, const unsigned char* b) {
  uint64_t differ = 0;
  for (int i = 0; i < line_size; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

#if MBPEEK_X86
MBPEEK_AVX2 bool lines_equal_avx2(const unsigned char* a, const unsigned char* b) {
  const __m256i differ = _mm256_or_si256(
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))),
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32))));
  return _mm256_testz_si256(differ, differ);
}
#endif

bool lines_equal(const unsigned char* a, const unsigned char* b) {
#if MBPEEK_X86
  if (vector_level() == VECTOR_AVX2) return lines_equal_avx2(a, b);
#endif
  return lines_equal_portable(a, b);
}

// How many of the first `lines` lines of bytes equal line, counted up to
// the first that does not: a run of repeats, four lines a step where the
// vectors are, the line itself held in two of them. Four copies of the
// line and then another line answer 4.
size_t count_copies_portable(const unsigned char* bytes, size_t lines, const unsigned char* line) {
  size_t n = 0;
  while (n < lines && lines_equal_portable(bytes + n * line_size, line)) ++n;
  return n;
}

#if MBPEEK_X86
// The bits in which the line at p differs from the line held in low and high.
MBPEEK_AVX2 inline __m256i line_difference_avx2(const unsigned char* p, __m256i low, __m256i high) {
  return _mm256_or_si256(
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low),
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), high));
}

MBPEEK_AVX2 size_t count_copies_avx2(const unsigned char* bytes, size_t lines,
                                     const unsigned char* line) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
  size_t n = 0;
  for (; n + 4 <= lines; n += 4) {
    const unsigned char* p = bytes + n * line_size;
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(line_difference_avx2(p, low, high), line_difference_avx2(p + 64, low, high)),
        _mm256_or_si256(line_difference_avx2(p + 128, low, high),
                        line_difference_avx2(p + 192, low, high)));
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; n < lines; ++n) {
    const __m256i d = line_difference_avx2(bytes + n * line_size, low, high);
    if (!_mm256_testz_si256(d, d)) break;
  }
  return n;
}
#endif

size_t count_copies(const unsigned char* bytes, size_t lines, const unsigned char* line) {
#if MBPEEK_X86
  if (vector_level() == VECTOR_AVX2) return count_copies_avx2(bytes, lines, line);
#endif
  return count_copies_portable(bytes, lines, line);
}

// The positions of bytes just added at first..last, and their cut marks.
__attribute__((always_inline)) inline void track(DumpState& s, const unsigned char* bytes,
                                                 int first, int count, int32_t interpretation) {
  RunPositions run = track_char_run(bytes, count, &s.position, interpretation);
  s.positions.lead |= run.lead << first;
  s.positions.middle |= run.middle << first;
  s.positions.last |= run.last << first;
  mark_boundaries(s, s.boundaries, first, first + count - 1);
}

// A full line is shown, or counted when it repeats the line shown before
// it; then the next line begins.
void finish_full_line(DumpState& s, const unsigned char* line, bool repeated) {
  if (repeated) {
    ++s.repeat_count;
  } else {
    flush_repeats(s);
    std::memcpy(s.previous_line, line, line_size);
    s.have_previous = true;
    show_line(s, line, line_size);
  }
  s.fill = 0;
  s.positions = {0, 0, 0};
  s.split = 0;
  s.line_offset += line_size;
}

// A whole line straight from the input: the common case. Answers whether
// it repeated the line before it from the same state.
bool take_whole_line(DumpState& s, const unsigned char* bytes, int32_t interpretation) {
  const bool repeated = !settings.verbose && s.have_previous && lines_equal(bytes, s.previous_line);
  const LineStart start = line_start(s);
  if (repeated && s.have_repeat && start == s.repeat_from) {
    // The same bytes from the same state: suppressed, and ending as before.
    resume(s, s.repeat_to);
    ++s.repeat_count;
    s.line_offset += line_size;
    return true;
  }
  track(s, bytes, 0, line_size, interpretation);
  finish_full_line(s, bytes, repeated);
  // Shown or suppressed, the line's bytes are now previous_line's.
  s.have_repeat = true;
  s.repeat_from = start;
  s.repeat_to = line_start(s);
  return false;
}

// Adds up to the rest of the line being gathered from bytes; answers how
// many it took.
int take_part(DumpState& s, const unsigned char* bytes, size_t available, int32_t interpretation) {
  int count = line_size - s.fill;
  if (available < static_cast<size_t>(count)) count = static_cast<int>(available);
  std::memcpy(s.line + s.fill, bytes, static_cast<size_t>(count));
  track(s, bytes, s.fill, count, interpretation);
  s.fill += count;
  if (s.fill == line_size) {
    const bool repeated =
        !settings.verbose && s.have_previous && lines_equal(s.line, s.previous_line);
    // A line shown anew is no longer the one that the repeat state follows.
    if (!repeated) s.have_repeat = false;
    finish_full_line(s, s.line, repeated);
  }
  return count;
}

// After a line suppressed as a repeat: where that line leaves the tracker
// as it found it, every further copy of it does the same, and a run of them
// is only counted. Answers the bytes of the whole lines from bytes on that
// repeat it so.
size_t skip_repeats(DumpState& s, const unsigned char* bytes, size_t size) {
  if (!(s.repeat_from == s.repeat_to)) return 0;
  const size_t lines = count_copies(bytes, size / line_size, s.previous_line);
  s.repeat_count += static_cast<uint32_t>(lines);
  s.line_offset += static_cast<uint32_t>(lines * line_size);
  return lines * line_size;
}

// Whole lines of ASCII, which has no characters of more than one byte:
// no byte of it is ever cut, and every line leaves the tracker as it found
// it, so its lines go to the renderer untracked, with nothing to keep but
// which line came last. Answers the bytes taken.
size_t take_ascii_lines(DumpState& s, const unsigned char* bytes, size_t size) {
  const bool suppress = !settings.verbose;
  const unsigned char* previous = s.have_previous ? s.previous_line : nullptr;
  size_t at = 0;
  while (size - at >= line_size) {
    const size_t copies =
        suppress && previous ? count_copies(bytes + at, (size - at) / line_size, previous) : 0;
    if (copies > 0) {
      s.repeat_count += static_cast<uint32_t>(copies);
      s.line_offset += static_cast<uint32_t>(copies * line_size);
      at += copies * line_size;
      continue;
    }
    flush_repeats(s);
    // The line and those after it up to one that repeats the line before it.
    size_t end = at + line_size;
    while (size - end >= line_size && !(suppress && lines_equal(bytes + end, bytes + end - line_size)))
      end += line_size;
    const size_t lines = (end - at) / line_size;
    render_ascii_lines(bytes + at, lines, s.line_offset);
    s.line_offset += static_cast<uint32_t>(lines * line_size);
    previous = bytes + end - line_size;
    at = end;
  }
  if (previous && previous != s.previous_line) std::memcpy(s.previous_line, previous, line_size);
  s.have_previous = previous != nullptr;
  s.have_repeat = true;
  s.repeat_from = s.repeat_to = line_start(s);
  return at;
}

// Whole lines straight from the input, each unlike the line before it:
// tracked, marked and shown one after the other, with nothing kept between
// them but the tracker and which line came last. Stops before a line that
// repeats the one before it, which take_whole_line takes; that line is
// tracked anew rather than from a state kept for it. The lines go to the
// renderer a batch at a time. Answers the bytes taken.
size_t take_new_lines(DumpState& s, const unsigned char* bytes, size_t size,
                      int32_t interpretation) {
  constexpr size_t batch = most_full_lines;
  uint64_t split[batch], not_single[batch];
  size_t batched = 0;
  const bool suppress = !settings.verbose;
  const unsigned char* previous = s.have_previous ? s.previous_line : nullptr;
  size_t at = 0;
  for (; size - at >= line_size; at += line_size) {
    const unsigned char* line = bytes + at;
    if (suppress && previous && lines_equal(line, previous)) break;
    if (at == 0) flush_repeats(s);
    s.positions = track_char_line(line, &s.position, interpretation);
    mark_boundaries(s, s.boundaries, 0, line_size - 1);
    split[batched] = s.split;
    not_single[batched] = s.positions.lead | s.positions.middle | s.positions.last;
    if (++batched == batch) {
      render_full_lines(line + line_size - batch * line_size, split, not_single, batch,
                        s.line_offset - static_cast<uint32_t>((batch - 1) * line_size));
      batched = 0;
    }
    s.positions = {0, 0, 0};
    s.split = 0;
    s.line_offset += line_size;
    previous = line;
  }
  if (batched > 0)
    render_full_lines(bytes + at - batched * line_size, split, not_single, batched,
                      s.line_offset - static_cast<uint32_t>(batched * line_size));
  if (at > 0) {
    std::memcpy(s.previous_line, previous, line_size);
    s.have_previous = true;
    s.have_repeat = false;
  }
  return at;
}

// The bytes of one read: whole lines where they lie, the rest gathered.
void take_bytes(DumpState& s, const unsigned char* bytes, size_t size, int32_t interpretation) {
  size_t at = 0;
  while (at < size) {
    if (s.fill == 0 && size - at >= line_size && interpretation == ASCII) {
      at += take_ascii_lines(s, bytes + at, size - at);
    } else if (s.fill == 0 && size - at >= line_size) {
      const size_t taken = take_new_lines(s, bytes + at, size - at, interpretation);
      at += taken;
      if (taken > 0) continue;
      const bool repeated = take_whole_line(s, bytes + at, interpretation);
      at += line_size;
      if (repeated) at += skip_repeats(s, bytes + at, size - at);
    } else {
      at += static_cast<size_t>(take_part(s, bytes + at, size - at, interpretation));
    }
  }
}

// Where the dump begins, by the rule in dump.h: the gathered bytes it
// takes first (none when it reads afresh), the stream positioned just past
// them. A failed seek is reported, and the stream is not dumped.
bool position_stream(FILE* stream, Gathered* first) {
  if (stream == stdin) return true;
  if (settings.start_offset != 0) *first = {nullptr, 0, false};
  const int32_t resume =
      first->size > 0 ? static_cast<int32_t>(first->size) : settings.start_offset;
  if (seek_stream(stream, resume)) return true;
  uint32_t code = last_system_error();
  out_text("fseek() failed, ");
  print_system_error(code);
  return false;
}

// The next bytes of the input, at most want of them: the gathered ones
// first, then reads of the stream into block. 0 at the end of the input or
// on a read error.
size_t next_bytes(FILE* stream, Gathered& first, unsigned char* block, size_t want,
                  const unsigned char** bytes) {
  if (first.size > 0) {
    const size_t got = first.size < want ? first.size : want;
    *bytes = first.bytes;
    first.bytes += got;
    first.size -= got;
    return got;
  }
  if (first.at_end) return 0;
  *bytes = block;
  return read_stream(stream, block, want);
}

}  // namespace

int dump_stream(FILE* stream, Gathered first) {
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
  if (!position_stream(stream, &first)) return 0;
  s.line_offset = static_cast<uint32_t>(settings.start_offset);

  const int32_t interpretation = settings.interpretation;
  unsigned char block[64 * 1024];
  while (remaining > 0) {
    size_t want = remaining < sizeof block ? remaining : sizeof block;
    const unsigned char* bytes = nullptr;
    size_t got = next_bytes(stream, first, block, want, &bytes);
    if (got == 0) break;  // end of input, or a read error: both end the dump
    take_bytes(s, bytes, got, interpretation);
    remaining -= static_cast<uint32_t>(got);
    // Input that comes in pieces, from a pipe or a terminal, is shown as
    // far as it goes before the next piece is waited for.
    if (got < want) out_flush();
  }

  if (s.fill > 0) {
    flush_repeats(s);
    show_line(s, s.line, s.fill);
  }
  flush_repeats(s);
  return 1;
}
