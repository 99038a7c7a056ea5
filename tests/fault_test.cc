// The tool end to end where the system pushes back: files it may not read,
// special files, output that cannot be written, a stream past 4 GiB, paths
// the system refuses, names no text expects, and thousands of files in one
// run. Every run has a deadline, so a hang fails the test instead of
// stalling it.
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
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by tools/valgrind-e2e, which runs the tool under memcheck: every
// run is many times slower then.
bool under_valgrind() { return std::getenv("MBPEEK_TEST_UNDER_VALGRIND") != nullptr; }

enum InputKind { NO_INPUT, INPUT_FILE, ZERO_STREAM };

struct Launch {
  std::vector<std::string> args;
  std::string directory;         // working directory, when not empty
  InputKind input = NO_INPUT;    // standard input: closed pipe, a file, or zeros
  std::string input_path;        // for INPUT_FILE
  uint64_t zero_count = 0;       // for ZERO_STREAM, written by a thread of ours
  std::string output_path;       // standard output goes there when not empty
  size_t read_limit = SIZE_MAX;  // the read end of the output closes after that many bytes
  rlim_t open_files = 0;         // RLIMIT_NOFILE of the tool, when not 0
  bool as_nobody = false;        // run with the user and group nobody
  int seconds = 60;              // deadline of the whole run
};

struct Outcome {
  std::string out;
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
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // Nothing but the three standard descriptors goes over to the tool.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (!l.directory.empty() && chdir(l.directory.c_str()) != 0) _exit(126);
  setenv("LC_ALL", "C", 1);  // the character rows as code page 932 bytes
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

void write_zeros(int fd, uint64_t count) {
  static const std::vector<char> block(1 << 20, '\0');
  while (count > 0) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(count, block.size()));
    const ssize_t put = write(fd, block.data(), size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // the tool stopped reading
    count -= static_cast<uint64_t>(put);
  }
  close(fd);
}

Outcome launch(const Launch& l) {
  signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (l.input == INPUT_FILE) {
    in[0] = open(l.input_path.c_str(), O_RDONLY);
  } else if (pipe(in) != 0) {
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
  close(in[0]);
  close(out[1]);
  std::thread writer;
  if (l.input == ZERO_STREAM)
    writer = std::thread(write_zeros, in[1], l.zero_count);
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

// Nobody ever opens the FIFO for writing: it opens without waiting, reads as
// empty, and cannot be positioned; the seek is made even for a count of 0,
// and its failure is the run's.
const FifoCase fifo_cases[] = {
    {"detected", {"*"}, dots + header("fifo") + illegal_seek + header("z.txt") + line_of_a},
    {"without detection", {"-euc", "*"}, dots + header("fifo", "EUC") + illegal_seek +
                                             header("z.txt", "EUC") + line_of_a},
    {"with a count of 0", {"-n=0", "*"}, dots + header("fifo") + illegal_seek + header("z.txt")},
};

TEST_F(FaultTree, AFifoWithoutAWriterNeverHangsTheWalk) {
  ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  make_file("z.txt", "A");
  for (const FifoCase& c : fifo_cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.args = c.args;
    l.directory = root_;
    l.seconds = 30;
    const Outcome run = launch(l);
    ASSERT_FALSE(run.timed_out) << "the walk waited for a writer";
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.status, 1);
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

std::string zero_line(const std::string& offset, int count) {
  std::string marks = zero_row(count);
  std::replace(marks.begin(), marks.end(), '0', '.');
  return "\n         " + marks + "\n" + offset + " " + zero_row(count) + "\n         " +
         zero_row(count) + "\n";
}

// The default count stops a stream at 4,294,967,295 bytes: 67,108,863 full
// lines, all equal, and 63 bytes more. The lines after the first collapse,
// so the output stays small; the last line is cut to 63 bytes.
TEST(FaultStream, MoreThan4GiBStopAtTheDefaultCount) {
  if (under_valgrind()) GTEST_SKIP() << "far too slow under memcheck";
  Launch l;
  l.input = ZERO_STREAM;
  l.zero_count = (uint64_t{1} << 32) + 4096;
  l.seconds = 900;
  const Outcome run = launch(l);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, zero_line("00000000", 64) +
                         "\n    ===== Next 67108862 lines were same as above line =====    \n" +
                         zero_line("FFFFFFC0", 63));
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
