// The character row for a UTF-8 terminal over any row and any mark: the
// line-at-a-time conversion, at every vector level, gives what the byte
// walk gives, reads nothing past the row and writes nothing past the room
// it is promised; and the same for the columns of a full line in groups of
// 16, the first 64 bytes of the row.
//
// Input: the mark, then the row.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "at_every_level.h"
#include "convert/utf8_row.h"
#include "platform/platform.h"

namespace {

// The first 64 bytes as the columns of a full line in groups of 16: the
// same as the walk over their row, each group with a blank behind it.
void check_groups_of_16(const unsigned char* bytes, unsigned char mark) {
  constexpr size_t row_size = 68;
  std::unique_ptr<unsigned char[]> columns(new unsigned char[64]);
  std::memcpy(columns.get(), bytes, 64);
  unsigned char row[row_size];
  for (int g = 0; g < 4; ++g) {
    std::memcpy(row + 17 * g, bytes + 16 * g, 16);
    row[17 * g + 16] = ' ';
  }
  const size_t room = most_char_row_bytes(row_size);
  std::unique_ptr<unsigned char[]> fast(new unsigned char[room]);
  std::unique_ptr<unsigned char[]> walk(new unsigned char[room]);
  const unsigned char* walk_end = cp932_row_to_utf8_reference(walk.get(), row, row_size, mark);
  const size_t walk_size = static_cast<size_t>(walk_end - walk.get());
  at_every_vector_level([&] {
    const unsigned char* fast_end = cp932_groups_of_16_to_utf8(fast.get(), columns.get(), mark);
    const size_t fast_size = static_cast<size_t>(fast_end - fast.get());
    if (fast_size != walk_size || std::memcmp(fast.get(), walk.get(), fast_size) != 0) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned char mark = data[0];
  const size_t n = size - 1;
  // Buffers of exactly their sizes, so that a stray access is caught.
  std::unique_ptr<unsigned char[]> row(new unsigned char[n]);
  std::memcpy(row.get(), data + 1, n);
  const size_t room = most_char_row_bytes(n);
  std::unique_ptr<unsigned char[]> fast(new unsigned char[room]);
  std::unique_ptr<unsigned char[]> walk(new unsigned char[room]);
  const unsigned char* walk_end = cp932_row_to_utf8_reference(walk.get(), row.get(), n, mark);
  const size_t walk_size = static_cast<size_t>(walk_end - walk.get());
  at_every_vector_level([&] {
    const unsigned char* fast_end = cp932_row_to_utf8(fast.get(), row.get(), n, mark);
    const size_t fast_size = static_cast<size_t>(fast_end - fast.get());
    // Every column takes one to three bytes.
    if (fast_size != walk_size || std::memcmp(fast.get(), walk.get(), fast_size) != 0) std::abort();
    if (fast_size < n || fast_size > 3 * n) std::abort();
    for (size_t i = 0; i < fast_size; ++i)
      if (fast[i] < 0x20 || fast[i] == 0x7F) std::abort();  // no control byte reaches the terminal
  });
  if (n >= 64) check_groups_of_16(row.get(), mark);
  return 0;
}
