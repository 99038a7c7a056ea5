// The dump loop: bytes into lines of 64, cut characters marked at every
// boundary, repeated full lines collapsed into one message.
#include <cstring>

#include "driver/driver.h"
#include "dump/dump.h"
#include "platform/platform.h"

namespace {

constexpr int line_size = 64;

// The working state of one dump_stream call.
struct DumpState {
  unsigned char line[line_size];
  ByteCell cells[line_size];
  int fill;
  unsigned char previous_line[line_size];
  bool have_previous;
  uint32_t line_offset;
  uint32_t group_count;
  bool split_carry;  // a cut character still has bytes to come
  uint32_t repeat_count;
  CharPosition position;
};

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

// A boundary lies just after the latest byte: a character that goes on
// past it gets its bytes so far marked, and the rest through split_carry.
void mark_cut(DumpState& s, int pending) {
  if (s.position != LEAD && s.position != MIDDLE) return;
  s.split_carry = true;
  for (int i = 0; i < pending && i < s.fill; ++i) s.cells[s.fill - 1 - i].split = 1;
}

void clear_line(DumpState& s) {
  std::memset(s.cells, 0, sizeof s.cells);
  s.fill = 0;
  s.group_count = 0;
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
    render_line(s.line, line_size, s.cells, s.line_offset);
  }
  clear_line(s);
  s.line_offset += line_size;
}

void take_byte(DumpState& s, unsigned char byte, int32_t interpretation) {
  int pending = track_char_byte(byte, &s.position, interpretation);
  s.line[s.fill] = byte;
  s.cells[s.fill].position = s.position;
  s.cells[s.fill].split = s.split_carry;
  ++s.fill;
  ++s.group_count;
  if (s.split_carry && s.position == LAST) s.split_carry = false;
  if (s.group_count == settings.group_length) {
    mark_cut(s, pending);
    s.group_count = 0;
  }
  if (s.fill == line_size) {
    mark_cut(s, pending);
    finish_full_line(s);
  }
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
  clear_line(s);
  s.have_previous = false;
  s.split_carry = false;
  s.repeat_count = 0;
  s.position = SINGLE;
  uint32_t remaining = settings.byte_count;
  if (!position_stream(stream)) return 0;
  s.line_offset = static_cast<uint32_t>(settings.start_offset);

  const int32_t interpretation = settings.interpretation;
  unsigned char block[64 * 1024];
  while (remaining > 0) {
    size_t want = remaining < sizeof block ? remaining : sizeof block;
    size_t got = std::fread(block, 1, want, stream);
    if (got == 0) break;  // end of input, or a read error: both end the dump
    for (size_t i = 0; i < got; ++i) take_byte(s, block[i], interpretation);
    remaining -= static_cast<uint32_t>(got);
  }

  if (s.fill > 0) {
    flush_repeats(s);
    render_line(s.line, s.fill, s.cells, s.line_offset);
  }
  flush_repeats(s);
  return 1;
}
