// What the tool asks of the operating system and the C runtime: the
// locale, the terminal, the standard streams, errors, files and the
// directory search. Files named *-posix.cc and *-win32.cc implement it;
// exactly one of each pair is built.
#ifndef MBPEEK_PLATFORM_H
#define MBPEEK_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- Locale and code page 932 ---------------------------------------

// Whether the system converts into code page 932 itself, through the C
// runtime's Japanese locale (Windows). Elsewhere the conversion layer's own
// table stands in for that locale (convert/codepage.h).
#ifdef _WIN32
constexpr bool system_has_code_page_932 = true;
#else
constexpr bool system_has_code_page_932 = false;
#endif

// Switches the C runtime locale, all categories, to Japanese where the
// system has the code page; elsewhere it changes nothing.
void switch_system_locale_to_japanese();

// One UCS-2 unit, taken by itself, into the C runtime's current locale:
// answers 1 or 2 (bytes written to out, lead byte first) or -1 when the
// unit has no form. out has room for system_max_char_bytes() bytes.
int system_unit_to_mbcs(unsigned char* out, uint16_t unit);
int system_max_char_bytes();

// --- The terminal ------------------------------------------------------

// Reads, for character types only, whether the user's locale wants UTF-8
// (POSIX); the run itself stays in the C locale. Call once at start-up.
// On Windows the console is left to show code page 932 itself.
void read_terminal_codeset();

// Whether read_terminal_codeset found UTF-8: the character row is then
// written in UTF-8 (convert/utf8_row.h). Always false on Windows.
bool terminal_is_utf8();

// How the names that the tool prints (paths and patterns) are written on
// a standard stream. A file name may hold any byte but '/' and NUL, and
// one that holds an escape sequence must not drive the terminal that
// shows it (driver/driver.h, shown_name).
enum NameForm {
  NAME_AS_GIVEN,     // byte for byte: a pipe or a file, and every stream on Windows
  NAME_MASKED,       // a terminal: the bytes 0x00-0x1F and 0x7F show as '?'
  NAME_MASKED_UTF8,  // a terminal under a UTF-8 locale: the C1 controls as well
};

enum StandardStream { STANDARD_OUTPUT, STANDARD_ERROR };

// The form for names written to the stream: masked when it is a terminal
// (POSIX), with the C1 controls when read_terminal_codeset found UTF-8.
// Always NAME_AS_GIVEN on Windows, whose file names cannot hold control
// bytes.
NameForm name_form(StandardStream stream);

// --- Standard streams -------------------------------------------------

// Readies standard output for the dump, once at start-up: on Linux a pipe
// is enlarged so that the reader takes the output in large blocks; a
// refusal changes nothing.
void prepare_standard_output();

// Whether standard input is a terminal (a console on Windows), where a
// user types the input line by line.
bool standard_input_is_terminal();

// Whether standard output is a terminal (a console on Windows), where the
// user reads what the tool reports.
bool standard_output_is_terminal();

// Write to standard output and standard error, bytes as they are; 1 when
// every byte went.
int write_stdout(const void* data, size_t size);
int write_stderr(const void* data, size_t size);

// --- Errors -----------------------------------------------------------

// The system's error code of the latest failed call (GetLastError, or
// errno on POSIX); take it right after the failure.
uint32_t last_system_error();

// The system's message text for the code, normally ending with a line
// break, or the empty text when the system has none. Terminated; cut to
// fit size.
void system_error_text(uint32_t code, char* text, size_t size);

// --- Files and the directory search ------------------------------------

// Whether the byte is a lead byte of the process's multibyte code page,
// so that the byte after it is never a separator. Always 0 on POSIX.
int is_path_lead_byte(unsigned char byte);

// Whether a pattern may begin with a drive such as "C:".
int platform_has_drives();

// Whether '/' begins an option as '-' does. On Windows it does; on POSIX
// it begins an absolute path, and so a file pattern.
int platform_has_slash_options();

// Whether a directory prefix that ends in '/' is joined to the names found
// with a backslash: on Windows it is (sub/\a.txt); POSIX joins the name
// right after the '/' (sub/a.txt).
int platform_adds_backslash_after_slash();

// Opens a file for binary reading, as fopen(path, "rb"); nullptr and the
// error in last_system_error() on failure. The first directory_length
// bytes of path are a pattern's directory part, in which '\' separates
// directories like '/' also on POSIX; the bytes after it are a name as the
// search gave it, used as they are. A path longer than the platform opens
// (MAX_PATH or PATH_MAX bytes with its terminator) is refused with the
// platform's name-too-long error instead of being cut.
FILE* open_for_reading(const char* path, size_t directory_length);

// Positions a file at offset from its beginning, past 2 GiB too; 1 on
// success, 0 with the error in last_system_error() on failure.
int seek_stream(FILE* stream, int64_t offset);

// Reads up to size bytes of what the stream has, waiting only while it
// has nothing yet; 0 at the end of the input or on a read error.
size_t read_stream(FILE* stream, void* buffer, size_t size);

// The directory search: over the pattern as typed, yielding the bare name
// of every matching entry once. find_first_file answers nullptr when
// nothing matches or the search cannot start; otherwise *name points at
// the first name, valid until the next call on the search.
struct FileSearch;
FileSearch* find_first_file(const char* pattern, const char** name);
int find_next_file(FileSearch* search, const char** name);  // 1 or 0
void find_close(FileSearch* search);

// Whether the entry that the search yielded last, whose open failed with
// open_error, is a directory: by the search record's directory attribute
// on Windows, by the open's EISDIR on POSIX, whose search keeps no kinds.
int found_directory(const FileSearch* search, uint32_t open_error);

#endif
