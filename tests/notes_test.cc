// The notes on standard error that tell a failure again when standard
// output goes to a file or a pipe: one line each, the system's text
// without its line break.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "support/win32_tree.h"
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "support/capture.h"

namespace {

// What the system says of a missing file, as one line.
#ifdef _WIN32
const uint32_t missing_file = ERROR_FILE_NOT_FOUND;
const std::string missing_text = [] {
  std::string report = system_report(ERROR_FILE_NOT_FOUND);
  std::string text = report.substr(report.find('\n') + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}();
#else
const uint32_t missing_file = ENOENT;
const std::string missing_text = "No such file or directory";
#endif

std::string notes_of(const char* path, uint32_t code) {
  begin_capture();
  note_failure(path, code);
  std::string notes;
  const std::string out = end_capture(&notes);
  EXPECT_EQ(out, "");  // the report itself is the caller's
  return notes;
}

TEST(FailureNotes, NameThePathOrStandardInputInOneLine) {
  if (standard_output_is_terminal()) GTEST_SKIP() << "standard output shows the reports itself";
  EXPECT_EQ(notes_of("sub/a.txt", missing_file), "mbpeek: [sub/a.txt]: " + missing_text + "\n");
  EXPECT_EQ(notes_of(nullptr, missing_file), "mbpeek: standard input: " + missing_text + "\n");
#ifdef _WIN32
  // A code of an application's own, for which the system has no text.
  EXPECT_EQ(notes_of("a.txt", 0xE0000001), "mbpeek: [a.txt]: err=0xE0000001\n");
#endif
}

}  // namespace
