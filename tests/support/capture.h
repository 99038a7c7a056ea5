// The tool's output captured in process: everything the one writer would
// have sent to standard output, flushed, between the two calls.
#ifndef MBPEEK_TESTS_CAPTURE_H
#define MBPEEK_TESTS_CAPTURE_H

#include <string>

// Diverts the output into memory, empty at first.
void begin_capture();

// Flushes the writer, gives standard output back, and answers all that
// was written since begin_capture.
std::string end_capture();

#endif
