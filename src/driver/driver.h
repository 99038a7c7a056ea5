// The command line and the run: the options, the file walk and the dump
// of one file. The settings they fill are in common/settings.h.
#ifndef MBPEEK_DRIVER_H
#define MBPEEK_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dump/dump.h"
#include "platform/platform.h"

// Reads a number as strtol with base 0 reads it into a signed 32-bit value.
int32_t parse_number(const char* text);

// Applies every option of argv[1..argc-1] in order. Answers 1 with
// *pattern_count set, or 0 after printing the help text at the first
// rejected option.
int parse_options(int argc, char** argv, int* pattern_count);

// An argument whose first character is '-' is an option; so is one that
// begins with '/' on Windows, while on POSIX that is an absolute path.
bool is_option(const char* argument);

void print_usage();

// The whole run, as the process's main function answers it.
int run_mbpeek(int argc, char** argv);

// Expands one file pattern and dumps every match: 1 when it matched and
// every match was dumped to its end, 0 when it matched nothing (noted on
// standard error), its directory could not be read (noted there too), or a
// match could not be opened, positioned or read (reported). A directory
// that a wildcard in the pattern's last part found is reported but is no
// failure, so that '*' can succeed. A last part without a wildcard, or one
// that names an existing file exactly, is opened as it is, without a search.
int walk_pattern(const char* pattern);

// How much of an input is gathered before its first line: what detection
// reads of standard input, and the block of a file's first bytes that
// serves detection and the dump alike.
constexpr size_t gather_size = 64 * 1024;

// What detection reads at least, where the input has it: its window.
constexpr size_t detection_window = 1024;

// Reads the first bytes of a stream into buffer, up to capacity of them,
// until it has at least needed bytes or the stream ends. A failed read
// ends them too, and is kept in what it answers.
Gathered gather_input(FILE* stream, unsigned char* buffer, size_t capacity, size_t needed);

// Settles from an input's first bytes whether UCS-2 comes high byte first
// (they begin FE FF) and, under auto-detection, the interpretation. A file
// is given as file: detection may read on past its gathered bytes, whose
// end its position must be; a stream is given as nullptr, and only its
// gathered bytes are looked at.
void settle_interpretation(const Gathered& start, FILE* file);

// Dumps an input read as a stream from where it stands: standard input
// (path nullptr, no header), or a file named as it is that is no regular
// file, under a header with its path. Gathered for detection first (64 KiB,
// or all of it when it ends sooner, never more than the start offset and
// the count take), unless an option fixes the interpretation or it is a
// terminal, whose typed lines must show as they come. 1 when the dump ran
// to its end, 0 when it failed (reported).
int dump_as_stream(FILE* stream, const char* path);

// Standard input, readied for binary reading, as a stream.
int dump_standard_input();

// Opens, detects, labels and dumps one file: 1 when the dump ran to its
// end, 0 when the open, the seek or a read failed (each reported). The
// first directory_length bytes of path are the directory part of a pattern
// (open_for_reading). A file named as it is (named) that is no regular
// file is read as a stream; a match of a wildcard is always positioned,
// which fails for a FIFO or a device before a byte of it is read. When the
// open fails, *open_error, if given, gets the system's code for it.
// Standard output is flushed after it.
int dump_file(const char* path, size_t directory_length = 0, bool named = true,
              uint32_t* open_error = nullptr);

// A name (a path or a pattern) as it is written in the form that
// name_form gives for its stream: byte for byte, or with every control
// character shown as one '?': each byte 0x00-0x1F and 0x7F, and under
// NAME_MASKED_UTF8 each pair C2 80..C2 9F. Every other byte stays, so a
// Shift_JIS or a UTF-8 name reads as it did.
std::string shown_name(std::string_view name, NameForm form);

#endif
