// The one buffered writer that all output of the tool goes through to
// standard output, and the notes on standard error. A failed write of
// standard output is noted and ends the run with exit status 1.
#ifndef MBPEEK_DUMP_OUTPUT_H
#define MBPEEK_DUMP_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void out_write(const void* data, size_t size);
void out_text(const char* text);  // a terminated text, without the zero
void out_flush();

// "err=0x" and the code in eight uppercase hexadecimal digits, as the
// failure reports name a system error.
std::string error_code_text(uint32_t code);

// Prints error_code_text, a line break and the system's text for the code.
void print_system_error(uint32_t code);

// Room for size bytes (at most 64 KiB) at the end of the buffer, to be
// filled in place and then handed over with out_commit.
unsigned char* out_space(size_t size);
void out_commit(size_t size);

// Whether standard output is a character device (a terminal, /dev/null),
// which takes the output in smaller writes than a file or a pipe does
// (see output.cc).
void out_set_device_writes(bool device);

// Where flushed output goes; tests divert it. The sink answers 1 when
// every byte was written.
using OutSink = int (*)(const void* data, size_t size);
void out_set_sink(OutSink sink);  // nullptr restores standard output

// A note for the person at the terminal, on standard error: the output
// before it goes out first, so that a terminal shows the two in order. A
// note that cannot be written changes nothing: a run that makes one fails
// anyway.
void note_write(std::string_view note);
void note_set_sink(OutSink sink);  // nullptr restores standard error

// The system's text for the code as a note has it, in one line: without
// its line break, and with any break inside it (some texts of Windows have
// them) made a blank. A code that has no text is named by its number.
std::string system_text_line(uint32_t code);

#endif
