// Runs the built tool as a user would: arguments, standard input bytes and
// a working directory in, standard output bytes and exit status out.
#ifndef MBPEEK_TESTS_RUN_TOOL_H
#define MBPEEK_TESTS_RUN_TOOL_H

#include <cstddef>
#include <string>
#include <vector>

struct ToolRun {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status;       // exit status 0..255, or -1 when not exited normally
};

// Standard input that comes in two pieces, from a writer that holds the
// pipe open between them: first goes at once; rest goes, and the pipe
// closes, only once the tool has written early_size bytes to standard
// output or hold_seconds have passed.
struct PiecewiseInput {
  std::string first;
  size_t early_size;
  int hold_seconds;
  std::string rest;
};

struct PiecewiseRun {
  std::string early;  // standard output as it stood when the rest went
  ToolRun run;
};

// Runs the tool binary with args (not counting the program name) and the
// input on standard input; directory, when not empty, is the working
// directory of the run. On POSIX the run is in the C locale (LC_ALL=C),
// so that the character rows are the code page 932 bytes that the
// expectations spell out.
PiecewiseRun run_tool_piecewise(const std::vector<std::string>& args, const PiecewiseInput& input,
                                const std::string& directory = "");

// The same with stdin_bytes all at once.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_bytes = "",
                        const std::string& directory = "") {
  return run_tool_piecewise(args, {stdin_bytes, 0, 0, ""}, directory).run;
}

#if !defined(_WIN32)
// The same in the locale named (LC_ALL), such as C.UTF-8.
ToolRun run_tool_in_locale(const std::string& locale, const std::vector<std::string>& args,
                           const std::string& stdin_bytes = "", const std::string& directory = "");

// Which standard streams of a run go to a terminal: one pseudo-terminal in
// raw mode, so that what the tool writes arrives byte for byte. A stream
// not named goes to a pipe of its own.
enum TerminalStreams {
  OUTPUT_ON_TERMINAL = 1,
  ERRORS_ON_TERMINAL = 2,
  BOTH_ON_TERMINAL = 3,  // as in a shell: both arrive in ToolRun::out, in order
};

// The same in the C locale with standard input a pseudo-terminal in line
// mode, into which the pieces are typed as they come: each line reaches
// the tool as it ends, and the input ends as a user ends it, with the end
// of file character (Ctrl+D). Nothing is echoed or translated.
PiecewiseRun run_tool_typed(const std::vector<std::string>& args, const PiecewiseInput& input);

// The same with standard input empty and the streams named on a terminal.
ToolRun run_tool_on_terminal(const std::string& locale, TerminalStreams streams,
                             const std::vector<std::string>& args, const std::string& directory);
#endif

// Turns "41 42 0d" into the bytes they name; blanks between bytes.
std::string hex_bytes(const std::string& hex);

#endif
