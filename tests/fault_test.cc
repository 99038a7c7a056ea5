// The tool end to end where the system pushes back: files and directories
// it may not read, reads and writes that fail, special files and streams,
// FIFOs with and without writers, output that cannot be written, inputs
// past 4 GiB, paths the system refuses, names no text expects, and
// thousands of files in one run. Every run has a deadline, so a hang fails
// the test instead of stalling it.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/dump_reader.h"
#include "support/failure_note.h"

namespace {

// Set by tools/valgrind-e2e, which runs the tool under memcheck: every
// run is many times slower then.
bool under_valgrind() { return std::getenv("MBPEEK_TEST_UNDER_VALGRIND") != nullptr; }

// Standard input: a pipe closed at once, a file, a pipe that a thread of
// ours writes, or no descriptor at all.
enum InputKind { NO_INPUT, INPUT_FILE, PIPED_INPUT, CLOSED_INPUT };

struct Launch {
  std::vector<std::string> args;
  std::string directory;         // working directory, when not empty
  InputKind input = NO_INPUT;
  std::string input_path;        // for INPUT_FILE
  uint64_t zero_count = 0;       // for PIPED_INPUT: so many zero bytes,
  std::string piped;             // then these
  std::vector<std::pair<std::string, std::string>> environment;  // set for the tool
  // A FIFO that a thread of ours opens for writing once standard output
  // has fifo_after bytes, writes fifo_bytes into and closes.
  std::string fifo_path;
  size_t fifo_after = 0;
  std::string fifo_bytes;
  std::string output_path;       // standard output goes there when not empty
  size_t read_limit = SIZE_MAX;  // the read end of the output closes after that many bytes
  rlim_t open_files = 0;         // RLIMIT_NOFILE of the tool, when not 0
  bool as_nobody = false;        // run with the user and group nobody
  int seconds = 60;              // deadline of the whole run
};

struct Outcome {
  std::string out;
  std::string out_before_fifo;  // standard output as it stood when the FIFO's writer came
  std::string err;      // standard error, whole
  int status = -1;      // exit status, or -1
  int signal = 0;       // the signal that ended it, or 0
  bool timed_out = false;
};

constexpr int cannot_drop = 125;  // exit status of a child that could not become nobody

bool become_nobody() { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }

// Whether a run as the user nobody can be made here: a child of the test
// becomes nobody and finds the tool executable. Asked before the run, so
// that a tool that is missing or fails never reads as a reason to skip.
bool can_run_as_nobody() {
  const pid_t pid = fork();
  if (pid == 0) _exit(become_nobody() && access(MBPEEK_BINARY, X_OK) == 0 ? 0 : 1);
  int wstatus = 0;
  return pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
         WEXITSTATUS(wstatus) == 0;
}

[[noreturn]] void exec_tool(const Launch& l, int in_fd, int out_fd, int err_fd) {
  if (in_fd >= 0)
    dup2(in_fd, 0);
  else
    close(0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // Nothing but the three standard descriptors goes over to the tool.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (!l.directory.empty() && chdir(l.directory.c_str()) != 0) _exit(126);
  setenv("LC_ALL", "C", 1);  // the character rows as code page 932 bytes
  for (const auto& [name, value] : l.environment) setenv(name.c_str(), value.c_str(), 1);
  if (l.as_nobody && !become_nobody()) _exit(cannot_drop);
  if (l.open_files) {
    rlimit limit = {l.open_files, l.open_files};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(MBPEEK_BINARY));
  for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(MBPEEK_BINARY, argv.data());
  _exit(127);
}

// False when the reader went away first.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void write_input(int fd, uint64_t zero_count, std::string bytes) {
  static const std::vector<char> block(1 << 20, '\0');
  bool reading = true;
  while (reading && zero_count > 0) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(zero_count, block.size()));
    reading = write_all(fd, block.data(), size);
    zero_count -= size;
  }
  if (reading) write_all(fd, bytes.data(), bytes.size());
  close(fd);
}

// Opens the FIFO as soon as it has a reader, within the seconds given.
void write_fifo(std::string path, std::string bytes, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int fd = -1;
  while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  write_all(fd, bytes.data(), bytes.size());
  close(fd);
}

Outcome launch(const Launch& l) {
  signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (l.input == INPUT_FILE) {
    in[0] = open(l.input_path.c_str(), O_RDONLY);
  } else if (l.input != CLOSED_INPUT && pipe(in) != 0) {
    return {};
  }
  if (!l.output_path.empty()) {
    out[1] = open(l.output_path.c_str(), O_WRONLY);
  } else if (pipe(out) != 0) {
    return {};
  }
  // Standard error is small, and a file needs no reader while the tool runs.
  std::FILE* err_file = std::tmpfile();
  if (!err_file) return {};
  const pid_t pid = fork();
  if (pid == 0) exec_tool(l, in[0], out[1], fileno(err_file));
  if (in[0] >= 0) close(in[0]);
  close(out[1]);
  std::thread writer, fifo_writer;
  if (l.input == PIPED_INPUT)
    writer = std::thread(write_input, in[1], l.zero_count, l.piped);
  else if (in[1] >= 0)
    close(in[1]);

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(l.seconds);
  const auto left_ms = [&] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count());
  };
  char buffer[65536];
  int out_fd = out[0];
  while (out_fd >= 0 && left_ms() > 0) {
    if (!l.fifo_path.empty() && !fifo_writer.joinable() && outcome.out.size() >= l.fifo_after) {
      outcome.out_before_fifo = outcome.out;
      fifo_writer = std::thread(write_fifo, l.fifo_path, l.fifo_bytes, l.seconds);
    }
    pollfd p = {out_fd, POLLIN, 0};
    if (poll(&p, 1, std::max(1, left_ms())) <= 0) continue;
    const size_t room = std::min(sizeof buffer, l.read_limit - outcome.out.size());
    const ssize_t got = read(out_fd, buffer, room);
    if (got > 0) outcome.out.append(buffer, static_cast<size_t>(got));
    if (got <= 0 || outcome.out.size() >= l.read_limit) {
      close(out_fd);
      out_fd = -1;
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (left_ms() <= 0) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (out_fd >= 0) close(out_fd);
  if (writer.joinable()) writer.join();
  if (fifo_writer.joinable()) fifo_writer.join();
  std::rewind(err_file);
  for (int c; (c = std::fgetc(err_file)) != EOF;) outcome.err += static_cast<char>(c);
  std::fclose(err_file);
  if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
  return outcome;
}

std::string header(const std::string& path, const char* interpretation = "SJIS") {
  return "\n[" + path + "] (in " + interpretation + ")\n";
}

// The dump of the one byte 'A' at offset 0.
const std::string line_of_a = "\n         A\n00000000 4\n         1\n";

const std::string illegal_seek = "fseek() failed, err=0x0000001D\nIllegal seek\n";

// What * yields first in every directory: the entries . and .., which
// cannot be opened as files.
const std::string dots = "fopen([.]) failed\nerr=0x00000015\nIs a directory\n"
                         "fopen([..]) failed\nerr=0x00000015\nIs a directory\n";

class FaultTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mbpeek-fault-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    // rm copes with whatever the test left, unreadable entries included.
    const std::string command = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  void make_file(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string root_;
};

TEST_F(FaultTree, AFileThatMayNotBeReadIsReportedAndTheWalkGoesOn) {
  make_file("a.txt", "A");
  make_file("secret.txt", "hidden");
  ASSERT_EQ(chmod((root_ + "/secret.txt").c_str(), 0), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  Launch l;
  l.args = {"*"};
  l.directory = root_;
  l.as_nobody = geteuid() == 0;  // root reads every file
  if (l.as_nobody && !can_run_as_nobody())
    GTEST_SKIP() << "cannot run the tool as the user nobody here";
  const Outcome run = launch(l);
  ASSERT_FALSE(run.timed_out);
  // The directories that '*' finds are no failure; the unreadable file is.
  EXPECT_EQ(run.out, dots + header("a.txt") + line_of_a +
                         "fopen([secret.txt]) failed\nerr=0x0000000D\nPermission denied\n");
  // Standard output is no terminal here: the report goes to standard error
  // as well, for the person at one.
  EXPECT_EQ(run.err, "mbpeek: [secret.txt]: Permission denied\n");
  EXPECT_EQ(run.status, 1);
}

struct FifoCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;
};

// A FIFO that a wildcard finds opens without waiting for a writer and is
// never read, so the walk cannot hang on it: it cannot be positioned, and
// the seek is made even for a count of 0; its failure is the run's.
const FifoCase fifo_cases[] = {
    {"detected", {"*"}, dots + header("fifo") + illegal_seek + header("z.txt") + line_of_a},
    {"without detection", {"-euc", "*"}, dots + header("fifo", "EUC") + illegal_seek +
                                             header("z.txt", "EUC") + line_of_a},
    {"with a count of 0", {"-n=0", "*"}, dots + header("fifo") + illegal_seek + header("z.txt")},
};

TEST_F(FaultTree, AFifoThatAWildcardFindsIsNeverRead) {
  ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  make_file("z.txt", "A");
  for (bool with_writer : {false, true}) {
    // A writer that holds the FIFO open, its bytes waiting in it.
    const int writer = with_writer ? open((root_ + "/fifo").c_str(), O_RDWR | O_NONBLOCK) : -1;
    if (with_writer) {
      ASSERT_EQ(write(writer, "hello", 5), 5);
    }
    for (const FifoCase& c : fifo_cases) {
      SCOPED_TRACE(std::string(c.name) + (with_writer ? ", with a writer" : ""));
      Launch l;
      l.args = c.args;
      l.directory = root_;
      l.seconds = 30;
      const Outcome run = launch(l);
      ASSERT_FALSE(run.timed_out) << "the walk waited on the FIFO";
      EXPECT_EQ(run.out, c.output);
      EXPECT_EQ(run.err, failure_note_of("[fifo]", illegal_seek));
      EXPECT_EQ(run.status, 1);
    }
    if (with_writer) {
      char waiting[16] = {};
      EXPECT_EQ(read(writer, waiting, sizeof waiting), 5) << "the walk took bytes of the FIFO";
      EXPECT_STREQ(waiting, "hello");
      close(writer);
    }
  }
}

// A writer that waits in its open for a reader must go on waiting while
// the walk passes the FIFO: had the walk opened it, the writer would write
// into it and its bytes would be gone with the walk's close.
TEST_F(FaultTree, AWildcardLeavesAFifosWaitingWriterWaiting) {
  const std::string fifo = root_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  make_file("z.txt", "A");
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    opened = true;
    (void)!write(fd, "hello", 5);
    close(fd);
  });
  // The writer is in its open before the walk starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Launch l;
  l.args = {"*"};
  l.directory = root_;
  l.seconds = 30;
  const Outcome run = launch(l);
  EXPECT_FALSE(opened) << "the walk opened the FIFO";
  EXPECT_EQ(run.out, dots + header("fifo") + illegal_seek + header("z.txt") + line_of_a);
  EXPECT_EQ(run.status, 1);
  // Its bytes are still there for the reader that comes for them; had the
  // walk let the writer in, the FIFO is empty and has no writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  writer.join();
  pollfd ready = {reader, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 10000), 1);
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "hello");
  close(reader);
}

// A FIFO named as it is is read as any reader reads it: its open waits for
// the writer, and the dump of the file before it is out all that time.
TEST_F(FaultTree, AFifoNamedAsItIsWaitsForItsWriter) {
  ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  make_file("z.txt", "A");
  for (const std::string& sent : {std::string("A"), std::string()}) {
    Launch l;
    l.args = {"z.txt", "fifo"};
    l.directory = root_;
    l.seconds = 30;
    l.fifo_path = root_ + "/fifo";
    l.fifo_after = (header("z.txt") + line_of_a).size();
    l.fifo_bytes = sent;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out) << "the dump before the FIFO stayed in the buffer";
    EXPECT_EQ(run.out_before_fifo, header("z.txt") + line_of_a);
    EXPECT_EQ(run.out, header("z.txt") + line_of_a + header("fifo") + (sent.empty() ? "" : line_of_a));
    EXPECT_EQ(run.status, 0);
  }
}

struct FullCase {
  const char* name;
  std::vector<std::string> args;
  InputKind input;
  std::string input_path;
};

// A run of the case's arguments and input in the given directory.
Launch launch_of(const FullCase& c, const std::string& directory) {
  Launch l;
  l.args = c.args;
  l.directory = directory;
  l.input = c.input;
  l.input_path = c.input_path;
  return l;
}

TEST_F(FaultTree, OutputToAFullDeviceEndsWithStatus1) {
  make_file("big.bin", std::string(3 << 20, 'x'));
  make_file("small.txt", "AB");
  const FullCase cases[] = {
      {"a small dump", {}, INPUT_FILE, root_ + "/small.txt"},
      {"an endless stream", {"-v"}, INPUT_FILE, "/dev/zero"},
      {"a walk over files", {"-v", "*"}, NO_INPUT, ""},
      {"the help text", {"-?"}, NO_INPUT, ""},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l = launch_of(c, root_);
    l.output_path = "/dev/full";
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mbpeek: write error: No space left on device\n");
  }
}

// The reader goes away after 100 bytes: the tool ends at once, by SIGPIPE or
// with status 1, also when its input never ends.
TEST_F(FaultTree, AClosedPipeEndsTheRunAtOnce) {
  std::string random(8 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  make_file("big.bin", random);
  const FullCase cases[] = {
      {"an endless stream of zeros", {"-v"}, INPUT_FILE, "/dev/zero"},
      {"an endless stream of random bytes", {}, INPUT_FILE, "/dev/urandom"},
      {"a big file", {"big.bin"}, NO_INPUT, ""},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l = launch_of(c, root_);
    l.read_limit = 100;
    l.seconds = 30;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out) << "the tool went on writing into a closed pipe";
    EXPECT_TRUE(run.signal == SIGPIPE || run.status == 1)
        << "status " << run.status << " signal " << run.signal;
    EXPECT_EQ(run.out.size(), 100u);
  }
}

std::string zero_row(int count) {  // count columns with groups of 16
  std::string row;
  for (int i = 0; i < count; ++i) {
    row += '0';
    if ((i + 1) % 16 == 0) row += ' ';
  }
  return row;
}

// A line behind the margin that its offset takes, its rows given.
std::string line_at(const std::string& offset, const std::string& chars, const std::string& high,
                    const std::string& low) {
  const std::string margin(offset.size() + 1, ' ');
  return "\n" + margin + chars + "\n" + offset + " " + high + "\n" + margin + low + "\n";
}

std::string zero_line(const std::string& offset, int count) {
  std::string marks = zero_row(count);
  std::replace(marks.begin(), marks.end(), '0', '.');
  return line_at(offset, marks, zero_row(count), zero_row(count));
}

std::string repeats(uint64_t count) {
  return "\n    ===== Next " + std::to_string(count) + " lines were same as above line =====    \n";
}

// Without a count, a stream is dumped to its end: 2^32 zero bytes, 67,108,864
// equal lines that collapse after the first, and the line at 2^32, whose
// offset takes nine digits and the margins of its other rows one more blank.
TEST(FaultStream, MoreThan4GiBAreDumpedToTheEnd) {
  if (under_valgrind()) GTEST_SKIP() << "far too slow under memcheck";
  Launch l;
  l.input = PIPED_INPUT;
  l.zero_count = uint64_t{1} << 32;
  l.piped = "ABC";
  l.seconds = 900;
  const Outcome run = launch(l);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, zero_line("00000000", 64) + repeats(67108863) +
                         line_at("100000000", "ABC", "444", "123"));
}

// A sparse file of 4 GiB and 100 bytes, "ABC" at 0x100000010: to its end
// without a count and with the default one, 0xFFFFFFFF (n=-1), the lines
// past 4 GiB labelled in nine digits; a count of 0xFFFFFFFE stops 2 bytes
// short of 4 GiB, the last line the one of 62 bytes at FFFFFFC0.
TEST_F(FaultTree, ASparseFilePast4GiB) {
  if (under_valgrind()) GTEST_SKIP() << "far too slow under memcheck";
  const std::string path = root_ + "/sparse.bin";
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0x100000064), 0);
    ASSERT_EQ(pwrite(fd, "ABC", 3, 0x100000010), 3);
    close(fd);
  }
  const std::string marks = "................ ";
  const std::string zeros = "0000000000000000 ";
  const std::string past_4_gib =
      line_at("100000000", marks + "ABC............. " + marks + marks,
              zeros + "4440000000000000 " + zeros + zeros, zeros + "1230000000000000 " + zeros + zeros) +
      zero_line("100000040", 36);
  struct SparseCase {
    std::vector<std::string> args;
    std::string output;
  };
  const std::string to_the_end =
      header("sparse.bin") + zero_line("00000000", 64) + repeats(67108863) + past_4_gib;
  const SparseCase cases[] = {
      {{"sparse.bin"}, to_the_end},
      {{"-n=-1", "sparse.bin"}, to_the_end},
      {{"-n=0xFFFFFFFE", "sparse.bin"},
       header("sparse.bin") + zero_line("00000000", 64) + repeats(67108862) + zero_line("FFFFFFC0", 62)},
  };
  for (const SparseCase& c : cases) {
    Launch l;
    l.args = c.args;
    l.directory = root_;
    l.seconds = 900;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.output);
  }
}

// The faults of tests/support/fault_shim.cc for a run: reads of the
// descriptor fail after so many bytes, or writes of standard output fail.
// The sanitizers' runtime must come first among the libraries, unless it
// is told not to mind the shim before it.
void inject(Launch* l, const std::string& name, const std::string& value) {
  l->environment.push_back({"LD_PRELOAD", MBPEEK_FAULT_SHIM});
  l->environment.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
  l->environment.push_back({name, value});
}

std::string random_bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2024;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  return bytes;
}

struct ReadFaultCase {
  bool from_stdin;
  int after;  // the bytes read before the failure
};

// A read that fails ends the dump of its input, not the run: the dump shows
// every byte read before it, then standard error names the input and the
// system's text, the next file is still dumped, and the run fails. The
// failure comes at the very first read, within detection's first block, at
// its end, and past it.
TEST_F(FaultTree, AReadErrorIsReportedAfterWhatWasRead) {
  if (under_valgrind()) GTEST_SKIP() << "the shim would meet valgrind's own reads";
  const std::string input = random_bytes(200000);
  make_file("big.bin", input);
  // The random bytes read may end inside a character, which the next file
  // finishes where its first byte may continue it: a digit continues no
  // character of any interpretation, so it shows as itself.
  make_file("z.txt", "0");
  const std::string line_of_0 = "\n         0\n00000000 3\n         0\n";
  const ReadFaultCase cases[] = {{false, 0},     {false, 1000},   {false, 65536}, {false, 100000},
                                 {true, 0},      {true, 1000},    {true, 65536},  {true, 100000}};
  for (const ReadFaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.from_stdin ? "standard input" : "a file") + " failing after " +
                 std::to_string(c.after));
    Launch l;
    l.directory = root_;
    if (c.from_stdin) {
      l.args = {"-v"};
      l.input = INPUT_FILE;
      l.input_path = root_ + "/big.bin";
    } else {
      l.args = {"-v", "big.bin", "z.txt"};  // big.bin is the tool's first open: descriptor 3
    }
    inject(&l, "MBPEEK_FAULT_READ_FD", c.from_stdin ? "0" : "3");
    l.environment.push_back({"MBPEEK_FAULT_READ_AFTER", std::to_string(c.after)});
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    std::string dump = run.out;
    if (c.from_stdin) {
      EXPECT_EQ(run.err, "mbpeek: read error in standard input: Input/output error\n");
    } else {
      EXPECT_EQ(run.err, "mbpeek: read error in [big.bin]: Input/output error\n");
      const std::string head = "\n[big.bin] (in ", tail = header("z.txt") + line_of_0;
      ASSERT_EQ(dump.compare(0, head.size(), head), 0);
      ASSERT_GE(dump.size(), tail.size());
      ASSERT_EQ(dump.substr(dump.size() - tail.size()), tail) << "the next file was not dumped";
      const size_t begins = dump.find(")\n") + 2;
      dump = dump.substr(begins, dump.size() - tail.size() - begins);
    }
    EXPECT_EQ(dump_reader::check_dump(dump, 16, 0, input.substr(0, c.after), true, '.'), "");
  }
}

struct StdinFaultCase {
  const char* name;
  InputKind input;
  std::string input_path;
  std::string text;  // the system's
};

// Standard input that cannot be read is no empty input.
TEST(FaultStream, StandardInputThatCannotBeRead) {
  const StdinFaultCase cases[] = {
      {"closed", CLOSED_INPUT, "", "Bad file descriptor"},
      {"a directory", INPUT_FILE, "/", "Is a directory"},
  };
  for (const StdinFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.input = c.input;
    l.input_path = c.input_path;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mbpeek: read error in standard input: " + c.text + "\n");
    EXPECT_EQ(run.status, 1);
  }
}

#ifdef __linux__
// A file that the system lists but cannot read from its start.
TEST(FaultStream, AFileThatFailsAtItsFirstRead) {
  Launch l;
  l.args = {"/proc/self/mem"};
  const Outcome run = launch(l);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, header("/proc/self/mem"));
  EXPECT_EQ(run.err, "mbpeek: read error in [/proc/self/mem]: Input/output error\n");
  EXPECT_EQ(run.status, 1);
}
#endif

TEST_F(FaultTree, AFailedWriteIsReported) {
  if (under_valgrind()) GTEST_SKIP() << "the shim would meet valgrind's own writes";
  make_file("z.txt", "A");
  Launch l;
  l.args = {"z.txt"};
  l.directory = root_;
  inject(&l, "MBPEEK_FAULT_WRITE_ERRNO", std::to_string(EIO));
  const Outcome run = launch(l);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "mbpeek: write error: Input/output error\n");
  EXPECT_EQ(run.status, 1);
}

const std::string invalid_argument = "fseek() failed, err=0x00000016\nInvalid argument\n";

struct StreamCase {
  const char* name;
  std::vector<std::string> args;
  std::string piped;
  std::string output;
  int status;
  std::string errors = "";
};

// A name that is no regular file is read as a stream from where it stands,
// standard input itself too: a start offset is reached by reading, and a
// negative one fails as on a file.
const StreamCase stream_cases[] = {
    {"/dev/stdin", {"/dev/stdin"}, "x", header("/dev/stdin") + line_at("00000000", "x", "7", "8"), 0},
    {"/dev/stdin from an offset", {"-j=64", "/dev/stdin"}, std::string(64, 'a') + "b",
     header("/dev/stdin") + line_at("00000040", "b", "6", "2"), 0},
    {"/dev/stdin from a negative offset", {"-j=-1", "/dev/stdin"}, "x",
     header("/dev/stdin") + invalid_argument, 1, failure_note_of("[/dev/stdin]", invalid_argument)},
    {"/dev/stdin from an offset, counted", {"-j=1", "-n=1", "/dev/stdin"}, "xyz",
     header("/dev/stdin") + line_at("00000001", "y", "7", "9"), 0},
    {"/dev/stdin from past its end", {"-j=10", "/dev/stdin"}, "xyz", header("/dev/stdin"), 0},
    {"standard input from an offset", {"-j=64"}, std::string(64, 'a') + "b",
     line_at("00000040", "b", "6", "2"), 0},
    {"standard input from a negative offset", {"-j=-64"}, "x", invalid_argument, 1,
     failure_note_of("standard input", invalid_argument)},
};

TEST(FaultStream, NamedStreamsAreReadFromWhereTheyStand) {
  for (const StreamCase& c : stream_cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.args = c.args;
    l.input = PIPED_INPUT;
    l.piped = c.piped;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, c.errors);
    EXPECT_EQ(run.status, c.status);
  }
}

// Detection gathers a named stream as it gathers standard input, and the
// dump starts with what it gathered: 10,000 bytes of ASCII and 30,000 of
// UTF-8 hiragana come out UTF-8, every byte under its true offset, from the
// start and from offsets inside and past what was gathered.
TEST(FaultStream, DetectionOfANamedStreamLosesNoByte) {
  std::string text(10000, 'a');
  for (int i = 0; i < 10000; ++i) text += "\xE3\x81\x82";
  for (int start : {0, 1, 5000, 65535, 65536, 65537, 39999}) {
    SCOPED_TRACE("j=" + std::to_string(start));
    Launch l;
    l.args = {"-v", "-j=" + std::to_string(start), "/dev/stdin"};
    l.input = PIPED_INPUT;
    l.piped = text;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    const std::string head = header("/dev/stdin", "UTF8");
    ASSERT_EQ(run.out.compare(0, head.size(), head), 0) << run.out.substr(0, 40);
    const std::string expected = text.substr(std::min<size_t>(text.size(), static_cast<size_t>(start)));
    EXPECT_EQ(dump_reader::check_dump(run.out.substr(head.size()), 16, static_cast<uint64_t>(start),
                                      expected, true, '.'),
              "");
  }
}

// The shell's process substitution names a pipe: /dev/fd/63 or so.
TEST(FaultStream, AProcessSubstitution) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash here";
  const std::string command =
      "LC_ALL=C /bin/bash -c 'exec \"$0\" <(printf \"\\202\\240\") 2>&1; ' '" MBPEEK_BINARY
      "'; echo \"status $?\"";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    pclose(pipe);
  }
  const std::string head = "\n[/dev/fd/";
  ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
  const size_t name_end = out.find("] (in SJIS)\n");
  ASSERT_NE(name_end, std::string::npos) << out;
  for (size_t i = head.size(); i < name_end; ++i) EXPECT_TRUE(std::isdigit(out[i])) << out;
  EXPECT_EQ(out.substr(name_end + 12), line_at("00000000", "\x82\xA0", "8A", "20") + "status 0\n");
}

struct DirectoryCase {
  std::vector<std::string> args;
  std::string directory;  // within the tree
  std::string output;
  std::string errors;
  int status;
};

// A directory that may be searched but not read, and one that may not even
// be searched, with privileges dropped where the tests run as root: a name
// in the first opens as it is, without a listing; a pattern in either is
// reported as a directory that cannot be read, not as "no match".
TEST_F(FaultTree, DirectoriesThatCannotBeRead) {
  ASSERT_EQ(mkdir((root_ + "/so").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root_ + "/no").c_str(), 0755), 0);
  make_file("so/a.txt", "A");
  make_file("no/a.txt", "A");
  const bool as_nobody = geteuid() == 0;  // root reads every directory
  if (as_nobody && !can_run_as_nobody()) GTEST_SKIP() << "cannot run the tool as the user nobody here";
  // Searchable but not readable, and neither: for nobody, or for the owner.
  ASSERT_EQ(chmod((root_ + "/so").c_str(), as_nobody ? 0711 : 0311), 0);
  ASSERT_EQ(chmod((root_ + "/no").c_str(), as_nobody ? 0700 : 0000), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const std::string denied = "Permission denied\n";
  const DirectoryCase cases[] = {
      {{"so/a.txt"}, "", header("so/a.txt") + line_of_a, "", 0},
      {{"so/missing.txt"}, "", "", "mbpeek: no match for [so/missing.txt]\n", 1},
      {{"so/*.txt"}, "", "", "mbpeek: cannot read directory [so/]: " + denied, 1},
      {{"*"}, "so", "", "mbpeek: cannot read directory [.]: " + denied, 1},
      {{"no/*"}, "", "", "mbpeek: cannot read directory [no/]: " + denied, 1},
      {{"no/a.txt"}, "", "fopen([no/a.txt]) failed\nerr=0x0000000D\n" + denied,
       "mbpeek: [no/a.txt]: " + denied, 1},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " in " + (c.directory.empty() ? "." : c.directory));
    Launch l;
    l.args = c.args;
    l.directory = c.directory.empty() ? root_ : root_ + "/" + c.directory;
    l.as_nobody = as_nobody;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, c.errors);
    EXPECT_EQ(run.status, c.status);
  }
}

struct LongCase {
  const char* name;
  std::string pattern;
};

// The system refuses these names and paths: the search finds nothing, the
// dump is empty, and standard error names the pattern whole.
TEST_F(FaultTree, PathsLongerThanTheSystemAllows) {
  make_file("a.txt", "A");
  std::string deep;
  while (deep.size() < 5000) deep += "sub/";
  const LongCase cases[] = {
      {"a name longer than a directory entry", std::string(300, 'n')},
      {"a pattern longer than a path", std::string(5000, 'n')},
      {"a directory part longer than a path", deep + "*.txt"},
      {"a directory part longer than a path, backslashes", std::string(5000, 'd') + "\\*"},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.args = {c.pattern};
    l.directory = root_;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mbpeek: no match for [" + c.pattern + "]\n");
    EXPECT_EQ(run.status, 1);
  }
}

// Whatever bytes a name holds, the header written to a pipe shows them as
// they are: nothing is escaped, converted or read as a format. On a
// terminal the control characters show as '?' (names_test.cc).
TEST_F(FaultTree, NamesAreShownByteForByte) {
  const std::string names[] = {
      "a b.txt",  " lead and trail ", "tab\there", "line\nbreak", "cr\rname",
      "\x01\x02\x1b[31m", "\x7f",     "\xff\xfe\x80\xc0", "\xe3\x81", "%s%n%x%%.txt",
      "\x93\xfa\x96\x7b",  // Shift_JIS text, invalid as UTF-8
  };
  std::string all;
  for (const std::string& name : names) {
    make_file(name, "A");
    SCOPED_TRACE(name);
    Launch l;
    l.args = {name};
    l.directory = root_;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, header(name) + line_of_a);
    EXPECT_EQ(run.status, 0);
    all += header(name) + line_of_a;
  }
  Launch l;
  l.args = {"*"};
  l.directory = root_;
  const Outcome run = launch(l);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.out.size(), dots.size() + all.size());
  EXPECT_NE(run.out.find(dots), std::string::npos);
  for (const std::string& name : names)
    EXPECT_NE(run.out.find(header(name) + line_of_a), std::string::npos) << name;
}

struct ManyCase {
  const char* name;
  std::vector<std::string> args;
  std::string after_header;  // what follows every file's header
  int status;                // the directories that d* finds are no failure
};

// With only a few descriptors to spare, a walk over thousands of files,
// some of them directories, fails no open: every file is closed before the
// next one is opened, whichever way its dump ends.
TEST_F(FaultTree, ThousandsOfFilesLeakNoDescriptor) {
  const int files = under_valgrind() ? 500 : 10000;
  std::vector<std::string> expected;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    make_file(name, "A");
    expected.push_back(name);
  }
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(mkdir((root_ + "/d" + std::to_string(i)).c_str(), 0755), 0);
  std::sort(expected.begin(), expected.end());
  const ManyCase cases[] = {
      {"dumped", {"f*", "d*"}, line_of_a, 0},
      {"seek failed", {"-j=-1", "f*", "d*"}, "fseek() failed, err=0x00000016\nInvalid argument\n", 1},
  };
  for (const ManyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.args = c.args;
    l.directory = root_;
    // Three standard descriptors, and room for the one file and the
    // directory search; valgrind keeps some of the limit for itself.
    l.open_files = under_valgrind() ? 40 : 8;
    l.seconds = 300;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    std::string all;
    for (const std::string& name : expected) all += header(name) + c.after_header;
    std::vector<std::string> directories;
    for (int i = 0; i < 20; ++i) directories.push_back("d" + std::to_string(i));
    std::sort(directories.begin(), directories.end());
    for (const std::string& d : directories)
      all += "fopen([" + d + "]) failed\nerr=0x00000015\nIs a directory\n";
    const auto differ = std::mismatch(all.begin(), all.end(), run.out.begin(), run.out.end());
    EXPECT_TRUE(run.out == all) << "the output differs from byte " << (differ.first - all.begin())
                                << " on: " << run.out.substr(differ.second - run.out.begin(), 200);
  }
}

}  // namespace
#endif
