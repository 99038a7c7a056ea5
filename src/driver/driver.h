// The command line and the run: the options, the file walk and the dump
// of one file. The settings they fill are in common/settings.h.
#ifndef MBPEEK_DRIVER_H
#define MBPEEK_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump.h"
#include "platform/platform.h"

// Reads a number as strtol with base 0 reads it, into the range of the
// numbers of the options: a value that is not negative saturates at
// largest_number, a negative one at smallest_number. n= and g= take its
// 32 low bits, so n=-1 is 0xFFFFFFFF; j= takes it whole, so a negative
// offset stays one, and fails the seek.
constexpr int64_t largest_number = 0xFFFFFFFF;
constexpr int64_t smallest_number = INT32_MIN;
int64_t parse_number(const char* text);

// What the command line asks of the run.
enum CommandLine {
  COMMAND_DUMP,      // the file arguments, or standard input without any
  COMMAND_ANSWERED,  // --help or --version, answered on standard output
  COMMAND_REJECTED,  // an option was rejected: the help text was printed
};

// Applies every option of argv[1..argc-1] in order and gathers the file
// arguments in their order: every argument that is no option, and every
// one after "--". Stops at --help or --version, printing its answer, and
// at the first rejected option, which it names on standard error (unless
// it is "?", which asks for the help) before the help text.
CommandLine parse_options(int argc, char** argv, std::vector<const char*>* files);

// An argument whose first character is '-' is an option, but for "-"
// alone, which is a file argument; so is one that begins with '/' on
// Windows, while on POSIX that is an absolute path.
bool is_option(const char* argument);

// The file argument "-", which names standard input.
bool is_standard_input(const char* file);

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
// (path nullptr), or a file named as it is that is no regular file. With
// with_header, the header names its path, "-" for standard input.
// Gathered for detection first (64 KiB, or all of it when it ends sooner,
// never more than the start offset and the count take), unless an option
// fixes the interpretation or it is a terminal, whose typed lines must show
// as they come, read as Shift_JIS. 1 when the dump ran to its end, 0 when
// it failed (reported).
int dump_as_stream(FILE* stream, const char* path, bool with_header);

// Standard input, readied for binary reading, as a stream.
int dump_standard_input(bool with_header);

// Opens, detects, labels and dumps one file: 1 when the dump ran to its
// end, 0 when the open, the seek or a read failed (each reported). The
// first directory_length bytes of path are the directory part of a pattern
// (open_for_reading). A file named as it is, without wildcard_search, that
// is no regular file is read as a stream. A match of the search given as
// wildcard_search is always positioned, which fails for a FIFO, a socket or
// a device before it is opened; a directory that it found is reported but
// is no failure: 1. Standard output is flushed after it.
int dump_file(const char* path, size_t directory_length = 0,
              const FileSearch* wildcard_search = nullptr);

// Prints the header of a file's dump: its path and its interpretation.
void print_file_header(const char* path);

// A failure that was reported on standard output, told on standard error
// too when standard output is no terminal, so that a redirected run still
// tells the person at one: "mbpeek: [path]: " and the system's text for
// the code in one line ("mbpeek: standard input: " for a null path).
void note_failure(const char* path, uint32_t code);

// A name (a path or a pattern) as it is written in the form that
// name_form gives for its stream: byte for byte, or with every control
// character shown as one '?': each byte 0x00-0x1F and 0x7F, and under
// NAME_MASKED_UTF8 each pair C2 80..C2 9F. Every other byte stays, so a
// Shift_JIS or a UTF-8 name reads as it did.
std::string shown_name(std::string_view name, NameForm form);

// A name as a note on standard error shows it: masked when standard error
// is a terminal, which a note reaches also when the dump goes to a file.
std::string shown_in_note(std::string_view name);

#endif
