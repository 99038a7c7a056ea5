// The display conversion and the line renderer over any line, any cells and
// any settings. Nothing past the line's n bytes ever shows: the same line
// with other bytes behind it, and other junk in the display buffer, gives
// the same display bytes 0..n-1 (so all of them were written) and the same
// printed rows; nothing is written past display byte n; the display bytes
// and the rows are those of the plain references; and the rows read back
// as the line's bytes and its label. All of it at every vector level.
//
// Input: interpretation (bits 0-2; bit 3 the UCS-2 byte order), mark, group length, n, start, four bytes of offset,
// then the n data bytes, the n cells (bits 0-1 position, bit 2 split), and
// the bytes that lie behind the line in the first of the two runs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "at_every_level.h"
#include "common/settings.h"
#include "convert/codepage.h"
#include "convert/display.h"
#include "dump/render.h"
#include "fuzz_input.h"
#include "platform/platform.h"
#include "support/capture.h"
#include "support/cells.h"
#include "support/dump_reader.h"
#include "support/reference.h"

namespace {

constexpr int line_size = 64;
constexpr size_t display_size = 128;  // as the renderer provides

const int32_t interpretations[] = {ASCII, SJIS, JIS, EUC, UTF8, UCS2, -1, 99};

// A line buffer of exactly 64 bytes, so that a read past it is caught,
// with behind[] in the bytes after n.
std::unique_ptr<unsigned char[]> make_line(const unsigned char* data, int n,
                                           const unsigned char* behind) {
  std::unique_ptr<unsigned char[]> line(new unsigned char[line_size]);
  std::memcpy(line.get(), data, static_cast<size_t>(n));
  std::memcpy(line.get() + n, behind, static_cast<size_t>(line_size - n));
  return line;
}

std::string render(const unsigned char* line, int n, const ByteCell* cells, uint32_t offset) {
  begin_capture();
  render_line(line, n, cells, offset);
  return end_capture();
}

void check_conversion(const unsigned char* data, int start, int n, const ByteCell* cells,
                      const unsigned char* behind_a, const unsigned char* behind_b) {
  auto line_a = make_line(data, n, behind_a);
  auto line_b = make_line(data, n, behind_b);
  std::unique_ptr<unsigned char[]> out_a(new unsigned char[display_size]);
  std::unique_ptr<unsigned char[]> out_b(new unsigned char[display_size]);
  std::memset(out_a.get(), 0x00, display_size);
  std::memset(out_b.get(), 0xFF, display_size);
  convert_line_for_display(line_a.get(), start, n, cells, out_a.get());
  convert_line_for_display(line_b.get(), start, n, cells, out_b.get());
  for (int i = 0; i < n; ++i)
    if (out_a[i] != out_b[i]) std::abort();  // unwritten, or taken from behind the line
  for (size_t i = static_cast<size_t>(n) + 1; i < display_size; ++i)
    if (out_a[i] != 0x00 || out_b[i] != 0xFF) std::abort();
  unsigned char plain[display_size];
  reference_convert_line(line_a.get(), start, n, cells, plain);
  if (std::memcmp(out_a.get(), plain, static_cast<size_t>(n)) != 0) std::abort();
}

void check_rendering(const unsigned char* data, int n, const ByteCell* cells, uint32_t offset,
                     const unsigned char* behind_a, const unsigned char* behind_b) {
  auto line_a = make_line(data, n, behind_a);
  auto line_b = make_line(data, n, behind_b);
  const std::string out = render(line_a.get(), n, cells, offset);
  if (render(line_b.get(), n, cells, offset) != out) std::abort();
  begin_capture();
  reference_render_line(line_a.get(), n, cells, offset);
  if (end_capture() != out) std::abort();

  if (settings.nonprint_mark == '\n') return;  // the rows cannot be told apart then
  const dump_reader::Dump dump = dump_reader::read_dump(out, settings.group_length);
  if (!dump.error.empty() || dump.shown.size() != 1) std::abort();
  const dump_reader::Shown& shown = dump.shown[0];
  if (shown.repeat || shown.offset != offset) std::abort();
  if (shown.bytes != std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(n)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  switch_to_japanese_locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  FuzzInput in{input, size};
  reset_settings();
  const uint8_t reading = in.next();
  settings.interpretation = interpretations[reading % 8];
  settings.ucs2_big_endian = (reading >> 3) & 1;
  settings.auto_detect = false;
  settings.nonprint_mark = in.next();
  settings.group_length = 8 + in.next() % 57;
  const int n = 1 + in.next() % line_size;
  const int start = in.next() % (n + 1);
  uint32_t offset = 0;
  for (int i = 0; i < 4; ++i) offset = offset << 8 | in.next();

  unsigned char data[line_size];
  for (int i = 0; i < n; ++i) data[i] = in.next();
  ByteCell cells[line_size] = {};  // the cells past n are clear
  for (int i = 0; i < n; ++i) {
    const uint8_t bits = in.next();
    cells[i] = make_cell(static_cast<CharPosition>(bits & 3), (bits >> 2) & 1);
  }
  unsigned char behind_a[line_size], behind_b[line_size];
  for (int i = 0; i < line_size; ++i) {
    behind_a[i] = in.next();
    behind_b[i] = static_cast<unsigned char>(~behind_a[i]);
  }

  at_every_vector_level([&] {
    check_conversion(data, start, n, cells, behind_a, behind_b);
    check_rendering(data, n, cells, offset, behind_a, behind_b);
  });
  return 0;
}
