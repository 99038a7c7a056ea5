// The note on standard error that tells a failure which the tool reported
// on standard output, as the tests see it with standard output a pipe.
#ifndef MBPEEK_TESTS_FAILURE_NOTE_H
#define MBPEEK_TESTS_FAILURE_NOTE_H

#include <string>

// "mbpeek: ", what failed ("[path]" or "standard input"), and the system's
// text that ends the report ("...err=0x%08X\n<text>"), in one line.
inline std::string failure_note_of(const std::string& what, const std::string& report) {
  std::string text = report.substr(report.find('\n', report.find("err=0x")) + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "mbpeek: " + what + ": " + text + "\n";
}

#endif
