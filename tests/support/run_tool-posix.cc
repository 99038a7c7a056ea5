#include "support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

using Clock = std::chrono::steady_clock;

// Standard input of one run, fed between the reads of its output: the
// first piece, then nothing until the hold ends, then the rest; then the
// pipe closes. A terminal's input ends as its user ends it, with the end
// of file character; its far end stays open until the run is over, since
// closing it would hang the terminal up, which a read reports as the error
// it is.
class Feeder {
 public:
  Feeder(int fd, const PiecewiseInput& input, bool terminal)
      : fd_(fd), input_(input), terminal_(terminal) {
    piece_ = &input_.first;
    next_if_done();
  }
  ~Feeder() { close_pipe(); }

  int fd_to_poll() const { return fd_ >= 0 && !holding_ && !ended_ ? fd_ : -1; }

  // Milliseconds until the hold ends, or -1 when there is none.
  int timeout_ms() const {
    if (!holding_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  void write_some() {
    ssize_t put = write(fd_, piece_->data() + written_, piece_->size() - written_);
    if (put < 0) {  // the tool has gone, or stopped reading
      close_pipe();
      return;
    }
    written_ += static_cast<size_t>(put);
    next_if_done();
  }

  // Ends the hold once the output has grown far enough or time is up.
  void check_hold(const std::string& out, std::string* early) {
    if (!holding_ || (out.size() < input_.early_size && Clock::now() < until_)) return;
    *early = out;
    holding_ = false;
    piece_ = &input_.rest;
    written_ = 0;
    next_if_done();
  }

 private:
  void next_if_done() {
    if (fd_ < 0 || ended_ || written_ < piece_->size()) return;
    if (piece_ == &input_.first) {
      holding_ = true;
      until_ = Clock::now() + std::chrono::seconds(input_.hold_seconds);
      return;
    }
    if (terminal_)
      type_end_of_file();
    else
      close_pipe();
  }
  // The first end of file character hands over what the line mode holds
  // of a line not yet ended, the second ends the input.
  void type_end_of_file() {
    termios modes;
    ended_ = true;
    if (tcgetattr(fd_, &modes) != 0) return close_pipe();
    const char end[2] = {static_cast<char>(modes.c_cc[VEOF]), static_cast<char>(modes.c_cc[VEOF])};
    (void)!write(fd_, end, sizeof end);
  }
  void close_pipe() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int fd_;
  PiecewiseInput input_;
  bool terminal_;
  bool ended_ = false;
  const std::string* piece_ = nullptr;
  size_t written_ = 0;
  bool holding_ = false;
  Clock::time_point until_;
};

}  // namespace

namespace {

// A pseudo-terminal whose far end passes bytes on as they are: no line
// feed becomes CR LF, nothing is echoed. In line mode, as a keyboard is
// read, typed bytes reach the reader a line at a time, and the end of file
// character ends the input; no other byte means anything.
struct Terminal {
  int master = -1;
  int slave = -1;
};

Terminal open_raw_terminal(bool line_mode = false) {
  Terminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  t.slave = open(ptsname(t.master), O_RDWR | O_NOCTTY);
  termios modes;
  if (t.slave < 0 || tcgetattr(t.slave, &modes) != 0) throw std::runtime_error("no terminal");
  cfmakeraw(&modes);
  if (line_mode) {
    modes.c_lflag |= ICANON;
    modes.c_cc[VERASE] = modes.c_cc[VKILL] = modes.c_cc[VEOL] = modes.c_cc[VEOL2] = _POSIX_VDISABLE;
  }
  tcsetattr(t.slave, TCSANOW, &modes);
  return t;
}

// Standard input on a terminal of its own, which the input is typed into.
constexpr int INPUT_ON_TERMINAL = 4;

PiecewiseRun run_in_locale(const std::string& locale, const std::vector<std::string>& args,
                           const PiecewiseInput& input, const std::string& directory,
                           int terminal_streams = 0) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
    throw std::runtime_error("pipe failed");
  Terminal terminal, keyboard;
  if (terminal_streams & BOTH_ON_TERMINAL) terminal = open_raw_terminal();
  if (terminal_streams & INPUT_ON_TERMINAL) keyboard = open_raw_terminal(true);
  const bool out_on_terminal = terminal_streams & OUTPUT_ON_TERMINAL;
  const bool err_on_terminal = terminal_streams & ERRORS_ON_TERMINAL;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(keyboard.slave >= 0 ? keyboard.slave : in[0], 0);
    dup2(out_on_terminal ? terminal.slave : out[1], 1);
    dup2(err_on_terminal ? terminal.slave : err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], terminal.master, terminal.slave,
                   keyboard.master, keyboard.slave})
      if (fd >= 0) close(fd);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    setenv("LC_ALL", locale.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MBPEEK_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MBPEEK_BINARY, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (terminal.slave >= 0) close(terminal.slave);
  // Typed input goes to the terminal's far end, and closing that ends it;
  // the pipe goes unused.
  if (keyboard.slave >= 0) {
    close(keyboard.slave);
    close(in[1]);
    in[1] = keyboard.master;
  }
  // What the terminal gets is read in place of the pipe it stands for;
  // once the tool has gone, the terminal's read fails (EIO) and ends it.
  const int out_from = out_on_terminal ? terminal.master : out[0];
  const int err_from = err_on_terminal ? (out_on_terminal ? -1 : terminal.master) : err[0];
  signal(SIGPIPE, SIG_IGN);
  set_nonblocking(in[1]);
  Feeder feeder(in[1], input, keyboard.master >= 0);
  PiecewiseRun result{"", {"", "", -1}};
  ToolRun& run = result.run;
  bool out_open = true, err_open = err_from >= 0;
  char buffer[65536];
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out_from : -1, POLLIN, 0},
                     {err_open ? err_from : -1, POLLIN, 0},
                     {feeder.fd_to_poll(), POLLOUT, 0}};
    if (poll(fds, 3, feeder.timeout_ms()) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      ssize_t got = read(out_from, buffer, sizeof buffer);
      if (got > 0) run.out.append(buffer, got); else out_open = false;
    }
    if (fds[1].revents) {
      ssize_t got = read(err_from, buffer, sizeof buffer);
      if (got > 0) run.err.append(buffer, got); else err_open = false;
    }
    if (fds[2].fd >= 0 && fds[2].revents) feeder.write_some();
    feeder.check_hold(run.out, &result.early);
  }
  close(out[0]);
  close(err[0]);
  if (terminal.master >= 0) close(terminal.master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

}  // namespace

PiecewiseRun run_tool_piecewise(const std::vector<std::string>& args, const PiecewiseInput& input,
                                const std::string& directory) {
  return run_in_locale("C", args, input, directory);
}

ToolRun run_tool_in_locale(const std::string& locale, const std::vector<std::string>& args,
                           const std::string& stdin_bytes, const std::string& directory) {
  return run_in_locale(locale, args, {stdin_bytes, 0, 0, ""}, directory).run;
}

PiecewiseRun run_tool_typed(const std::vector<std::string>& args, const PiecewiseInput& input) {
  return run_in_locale("C", args, input, "", INPUT_ON_TERMINAL);
}

ToolRun run_tool_on_terminal(const std::string& locale, TerminalStreams streams,
                             const std::vector<std::string>& args, const std::string& directory) {
  return run_in_locale(locale, args, {"", 0, 0, ""}, directory, streams).run;
}
