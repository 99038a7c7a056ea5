// Standard output into a pipe (POSIX): the tool asks for a pipe of 1 MiB
// where Linux allows it, and leaves the pipe as it was where it does not.
// And input that comes in pieces of any size, as a pipe delivers it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "dump/tracker.h"
#include "platform/platform.h"
#include "support/capture.h"
#include "support/reference.h"

namespace {

#if defined(F_GETPIPE_SZ)
TEST(StandardOutputPipe, IsEnlargedTo1MiBWhereTheSystemAllows) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(ends[1], STDOUT_FILENO), 0);
  const int before = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  prepare_standard_output();
  const int after = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(ends[0]);
  close(ends[1]);
  long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (geteuid() == 0 || most >= (1 << 20))
    EXPECT_EQ(after, 1 << 20);
  else
    EXPECT_EQ(after, before);
}
#endif

TEST(StandardOutputPipe, AFileStaysAsItIs) {
  // Not a pipe: nothing to ask, and nothing fails.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(dup2(fileno(file), STDOUT_FILENO), 0);
  prepare_standard_output();
  EXPECT_EQ(write_stdout("x", 1), 1);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::rewind(file);
  EXPECT_EQ(std::fgetc(file), 'x');
  std::fclose(file);
}

// Which standard output is a character device: the output goes out in
// smaller writes there (dump/output.cc).
TEST(StandardOutputKind, OnlyATerminalOrTheNullDeviceIsADevice) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int null_device = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_device, 0);
  const int terminal_master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal_master, 0);
  ASSERT_EQ(grantpt(terminal_master), 0);
  ASSERT_EQ(unlockpt(terminal_master), 0);
  const int terminal = open(ptsname(terminal_master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const struct {
    const char* what;
    int fd;
    bool device;
  } cases[] = {{"a pipe", ends[1], false}, {"a file", fileno(file), false},
               {"/dev/null", null_device, true}, {"a terminal", terminal, true}};
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(dup2(c.fd, STDOUT_FILENO), 0);
    const bool device = standard_output_is_device();
    dup2(saved, STDOUT_FILENO);
    EXPECT_EQ(device, c.device);
  }
  close(saved);
  close(terminal);
  close(terminal_master);
  close(null_device);
  std::fclose(file);
  close(ends[0]);
  close(ends[1]);
}

// The writes that the output goes out in: 256 KiB into a file or a pipe,
// a quarter of that into a device.
size_t largest_write = 0;
int note_write_size(const void*, size_t size) {
  if (size > largest_write) largest_write = size;
  return 1;
}

TEST(StandardOutputKind, AFileOrAPipeTakesWritesOf256KiBADevice64KiB) {
  const struct {
    bool device;
    size_t largest;
  } cases[] = {{false, 256 * 1024}, {true, 64 * 1024}, {false, 256 * 1024}};
  const std::string piece(1000, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device ? "a device" : "a file or a pipe");
    out_set_device_writes(c.device);
    out_set_sink(note_write_size);
    largest_write = 0;
    for (int k = 0; k < 600; ++k) out_write(piece.data(), piece.size());
    out_set_sink(nullptr);
    EXPECT_LE(largest_write, c.largest);
    EXPECT_GT(largest_write, c.largest - piece.size());
  }
  out_set_device_writes(false);
}

// Standard input as a stream whose every read delivers exactly one of the
// pieces: a socket of packets, which keeps the bounds of each write; the
// descriptor that was standard input before, to be put back.
int stdin_of_pieces(const std::vector<std::string>& pieces) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return -1;
  for (const std::string& piece : pieces)
    if (write(ends[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
  close(ends[1]);
  const int saved = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  return saved;
}

// The dump of standard input that comes in the pieces, read as the
// interpretation from a fresh tracker; the settings and the tracker are
// fresh again after it.
std::string dump_of_pieces(const std::vector<std::string>& pieces, int32_t interpretation) {
  reset_settings();
  settings.interpretation = interpretation;
  settings.auto_detect = false;
  reset_char_tracker();
  const int saved = stdin_of_pieces(pieces);
  EXPECT_GE(saved, 0);
  if (saved < 0) return "";
  begin_capture();
  EXPECT_EQ(dump_stream(stdin, INPUT_STREAM), 1);
  const std::string got = end_capture();
  dup2(saved, STDIN_FILENO);
  close(saved);
  reset_settings();
  reset_char_tracker();
  return got;
}

// EUC 8F opens characters of three bytes, so a line of 64 of them moves
// the tracker through three states, p0 -> p1 -> p2 -> p0. Its copies
// repeat it; a whole copy whose tracking is known from its state is not
// tracked again, and only a copy that leaves the state as it found it
// lets the copies after it go uncounted. Copies gathered from pieces move
// the state back to where a known tracking begins, here the one that
// ends elsewhere: the copies after it in the same piece must still each
// move the tracker, or the last line shows from the wrong state.
TEST(InputInPieces, CopiesOfALineThatMovesTheTrackerStayTracked) {
  const std::string line(64, '\x8F');
  const std::vector<std::string> pieces = {
      line,                                      // shown, p0 -> p1
      line,                                      // tracked, p1 -> p2 now known
      line.substr(0, 30), line.substr(30),       // gathered, p2 -> p0
      line.substr(0, 50), line.substr(50),       // gathered, p0 -> p1
      line + line + line + line + line + line,   // p1 -> p2 known, then on
      "A\xA4\xA2\x8F\xA1"};
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  reset_settings();
  settings.interpretation = EUC;
  settings.auto_detect = false;
  reset_char_tracker();
  begin_capture();
  reference_dump_bytes(reinterpret_cast<const unsigned char*>(all.data()), all.size());
  const std::string expected = end_capture();
  EXPECT_EQ(dump_of_pieces(pieces, EUC), expected);
}

// A JIS pair whose lead a separator cuts at 15, in a piece of its own,
// then SI and a letter, and the escape out of two-byte mode split over
// the next pieces: the escape's final byte drops the pair, so that the
// lead alone shows the mark, and the bytes after it, marked as the cut's
// when they came, show as themselves.
TEST(InputInPieces, AJisPairDroppedByAnEscapeInLaterPieces) {
  const std::string line =
      std::string(12, 'a') + "\x1B$B0" "\x0Fx\x1B(B" + std::string(43, 'a');
  const std::vector<std::string> pieces = {line.substr(0, 16), line.substr(16, 3),
                                           line.substr(19, 1), line.substr(20) + "b"};
  const std::string groups = " " + std::string(16, 'a') + " " + std::string(16, 'a') + " ";
  const std::string expected =
      "\n         " + std::string(12, 'a') + ".$B. .x.(B" + std::string(11, 'a') + groups +
      "\n00000000 " + std::string(12, '6') + "1243 07124" + std::string(11, '6') + " " +
      std::string(16, '6') + " " + std::string(16, '6') + " " +
      "\n         " + std::string(12, '1') + "B420 F8B82" + std::string(11, '1') + " " +
      std::string(16, '1') + " " + std::string(16, '1') + " \n" +
      "\n         b\n00000040 6\n         2\n";
  EXPECT_EQ(dump_of_pieces(pieces, JIS), expected);
}

}  // namespace
