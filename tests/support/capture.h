// The tool's output captured in process: everything the one writer would
// have sent to standard output, flushed, and the notes it would have sent
// to standard error, between the two calls.
#ifndef MBPEEK_TESTS_CAPTURE_H
#define MBPEEK_TESTS_CAPTURE_H

#include <string>

// Diverts the output into memory, empty at first.
void begin_capture();

// Flushes the writer, gives both streams back, and answers all that was
// written to standard output since begin_capture; *notes, when given,
// gets the notes.
std::string end_capture(std::string* notes = nullptr);

#endif
