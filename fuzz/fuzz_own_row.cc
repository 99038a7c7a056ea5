// The character row of UTF8 and UCS2 in the data's own characters over any
// line, any cells, any group length and any mark: every vector level gives
// what the plain walk gives, reads nothing past the line and writes nothing
// past the room it is promised; the row is well-formed UTF-8 of printable
// characters only, and unless the mark is 0 it takes exactly one terminal
// cell for each column and separator, as the committed widths count them.
//
// Input: a byte of settings (bit 0 UCS2, bit 1 high byte first, bit 2 the
// tracker's own cells rather than the input's), the group length, the mark,
// the line's length, the masked bytes and the three masks of positions (8
// bytes each, lowest first), then the line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "at_every_level.h"
#include "common/line_layout.h"
#include "convert/utf8_row.h"
#include "convert/widths.h"
#include "dump/tracker.h"
#include "fuzz_input.h"

namespace {

uint64_t next_mask(FuzzInput& in) {
  uint64_t mask = 0;
  for (int i = 0; i < 8; ++i) mask |= uint64_t{in.next()} << 8 * i;
  return mask;
}

// The cells that the row takes: each character's width; 0 where the row
// is no well-formed UTF-8 of printable characters.
size_t cells_of(const unsigned char* row, size_t size) {
  size_t cells = 0;
  for (size_t k = 0; k < size;) {
    const unsigned char b = row[k];
    const int length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0 || k + length > size) return 0;
    uint32_t c = length == 1 ? b : b & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
      if ((row[k + i] & 0xC0) != 0x80) return 0;
      c = c << 6 | (row[k + i] & 0x3F);
    }
    const int width = char_width(c);
    if (width < 1) return 0;
    cells += static_cast<size_t>(width);
    k += static_cast<size_t>(length);
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t flags = in.next();
  OwnRow row{};
  row.ucs2 = flags & 1;
  row.high_first = flags & 2;
  row.group = fewest_group_length + in.next() % (most_group_length - fewest_group_length + 1);
  row.mark = in.next();
  row.n = 1 + in.next() % line_bytes;
  row.masked = next_mask(in) & low_bits(row.n);
  row.cells = {next_mask(in), next_mask(in), next_mask(in)};
  // The line in a buffer of exactly its size, so that a stray read is caught.
  std::unique_ptr<unsigned char[]> line(new unsigned char[static_cast<size_t>(row.n)]);
  for (int i = 0; i < row.n; ++i) line[i] = in.next();
  row.bytes = line.get();
  if (flags & 4) {
    // The cells as the tracker makes them, nothing masked: the lines of a
    // dump without cuts.
    reset_char_tracker();
    CharPosition position = SINGLE;
    const RunPositions run =
        track_char_run(line.get(), row.n, &position, row.ucs2 ? UCS2 : UTF8);
    row.cells = {run.lead, run.middle, run.last};
    row.masked = run.none;
  }
  const size_t room = most_char_row_bytes(most_row_columns);
  std::unique_ptr<unsigned char[]> walk(new unsigned char[room]);
  std::unique_ptr<unsigned char[]> fast(new unsigned char[room]);
  const size_t walk_size =
      static_cast<size_t>(put_own_row_portable(walk.get(), row) - walk.get());
  if (walk_size > room) std::abort();
  if (row.mark != 0) {
    const size_t columns = static_cast<size_t>(row.n) + static_cast<size_t>(row.n / row.group);
    if (cells_of(walk.get(), walk_size) != columns) std::abort();
  } else if (walk_size > 0 && cells_of(walk.get(), walk_size) == 0) {
    std::abort();
  }
  at_every_vector_level([&] {
    const size_t fast_size = static_cast<size_t>(put_own_row(fast.get(), row) - fast.get());
    if (fast_size != walk_size || std::memcmp(fast.get(), walk.get(), fast_size) != 0) std::abort();
  });
  return 0;
}
