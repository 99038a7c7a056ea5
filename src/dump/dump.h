// The dump loop: one open stream as lines of 64 bytes, cut characters
// marked, repeated lines collapsed.
#ifndef MBPEEK_DUMP_H
#define MBPEEK_DUMP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

// The first bytes of a stream, already read (to detect its interpretation),
// so that one read serves detection and the dump: fewer than 2^31 of them.
struct Gathered {
  const unsigned char* bytes;
  size_t size;
  bool at_end;          // the stream had nothing more, or its read failed
  bool failed = false;  // a read failed after these bytes, with error
  uint32_t error = 0;
  // The caller's buffer that the bytes were gathered into, which the dump
  // reads on into once it has taken them: one block of input on the stack
  // instead of two. Without one the dump reads into a block of its own.
  unsigned char* room = nullptr;
  size_t room_size = 0;
};

// How a dump ended.
enum DumpEnd {
  DUMP_FAILED = 0,       // the stream could not be positioned (reported)
  DUMP_DONE = 1,         // it ran to the end of its input or of the count
  DUMP_READ_FAILED = 2,  // a read failed: all before it is shown, the caller reports it
};

// Dumps one open stream and answers a DumpEnd; after a failure *error, if
// given, holds the system's code for it. A file is positioned at the start
// offset; a stream is read from where it stands, the bytes before the
// start offset read and passed over, so that every label is the byte's
// true offset; a negative offset fails on either (reported like any
// failed seek). The dump takes the gathered bytes first where it starts
// where they start: always on a stream, and in a file at the offset 0,
// which it then seeks to where they end; from any other offset it reads
// the file afresh.
int dump_stream(FILE* stream, InputKind kind, Gathered first = {nullptr, 0, false},
                uint32_t* error = nullptr);

// The report of an input that cannot be positioned at the start offset,
// the one for every such failure: "fseek() failed, " and the system's code
// and text.
void report_seek_failure(uint32_t code);

#endif
