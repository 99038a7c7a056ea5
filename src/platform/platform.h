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

// Readies standard input for the dump, before it is first read: on
// Windows it is switched to binary mode unless it is a console, where a
// typed Ctrl+Z still ends the input. POSIX reads every stream unchanged.
void prepare_standard_input();

// Whether a stream is a terminal (a console on Windows), where a user
// types the input line by line.
bool stream_is_terminal(FILE* stream);

// Whether standard output is a terminal (a console on Windows), where the
// user reads what the tool reports.
bool standard_output_is_terminal();

// Whether standard output is a character device: a terminal, /dev/null
// (NUL on Windows), not a file, a pipe or a socket.
bool standard_output_is_device();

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

// What an opened input is: a regular file, which is positioned at the
// start offset, or anything else (a pipe, a FIFO, a socket, a device),
// which is read as a stream from where it stands.
enum InputKind { INPUT_FILE, INPUT_STREAM };

// Opens a file for binary reading, as fopen(path, "rb"), and tells its
// kind; nullptr and the error in last_system_error() on failure, a
// directory included. The first directory_length bytes of path are a
// pattern's directory part, in which '\' separates directories like '/'
// also on POSIX; the bytes after it are a name, used as they are. A path
// longer than the platform opens (MAX_PATH or PATH_MAX bytes with its
// terminator) is refused with the platform's name-too-long error instead of
// being cut. Only a name given as it is may wait: a FIFO so named waits
// for a writer, as any reader of it does, while one that a search found
// opens at once and is never read.
FILE* open_for_reading(const char* path, size_t directory_length, bool may_wait, InputKind* kind);

// What the system says of the entry that a path names (its directory part
// as for open_for_reading).
enum NameKind {
  NAME_MISSING,    // certainly none: no such entry, or no path that could name one
  NAME_DIRECTORY,  // a directory, or a link to one
  NAME_FILE,       // an entry of any other kind, a dangling link included
  NAME_UNKNOWN,    // the system will not say (no search permission): the open tells
};
NameKind name_kind(const char* path, size_t directory_length);

// Positions a file at offset from its beginning, its descriptor included;
// 1 on success, 0 with the error in last_system_error() on failure. A
// negative offset fails before anything is touched, with the platform's
// own error for it, whatever the stream is.
int seek_stream(FILE* stream, int64_t offset);

// The system's code for positioning a stream that is no regular file
// (ESPIPE, ERROR_SEEK_ON_DEVICE): one that a search found is never read,
// a device that could be positioned neither.
uint32_t stream_seek_error();

// Reads up to size bytes of what the stream's descriptor has, waiting
// only while it has nothing yet: the count, 0 at the end of the input, -1
// on a read error, whose code last_system_error() then gives.
ptrdiff_t read_stream(FILE* stream, void* buffer, size_t size);

// The directory search: over the pattern as typed, yielding the bare name
// of every matching entry once. find_first_file answers nullptr when
// nothing matches, *error then 0, or when the pattern's directory cannot
// be read, *error then the system's code (a directory that is not there
// matches nothing); otherwise *name points at the first name, valid until
// the next call on the search.
struct FileSearch;
FileSearch* find_first_file(const char* pattern, const char** name, uint32_t* error);
int find_next_file(FileSearch* search, const char** name);  // 1 or 0
void find_close(FileSearch* search);

// Whether the entry that the search yielded last, whose open failed with
// open_error, is a directory: by the search record's directory attribute
// on Windows, by the open's EISDIR on POSIX, whose search keeps no kinds.
int found_directory(const FileSearch* search, uint32_t open_error);

// Whether the entry that the search yielded last, at path (its directory
// part as for open_for_reading), is a FIFO, a socket or a device: told
// without opening it, for an open may already take what is not ours.
int found_stream(const FileSearch* search, const char* path, size_t directory_length);

#endif
