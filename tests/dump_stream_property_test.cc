// Nothing is lost: the hexadecimal rows of a dump read back give exactly the
// input bytes, each under its true offset, for inputs of every size around
// the group and line boundaries, every interpretation, group length, start
// offset and count. Without -v the same holds once every repeat message is
// expanded into its count of copies of the line before it.
//
// The input goes in as standard input, which is never sought: the bytes
// before the start offset are read and passed over, and the labels begin
// at the offset, inside the input or past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/settings.h"
#include "driver/driver.h"
#include "dump/dump.h"
#include "support/capture.h"
#include "support/dump_reader.h"
#include "support/random_bytes.h"

namespace {

enum Content { RANDOM_BYTES, REPEATED_LINES, ZEROS };

std::string make_input(Content content, size_t size, std::mt19937& rng) {
  std::string bytes(size, '\0');
  if (content == RANDOM_BYTES) {
    for (char& c : bytes) c = static_cast<char>(telling_byte(rng));
  } else if (content == REPEATED_LINES) {
    // Runs of two line patterns, so that lines repeat, stop repeating and
    // repeat again; the input may end anywhere inside a run.
    std::string patterns[2] = {std::string(64, '\0'), std::string(64, '\0')};
    for (std::string& p : patterns)
      for (char& c : p) c = static_cast<char>(telling_byte(rng));
    for (size_t at = 0; at < size; at += 64) {
      const std::string& p = patterns[(rng() % 3) == 0 ? 1 : 0];
      bytes.replace(at, std::min<size_t>(64, size - at), p, 0, std::min<size_t>(64, size - at));
    }
  }
  return bytes;
}

struct Case {
  int32_t interpretation;
  unsigned group_length;
  int32_t start_offset;
  uint32_t byte_count;
  bool verbose;
  unsigned char mark;
};

std::string describe(const Case& c, size_t size, Content content) {
  return "size " + std::to_string(size) + " content " + std::to_string(content) +
         " interpretation " + std::to_string(c.interpretation) + " g=" +
         std::to_string(c.group_length) + " j=" + std::to_string(c.start_offset) +
         " n=" + std::to_string(c.byte_count) + (c.verbose ? " -v" : "") + " mark " +
         std::to_string(c.mark);
}

class NoDataLost : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of this run's own: test processes side by side share the
    // temporary directory, and the address of the fixture is the same in
    // each of them.
    path_ = (std::filesystem::temp_directory_path() /
             ("mbpeek-property-" + std::to_string(std::random_device{}()) + "-" +
              std::to_string(std::random_device{}()) + ".bin"))
                .string();
  }
  void TearDown() override {
    reset_settings();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  // The dump of bytes read as standard input under the case's settings.
  ::testing::AssertionResult dump(const Case& c, const std::string& bytes, std::string* out) {
    { std::ofstream(path_, std::ios::binary) << bytes; }
    if (!std::freopen(path_.c_str(), "rb", stdin))
      return ::testing::AssertionFailure() << "cannot read " << path_ << " as standard input";
    reset_settings();
    settings.interpretation = c.interpretation;
    settings.auto_detect = false;
    settings.group_length = c.group_length;
    settings.start_offset = c.start_offset;
    settings.byte_count = c.byte_count;
    settings.verbose = c.verbose;
    settings.nonprint_mark = c.mark;
    begin_capture();
    const int result = dump_stream(stdin, INPUT_STREAM);
    *out = end_capture();
    if (result != 1) return ::testing::AssertionFailure() << "dump_stream answered " << result;
    return ::testing::AssertionSuccess();
  }

  std::string path_;
};

// What the output must stand for: the first byte_count bytes from the start
// offset on, labelled from the offset; all of them for the default count.
::testing::AssertionResult holds_together(const Case& c, const std::string& input,
                                          const std::string& out) {
  const std::string after_start =
      input.substr(std::min<size_t>(input.size(), static_cast<size_t>(c.start_offset)));
  const std::string expected =
      after_start.substr(0, std::min<uint64_t>(after_start.size(), c.byte_count));
  const std::string error = dump_reader::check_dump(
      out, c.group_length, static_cast<uint64_t>(c.start_offset), expected, c.verbose, c.mark);
  if (!error.empty()) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

const size_t sizes[] = {0,   1,   2,   7,   8,   9,   15,  16,  17,  31,  32,  33,   63,  64,
                        65,  127, 128, 129, 191, 192, 193, 255, 256, 257, 320, 1000, 4097};
const int32_t start_offsets[] = {0, 1, 7, 63, 64, 65, 100, 127, 129, 200, 1000, 4097, 5000};
const unsigned char marks[] = {'.', '#', 0xFF, 0x00};

// Counts around the size of the input as well as fixed ones.
uint32_t byte_count_for(size_t size, unsigned pick) {
  switch (pick % 11) {
    case 0: return 0xFFFFFFFF;  // the default: all of it
    case 10: return 0xFFFFFFFE;
    case 1: return 0;
    case 2: return 1;
    case 3: return 63;
    case 4: return 64;
    case 5: return 65;
    case 6: return static_cast<uint32_t>(size > 0 ? size - 1 : 0);
    case 7: return static_cast<uint32_t>(size);
    case 8: return static_cast<uint32_t>(size + 1);
    default: return 0x80000000;
  }
}

TEST_F(NoDataLost, HexRowsGiveBackTheInputWithTrueOffsets) {
  std::mt19937 rng(20240611);
  unsigned pick = 0;  // walks every group length, offset, count and mark in turn
  for (Content content : {RANDOM_BYTES, REPEATED_LINES, ZEROS}) {
    for (size_t size : sizes) {
      const std::string input = make_input(content, size, rng);
      for (int32_t interpretation = ASCII; interpretation <= UCS2; ++interpretation) {
        for (bool verbose : {true, false}) {
          for (int round = 0; round < 3; ++round, ++pick) {
            const Case c = {interpretation,
                            8 + pick % 57,
                            start_offsets[pick % (sizeof start_offsets / sizeof *start_offsets)],
                            byte_count_for(size, pick / 3 + round),
                            verbose,
                            marks[pick / 7 % 4]};
            SCOPED_TRACE(describe(c, size, content));
            std::string out;
            ASSERT_TRUE(dump(c, input, &out));
            if (c.byte_count == 0 || size <= static_cast<size_t>(c.start_offset)) {
              ASSERT_EQ(out, "");
            }
            ASSERT_TRUE(holds_together(c, input, out));
          }
        }
      }
    }
  }
}

// Every group length against lines that end on, just before and just after
// a group boundary, with characters left open across them.
TEST_F(NoDataLost, EveryGroupLength) {
  std::mt19937 rng(7);
  for (unsigned group_length = 8; group_length <= 64; ++group_length) {
    for (size_t size : {size_t{group_length - 1}, size_t{group_length}, size_t{group_length + 1},
                        size_t{64}, size_t{64 + group_length}, size_t{200}}) {
      const std::string input = make_input(RANDOM_BYTES, size, rng);
      for (int32_t interpretation = ASCII; interpretation <= UCS2; ++interpretation) {
        const Case c = {interpretation, group_length, 3, 0xFFFFFFFF, true, '.'};
        SCOPED_TRACE(describe(c, size, RANDOM_BYTES));
        std::string out;
        ASSERT_TRUE(dump(c, input, &out));
        ASSERT_TRUE(holds_together(c, input, out));
      }
    }
  }
}

// Runs of equal lines collapse into one message however long they are, and
// the labels after them still carry the true offsets.
TEST_F(NoDataLost, LongRunsOfEqualLines) {
  std::mt19937 rng(3);
  for (size_t size : {size_t{64 * 300}, size_t{64 * 300 + 5}, size_t{64 * 1024 + 63}}) {
    std::string input = make_input(ZEROS, size, rng);
    input[64 * 150 + 7] = 'x';  // one different line in the middle
    for (int32_t start : {0, 64 * 100, 64 * 150 + 3}) {
      const Case c = {SJIS, 16, start, 0xFFFFFFFF, false, '.'};
      SCOPED_TRACE(describe(c, size, ZEROS));
      std::string out;
      ASSERT_TRUE(dump(c, input, &out));
      ASSERT_TRUE(holds_together(c, input, out));
      ASSERT_LT(out.size(), 2000u) << "equal lines were not collapsed";
    }
  }
}

// Files are positioned at the start offset after detection has read their
// first bytes, which the dump takes from offset 0 rather than read them
// again: the dump shows the bytes from the offset on, whatever detection
// read before and wherever the offset lies against the blocks the system
// and detection read in. A plain start of all but 500 bytes (69,500 in the
// largest file) makes detection read on past its first block of 64 KiB
// for the window after it.
TEST_F(NoDataLost, FilesFromAnyStartOffsetAfterDetection) {
  std::mt19937 rng(11);
  for (size_t size : {size_t{100}, size_t{1500}, size_t{5000}, size_t{10000}, size_t{70000}}) {
    for (bool plain_start : {false, true}) {
      std::string input = make_input(RANDOM_BYTES, size, rng);
      const size_t plain = size > 500 ? size - 500 : size / 2;
      if (plain_start) input.replace(0, plain, plain, 'a');
      { std::ofstream(path_, std::ios::binary) << input; }
      for (int32_t start : {0, 1, 63, 100, 1023, 1024, 1025, 4095, 4096, 4097, 5000, 8191, 8192,
                            9999, 10000, 20000, 65535, 65536, 65537, 69999}) {
        for (bool detect : {true, false}) {
          reset_settings();
          settings.auto_detect = detect;
          settings.verbose = true;
          settings.start_offset = start;
          SCOPED_TRACE("size " + std::to_string(size) + " j=" + std::to_string(start) +
                       (detect ? " detected" : "") + (plain_start ? " plain start" : ""));
          begin_capture();
          const int result = dump_file(path_.c_str());
          const std::string captured = end_capture();
          ASSERT_EQ(result, 1);
          // The header names the file; the dump follows it.
          const std::string head = "\n[" + path_ + "] (in ";
          ASSERT_EQ(captured.compare(0, head.size(), head), 0) << captured.substr(0, 100);
          const size_t dump_begins = captured.find(")\n", head.size());
          ASSERT_NE(dump_begins, std::string::npos);
          const std::string expected =
              input.substr(std::min<size_t>(size, static_cast<size_t>(start)));
          EXPECT_EQ(dump_reader::check_dump(captured.substr(dump_begins + 2), 16,
                                            static_cast<uint64_t>(start), expected, true, '.'),
                    "");
        }
      }
    }
  }
}

}  // namespace
