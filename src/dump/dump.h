// The dump loop: one open stream as lines of 64 bytes, cut characters
// marked, repeated lines collapsed.
#ifndef MBPEEK_DUMP_H
#define MBPEEK_DUMP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The first bytes of a stream, already read (to detect its interpretation),
// so that one read serves detection and the dump: fewer than 2^31 of them.
struct Gathered {
  const unsigned char* bytes;
  size_t size;
  bool at_end;  // the stream had nothing more
};

// Dumps one open stream; seeks it to the start offset unless it is
// standard input. 1 when the dump ran to its end, 0 when the seek failed
// (reported, and its code in *seek_error when that is given).
// The dump takes the gathered bytes first when it starts where they start:
// always on standard input, which is never positioned, and in a file at the
// offset 0, which it then seeks to where they end; from any other offset it
// reads the file afresh.
int dump_stream(FILE* stream, Gathered first = {nullptr, 0, false},
                uint32_t* seek_error = nullptr);

#endif
