// The dump loop: one open stream as lines of 64 bytes, cut characters
// marked, repeated lines collapsed.
#ifndef MBPEEK_DUMP_H
#define MBPEEK_DUMP_H

#include <cstdio>

// Dumps one open stream; seeks it to the start offset unless it is
// standard input. 1 when the dump ran to its end, 0 when the seek failed.
int dump_stream(FILE* stream);

#endif
