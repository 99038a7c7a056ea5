// The whole dump loop over any input and any settings, as a file (sought to
// the start offset) or as standard input (never sought: the bytes before
// the offset are read and passed over). Whatever comes in, the output reads
// back as exactly the bytes that were to be dumped, under their true
// offsets, with repeat messages expanded, and is byte for byte the output
// of the plain reference loop over those bytes; or, for a negative start
// offset, as the seek-failure report alone. All of it at every vector level.
//
// Input: interpretation, mark, group length, flags (bit 0 verbose, bit 1
// standard input, bits 2-3 the kind of count, bit 4 a small start offset,
// bit 5 the first bytes gathered first, as detection gathers them, and
// handed to the dump, up to 1 + the two bytes of count modulo 4096 of them),
// four bytes of start offset, two bytes of count, then the stream's bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "at_every_level.h"
#include "common/settings.h"
#include "convert/codepage.h"
#include "driver/driver.h"
#include "dump/dump.h"
#include "dump/tracker.h"
#include "fuzz_input.h"
#include "platform/platform.h"
#include "support/capture.h"
#include "support/dump_reader.h"
#include "support/reference.h"

namespace {

char path[] = "/tmp/mbpeek-fuzz-dump-XXXXXX";

uint32_t count_of(unsigned kind, uint32_t small) {
  switch (kind) {
    case 0: return 0xFFFFFFFF;
    case 1: return small;
    case 2: return 0;
    default: return 0x80000000;
  }
}

void write_input(const char* bytes, size_t size) {
  FILE* file = std::fopen(path, "wb");
  if (!file || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  std::atexit([] { unlink(path); });
  switch_to_japanese_locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  reset_settings();
  reset_char_tracker();
  settings.interpretation = in.next() % 6;
  settings.auto_detect = false;
  settings.nonprint_mark = in.next();
  settings.group_length = 8 + in.next() % 57;
  const uint8_t flags = in.next();
  settings.verbose = flags & 1;
  const bool from_stdin = flags & 2;
  uint32_t start = 0;
  for (int i = 0; i < 4; ++i) start = start << 8 | in.next();
  if (flags & 16) start = static_cast<uint32_t>(static_cast<int8_t>(start & 0xFF));
  settings.start_offset = static_cast<int32_t>(start);
  uint32_t small = in.next();
  small = small << 8 | in.next();
  settings.byte_count = count_of((flags >> 2) & 3, small);
  const std::string input(reinterpret_cast<const char*>(data) + in.at, size - in.at);
  write_input(input.data(), input.size());

  // Each level from a fresh tracker.
  at_every_vector_level([&] {
    reset_char_tracker();
    FILE* stream = from_stdin ? std::freopen(path, "rb", stdin) : std::fopen(path, "rb");
    if (!stream) std::abort();
    // As detection does: the dump takes the gathered bytes first where it
    // starts where they do, and must show the same either way.
    unsigned char first[4096];
    Gathered gathered{first, 0, false};
    if (flags & 32) {
      const size_t capacity = 1 + small % sizeof first;
      gathered = gather_input(stream, first, capacity, capacity);
    }
    // And reads on into the buffer they were gathered into, as the walk
    // has it do, here in blocks of 4 KiB.
    if (flags & 64) {
      gathered.room = first;
      gathered.room_size = sizeof first;
    }
    begin_capture();
    const int result = dump_stream(stream, from_stdin ? INPUT_STREAM : INPUT_FILE, gathered);
    const std::string captured = end_capture();
    if (!from_stdin) std::fclose(stream);

    if (settings.start_offset < 0) {
      // The report alone: the call, the code, and one line of system text.
      const std::string head = "fseek() failed, err=0x";
      if (result != 0 || captured.compare(0, head.size(), head) != 0) std::abort();
      if (captured.back() != '\n' || std::count(captured.begin(), captured.end(), '\n') != 2)
        std::abort();
      return;
    }
    if (result != 1) std::abort();
    const size_t skipped = std::min<size_t>(input.size(), start);
    const std::string seen = input.substr(skipped);
    reset_char_tracker();
    begin_capture();
    reference_dump_bytes(reinterpret_cast<const unsigned char*>(seen.data()), seen.size());
    if (end_capture() != captured) {
      std::fprintf(stderr, "the dump differs from the reference loop's\n");
      std::abort();
    }
    const std::string expected =
        seen.substr(0, std::min<uint64_t>(seen.size(), settings.byte_count));
    if (settings.nonprint_mark == '\n') return;  // the rows cannot be told apart then
    const std::string error = dump_reader::check_dump(captured, settings.group_length, start,
                                                      expected, settings.verbose,
                                                      settings.nonprint_mark);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  });
  return 0;
}
