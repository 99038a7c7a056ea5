// The dump loop: bytes into lines of 64, cut characters marked at every
// boundary, repeated full lines collapsed into one message.
//
// Every full line goes through one pipeline: decide whether it repeats
// the line before it (repeats, the one decision), track it, mark its cut
// characters, then count it (count_repeat) or render it, whole lines
// where they lie in the input a batch at a time (take_whole_lines), a line
// gathered in pieces at once (take_part). Bytes are taken in runs
// rather than one by one: a run's positions come as bit masks
// (track_char_run), and the cut marks are masks from each cut to the next
// last byte, so a line costs a handful of operations beyond its rendering.
// A repeat whose tracking is already known is not tracked again, and a run
// of copies of a line that leave the tracker as they found it is only
// counted.
// The same loop a byte at a time, the plain statement that the tests hold
// this one to, is reference_dump_bytes in tests/support/reference.cc.
#include <bit>
#include <cstring>

#include "common/bits.h"
#include "common/line_layout.h"
#include "common/settings.h"
#include "common/vector_ops.h"
#include "convert/display.h"
#include "convert/utf8_row.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "dump/render.h"
#include "dump/tracker.h"
#include "platform/platform.h"

namespace {

constexpr int line_size = line_bytes;

bool lines_equal(const unsigned char* a, const unsigned char* b) {
  return vector_ops().lines_equal(a, b);
}

size_t count_copies(const unsigned char* bytes, size_t lines, const unsigned char* line) {
  return vector_ops().count_copies(bytes, lines, line);
}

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
         a.tracker.jis_state == b.tracker.jis_state && a.tracker.lead_byte == b.tracker.lead_byte &&
         a.position == b.position && a.split_carry == b.split_carry;
}

// The working state of one dump_stream call.
struct DumpState {
  unsigned char line[line_size];
  int fill;
  PositionMasks positions;  // of the line's bytes so far
  uint64_t none;            // bit i: byte i is no character
  uint64_t split;           // bit i: byte i belongs to a cut character
  bool split_carry;         // a cut character still has bytes to come
  unsigned char previous_line[line_size];
  // The line shown or counted last: previous_line, or a line of the bytes
  // being taken, copied to previous_line before they go; nullptr before
  // the first full line.
  const unsigned char* previous;
  uint64_t line_offset;
  uint64_t repeat_count;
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

void print_repeat_message(uint64_t count) {
  // The count is unsigned and 64-bit: a run of more than 2^31 lines, which
  // an input of 128 GiB has, must not print negative or wrap.
  char digits[24];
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

// The longest character, UTF-8's four bytes, has two middles between its
// lead and its last.
constexpr int most_middles = 2;

// Marks the bytes first..last, just added to the line, at every group
// boundary and at the line end among them. A character still open at a
// boundary is cut: its bytes so far (from its lead, or from the line's
// start where it began before the line) are marked, and so is every later
// byte up to its last, which the carry takes over into the next run when
// it has not come yet. A carry from before the run starts at first.
// Without a branch on the bytes: each cut goes down to its lead through
// its middles, a step each; the bytes after each cut, and the carry's
// from first, go up to the next last at once, the sum of those starts and
// the bytes that are no last carrying through each stretch and into the
// last that ends it, and out of the top where none comes. SJIS 82 A0 82 |
// A0 41 (boundary after 2): the lead at 2 is cut, the byte after it is
// itself a last: 0011 0. UTF-8 E3 81 | 82 (boundary after 1): the middle
// at 1 is cut, down to the lead at 0, and the 82 after it is its last:
// 111. Inlined, so that a whole line's constant bounds fold away. Answers
// the bytes so marked, and whether a cut character has bytes to come.
struct CutMarks {
  uint64_t split;
  bool carry;
};

__attribute__((always_inline)) inline CutMarks cut_marks(const PositionMasks& positions,
                                                         uint64_t boundaries, int first, int last,
                                                         bool carry) {
  const uint64_t present = bits_between(first, last);
  const uint64_t middle = positions.middle;
  const uint64_t cuts = (positions.lead | middle) & boundaries & present;
  // No branch on whether a character is open at a boundary: in text of
  // characters longer than a byte that is as often so as not, and with
  // none the steps below leave everything as it was.
  uint64_t down = cuts, before = cuts;
  for (int k = 0; k < most_middles; ++k) {
    down = (down & middle) >> 1;
    before |= down;
  }
  const uint64_t ends = positions.last & present;
  const uint64_t starts = cuts << 1 | (carry ? uint64_t{1} << first : 0);
  const uint64_t through = ~ends, going = starts & through;
  const uint64_t sum = through + going;
  const uint64_t after = (starts & ends) | going | (through & ~sum) | (sum & ends);
  // What goes out of the top has its bytes to come: no byte after the run
  // is a last yet. So has a cut at the line's last byte.
  return {before | (after & present), sum < through || cuts >> 63};
}

// The same for a whole line where every character of more than one byte
// is a pair, its last byte right after its lead (Shift_JIS, UCS-2): the
// stretch from each start up to the next last is the start alone. A cut
// lead and the byte after it are marked, a carry into the line marks byte
// 0, the last of the pair cut before it, and a cut at the line's last
// byte goes on. SJIS 82 A0 at 15 and 16: 15 is cut, and 16 with it.
constexpr bool framed_in_pairs(int32_t interpretation) {
  return interpretation == SJIS || interpretation == UCS2;
}

__attribute__((always_inline)) inline CutMarks pair_cut_marks(const PositionMasks& positions,
                                                              uint64_t boundaries, bool carry) {
  const uint64_t cuts = positions.lead & boundaries;
  return {cuts | cuts << 1 | uint64_t{carry}, static_cast<bool>(cuts >> 63)};
}

// EUC and JIS have longer characters, or a JIS pair that an escape
// splits, but rarely: a line whose cut characters are all pairs, each cut
// lead's last right after it and a carry into the line ending at byte 0,
// with no middle anywhere, marks the same as a line of pairs, and text's
// lines are such. The others take the whole rule.
constexpr bool framed_mostly_in_pairs(int32_t interpretation) {
  return interpretation == EUC || interpretation == JIS;
}

__attribute__((always_inline)) inline CutMarks mostly_pair_cut_marks(const PositionMasks& positions,
                                                                     uint64_t boundaries,
                                                                     bool carry) {
  const uint64_t starts = (positions.lead & boundaries) << 1 | uint64_t{carry};
  if (positions.middle == 0 && (starts & ~positions.last) == 0)
    return pair_cut_marks(positions, boundaries, carry);
  return cut_marks(positions, boundaries, 0, line_size - 1, carry);
}

__attribute__((always_inline)) inline void mark_boundaries(DumpState& s, uint64_t boundaries,
                                                           int first, int last) {
  const CutMarks cut = cut_marks(s.positions, boundaries, first, last, s.split_carry);
  s.split |= cut.split;
  s.split_carry = cut.carry;
}

// Bit k: a boundary lies just after byte k of a line, at the end of every
// full group and at the end of the line.
uint64_t boundaries_of_line(uint32_t group_length) {
  uint64_t boundaries = uint64_t{1} << (line_size - 1);
  for (uint32_t k = group_length - 1; k < line_size; k += group_length) boundaries |= uint64_t{1} << k;
  return boundaries;
}

// The cells go to the renderer as they are kept, as masks: the bytes of
// cut characters and those of no character show the mark alike.
void show_line(DumpState& s, const unsigned char* line, int n) {
  render_line_bits(line, n, s.split | s.none, s.positions, s.line_offset);
}

// The one decision whether a full line is suppressed: it equals the line
// shown or counted before it (previous, nullptr before the first), unless
// every line is to be shown.
bool repeats(const unsigned char* line, const unsigned char* previous) {
  return !settings.verbose && previous && lines_equal(line, previous);
}

// The decision for a stretch of whole lines at once, the same as repeats
// makes for each: how many of the count lines from lines on are shown
// anew, up to the first that repeats the line before it; one call of the
// level's version for all of them.
size_t count_new_lines(const unsigned char* lines, size_t count, const unsigned char* previous) {
  if (settings.verbose) return count;
  return vector_ops().count_new_lines(lines, count, previous);
}

// Full lines of the bytes being taken, shown one after the other and not
// yet rendered: they go to the renderer a batch at a time. Lines of ASCII
// need no cells, so their batch has no bound.
struct Batch {
  const unsigned char* first;
  size_t count;
  uint64_t offset;
  uint64_t masked[most_full_lines];
  PositionMasks cells[most_full_lines];
};

void render_batch(Batch& batch, bool ascii) {
  if (batch.count == 0) return;
  if (ascii)
    render_ascii_lines(batch.first, batch.count, batch.offset);
  else
    render_full_lines(batch.first, batch.masked, batch.cells, batch.count, batch.offset);
  batch.count = 0;
}

// The bytes before `first` of a character that a run ended unfinished,
// in this line: from its lead, the latest before first, or from the line's
// start where it began in a line before. None of them is cut any longer,
// and nothing is carried on. The character's own bytes among them, a
// lead and its middles, are no character; in JIS the bytes after the lead
// are the escape that ended the pair, which show as themselves.
void drop_open_character(DumpState& s, int first) {
  const uint64_t leads = s.positions.lead & low_bits(first);
  const uint64_t from_lead = leads ? ~low_bits(63 - std::countl_zero(leads)) : ~uint64_t{0};
  const uint64_t bits = low_bits(first) & from_lead;
  s.none |= bits & (s.positions.lead | s.positions.middle);
  s.positions.lead &= ~bits;
  s.positions.middle &= ~bits;
  s.positions.last &= ~bits;
  s.split &= ~bits;
  s.split_carry = false;
}

// The positions of bytes just added at first..last, and their cut marks.
__attribute__((always_inline)) inline void track(DumpState& s, const unsigned char* bytes,
                                                 int first, int count, int32_t interpretation) {
  RunPositions run = track_char_run(bytes, count, &s.position, interpretation);
  if (run.dropped > 0) drop_open_character(s, first);
  s.positions.lead |= run.lead << first;
  s.positions.middle |= run.middle << first;
  s.positions.last |= run.last << first;
  s.none |= run.none << first;
  mark_boundaries(s, s.boundaries, first, first + count - 1);
}

void next_line(DumpState& s) {
  s.fill = 0;
  s.positions = {0, 0, 0};
  s.none = 0;
  s.split = 0;
  s.line_offset += line_size;
}

// A full line that repeats the line before it: counted. Where its bytes
// are known to track from the state they begin in, they are not tracked
// again; where they also leave that state as it was, every further copy
// of them is counted at once. Answers the bytes of whole lines after it
// that were only counted. A gathered line has been tracked already.
size_t count_repeat(DumpState& s, const unsigned char* line, bool gathered, size_t lines_after,
                    Batch& batch, int32_t interpretation) {
  render_batch(batch, interpretation == ASCII);
  ++s.repeat_count;
  if (gathered) {
    next_line(s);
    return 0;
  }
  const LineStart start = line_start(s);
  if (s.have_repeat && start == s.repeat_from) {
    resume(s, s.repeat_to);
    s.line_offset += line_size;
    if (!(s.repeat_from == s.repeat_to)) return 0;
    const size_t copies = count_copies(line + line_size, lines_after, s.previous);
    s.repeat_count += copies;
    s.line_offset += uint64_t{copies} * line_size;
    return copies;
  }
  // A run at a time, so that the whole lines' own tracking stays inline in
  // their loop.
  track(s, line, 0, line_size, interpretation);
  next_line(s);
  // The line's bytes are previous_line's: how they track is now known.
  s.have_repeat = true;
  s.repeat_from = start;
  s.repeat_to = line_start(s);
  return 0;
}

// The pipeline of whole lines comes once for each interpretation, so that
// nothing in it asks for the interpretation line by line; any other value
// goes through a version that asks.
constexpr int32_t any_interpretation = -1;

// Whole lines of the bytes being taken, shown anew: each tracked (those of
// Shift_JIS, EUC and UTF-8 with their bytes classed some lines at a time),
// marked and added to the batch, after the message of the repeats before
// them. ASCII has no character of more than one byte: no byte of it is
// ever cut, and a line of it leaves the tracker as it found it, so it is
// not tracked at all, and a batch of it is only where its lines begin and
// how many. The others go in stretches that end where the classes or the
// batch do, so that no call comes between two lines of a stretch and what
// passes from line to line (the position, the carry, the tracker) can
// stay in registers; a line's own marks go straight into the batch, and
// the dump's line state is left as a line ends, empty.
template <int32_t kind>
__attribute__((always_inline)) inline void show_new_lines(DumpState& s, const unsigned char* first,
                                                          size_t count, Batch& batch,
                                                          int32_t interpretation) {
  constexpr bool ascii = kind == ASCII;
  if (s.repeat_count > 0) {
    render_batch(batch, ascii);
    flush_repeats(s);
  }
  if (batch.count == 0) {
    batch.first = first;
    batch.offset = s.line_offset;
  }
  if constexpr (ascii) {
    batch.count += count;
    s.line_offset += uint64_t{count} * line_size;
  } else {
    constexpr bool classified = kind != any_interpretation && classes_lines(kind);
    CharPosition position = s.position;
    bool carry = s.split_carry;
    const uint64_t boundaries = s.boundaries;
    LineClasses classes;
    for (size_t k = 0; k < count;) {
      size_t lines = count - k;
      if (lines > most_full_lines - batch.count) lines = most_full_lines - batch.count;
      if (classified && lines > most_classified_lines) lines = most_classified_lines;
      const unsigned char* const stretch = first + k * line_size;
      if constexpr (classified) classify_lines(stretch, lines, kind, &classes);
      const size_t at = batch.count;
      for (size_t i = 0; i < lines; ++i) {
        const unsigned char* line = stretch + i * line_size;
        RunPositions run;
        if constexpr (classified)
          run = track_classified_line(line, classes, i, &position, kind);
        else
          run = track_char_line(line, &position, interpretation);
        // What the line ended began in the lines before it.
        if (run.dropped > 0) carry = false;
        const CutMarks cut = framed_in_pairs(kind) ? pair_cut_marks(run, boundaries, carry)
                             : framed_mostly_in_pairs(kind)
                                 ? mostly_pair_cut_marks(run, boundaries, carry)
                                 : cut_marks(run, boundaries, 0, line_size - 1, carry);
        carry = cut.carry;
        batch.masked[at + i] = cut.split | run.none;
        if constexpr (kind == any_interpretation || display_reads_cells(kind) ||
                      own_row_reads_cells(kind)) {
          // Field by field: a copy of the whole would read in wider
          // pieces than the tracker wrote, which the processor cannot
          // forward.
          batch.cells[at + i].lead = run.lead;
          batch.cells[at + i].middle = run.middle;
          batch.cells[at + i].last = run.last;
        }
      }
      k += lines;
      batch.count = at + lines;
      s.line_offset += uint64_t{lines} * line_size;
      if (batch.count == most_full_lines) {
        render_batch(batch, ascii);
        batch.first = first + k * line_size;
        batch.offset = s.line_offset;
      }
    }
    s.position = position;
    s.split_carry = carry;
  }
  s.previous = first + (count - 1) * line_size;
  // A line shown anew is no longer the one that the repeat state follows.
  s.have_repeat = false;
}

// A gathered line shown anew, its bytes tracked and marked as they came:
// rendered at once, after what the batch holds.
void show_gathered_line(DumpState& s, Batch& batch, int32_t interpretation) {
  render_batch(batch, interpretation == ASCII);
  flush_repeats(s);
  std::memcpy(s.previous_line, s.line, line_size);
  s.previous = s.previous_line;
  show_line(s, s.line, line_size);
  s.have_repeat = false;
  next_line(s);
}

// The pipeline of the whole lines of the bytes being taken: the repeat
// decision for the stretch of lines ahead, then each new line tracked,
// marked and batched, and each repeat counted. Each interpretation's
// version a function of its own, so that its loop's registers are
// allocated for it alone, whatever the others' loops hold.
template <int32_t kind>
__attribute__((noinline)) void take_whole_lines(DumpState& s, const unsigned char* bytes,
                                                size_t lines, Batch& batch,
                                                int32_t interpretation) {
  for (size_t k = 0; k < lines;) {
    const size_t fresh = count_new_lines(bytes + k * line_size, lines - k, s.previous);
    if (fresh > 0) show_new_lines<kind>(s, bytes + k * line_size, fresh, batch, interpretation);
    k += fresh;
    if (k < lines)
      k += 1 + count_repeat(s, bytes + k * line_size, false, lines - k - 1, batch, interpretation);
  }
}

// Adds up to the rest of the line being gathered from bytes, tracked as
// they come; a line so filled goes through the pipeline. Answers how many
// bytes it took.
int take_part(DumpState& s, const unsigned char* bytes, size_t available, Batch& batch,
              int32_t interpretation) {
  int count = line_size - s.fill;
  if (available < static_cast<size_t>(count)) count = static_cast<int>(available);
  std::memcpy(s.line + s.fill, bytes, static_cast<size_t>(count));
  track(s, bytes, s.fill, count, interpretation);
  s.fill += count;
  // The same pipeline for a line gathered in pieces.
  if (s.fill < line_size) return count;
  if (repeats(s.line, s.previous))
    count_repeat(s, s.line, true, 0, batch, interpretation);
  else
    show_gathered_line(s, batch, interpretation);
  return count;
}

// The bytes of one read: whole lines where they lie, the rest gathered.
// What previous points at in them is copied before they go.
void take_bytes(DumpState& s, const unsigned char* bytes, size_t size, int32_t interpretation) {
  Batch batch;
  batch.count = 0;
  size_t at = 0;
  while (at < size) {
    if (s.fill == 0 && size - at >= line_size) {
      const size_t lines = (size - at) / line_size;
      switch (interpretation) {
        case ASCII: take_whole_lines<ASCII>(s, bytes + at, lines, batch, interpretation); break;
        case SJIS: take_whole_lines<SJIS>(s, bytes + at, lines, batch, interpretation); break;
        case JIS: take_whole_lines<JIS>(s, bytes + at, lines, batch, interpretation); break;
        case EUC: take_whole_lines<EUC>(s, bytes + at, lines, batch, interpretation); break;
        case UTF8: take_whole_lines<UTF8>(s, bytes + at, lines, batch, interpretation); break;
        case UCS2: take_whole_lines<UCS2>(s, bytes + at, lines, batch, interpretation); break;
        default: take_whole_lines<any_interpretation>(s, bytes + at, lines, batch, interpretation);
      }
      at += lines * line_size;
    } else {
      at += static_cast<size_t>(take_part(s, bytes + at, size - at, batch, interpretation));
    }
  }
  render_batch(batch, interpretation == ASCII);
  if (s.previous && s.previous != s.previous_line) {
    std::memcpy(s.previous_line, s.previous, line_size);
    s.previous = s.previous_line;
  }
}

// Where the dump begins, by the rule in dump.h: the gathered bytes it
// takes first (none when it reads afresh), a file positioned just past
// them. A failed seek is reported, and the stream is not dumped.
bool position_stream(FILE* stream, InputKind kind, Gathered* first, uint32_t* error) {
  const int64_t start = settings.start_offset;
  // A stream's start is reached by reading (skip_to_start); a negative one
  // fails as on a file.
  if (kind == INPUT_STREAM && start >= 0) return true;
  if (start != 0) *first = {nullptr, 0, false};
  const int64_t resume = first->size > 0 ? static_cast<int64_t>(first->size) : start;
  if (seek_stream(stream, resume)) return true;
  const uint32_t code = last_system_error();
  if (error) *error = code;
  report_seek_failure(code);
  return false;
}

// The next bytes of the input, at most want of them: the gathered ones
// first, then reads of the stream into block. 0 at the end of the input or
// at a read error, which first then keeps, so that nothing more is read.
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
  const ptrdiff_t got = read_stream(stream, block, want);
  if (got > 0) return static_cast<size_t>(got);
  first.at_end = true;
  if (got < 0) {
    first.failed = true;
    first.error = last_system_error();
  }
  return 0;
}

// A stream is not positioned: the bytes before the start offset are read,
// the gathered ones first, and passed over.
void skip_to_start(FILE* stream, Gathered& first, unsigned char* block, size_t block_size) {
  for (uint64_t left = static_cast<uint64_t>(settings.start_offset); left > 0;) {
    const unsigned char* passed = nullptr;
    const size_t got =
        next_bytes(stream, first, block, left < block_size ? left : block_size, &passed);
    if (got == 0) return;
    left -= got;
  }
}

}  // namespace

void report_seek_failure(uint32_t code) {
  out_text("fseek() failed, ");
  print_system_error(code);
}

int dump_stream(FILE* stream, InputKind kind, Gathered first, uint32_t* error) {
  const int32_t interpretation = settings.interpretation;
  DumpState s;
  s.fill = 0;
  s.positions = {0, 0, 0};
  s.none = 0;
  s.split = 0;
  // A character that a dump before this one left open is cut by this
  // dump's start, where its bytes come without it.
  s.split_carry = cuts_at_dump_edges(interpretation) && char_tracker.pending > 0;
  s.previous = nullptr;
  s.have_repeat = false;
  s.repeat_count = 0;
  s.position = SINGLE;
  s.boundaries = boundaries_of_line(settings.group_length);
  uint64_t remaining = most_bytes_dumped();
  unsigned char own_block[64 * 1024];
  unsigned char* const block = first.room ? first.room : own_block;
  const size_t block_size = first.room ? first.room_size : sizeof own_block;
  if (!position_stream(stream, kind, &first, error)) return DUMP_FAILED;
  // Not negative, or the positioning failed.
  s.line_offset = static_cast<uint64_t>(settings.start_offset);

  if (kind == INPUT_STREAM && remaining > 0) skip_to_start(stream, first, block, block_size);
  while (remaining > 0) {
    size_t want = remaining < block_size ? static_cast<size_t>(remaining) : block_size;
    const unsigned char* bytes = nullptr;
    size_t got = next_bytes(stream, first, block, want, &bytes);
    if (got == 0) break;  // the end of the input, or a read error
    take_bytes(s, bytes, got, interpretation);
    remaining -= got;
    // Input that comes in pieces, from a pipe or a terminal, is shown as
    // far as it goes before the next piece is waited for; a file has
    // nothing to wait for, and its dump goes out once it ends.
    if (got < want && kind == INPUT_STREAM) out_flush();
  }

  if (s.fill > 0) {
    flush_repeats(s);
    // The end of the dump ends its last line: a character open there is
    // cut, its bytes in the line shown as marks.
    if (cuts_at_dump_edges(interpretation) && char_tracker.pending > 0)
      s.split |= low_bits(s.fill) &
                 ~low_bits(s.fill > char_tracker.pending ? s.fill - char_tracker.pending : 0);
    show_line(s, s.line, s.fill);
  }
  flush_repeats(s);
  if (!first.failed) return DUMP_DONE;
  if (error) *error = first.error;
  return DUMP_READ_FAILED;
}
