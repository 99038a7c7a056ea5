// Standard output, error texts, file access and the directory search on
// Windows, through the system's own calls.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <mbctype.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

// Bytes go out as they are: the dump is the same on every platform, and a
// line break in the character row must not grow a CR.
int write_handle(HANDLE output, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) return 0;
    bytes += written;
    size -= written;
  }
  return 1;
}

}  // namespace

void prepare_standard_output() {}

int write_stdout(const void* data, size_t size) {
  return write_handle(GetStdHandle(STD_OUTPUT_HANDLE), data, size);
}

int write_stderr(const void* data, size_t size) {
  return write_handle(GetStdHandle(STD_ERROR_HANDLE), data, size);
}

uint32_t last_system_error() { return GetLastError(); }

void system_error_text(uint32_t code, char* text, size_t size) {
  if (size == 0) return;
  char message[1024];
  DWORD language = (GetUserDefaultLCID() & 0xFFFF) | 0x0400;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, language, message, sizeof message, nullptr);
  if (length >= size) length = static_cast<DWORD>(size - 1);
  std::memcpy(text, message, length);
  text[length] = '\0';
}

// The C runtime set its multibyte code page to the system's ANSI code page
// at start-up; the locale switch leaves it alone.
int is_path_lead_byte(unsigned char byte) { return _ismbblead(byte) ? 1 : 0; }

int platform_has_drives() { return 1; }

int platform_has_slash_options() { return 1; }

int platform_adds_backslash_after_slash() { return 1; }

// The system takes '\' and '/' alike anywhere in a path, and no name holds
// either: the path is opened as it is.
FILE* open_for_reading(const char* path, size_t) {
  if (std::strlen(path) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return std::fopen(path, "rb");
}

int seek_stream(FILE* stream, int64_t offset) {
  // The dump reads the descriptor itself (read_stream), so the descriptor
  // must stand at the offset, whatever the stream's buffer held from
  // detection. msvcrt's fseek drops the buffer and moves the descriptor;
  // the _lseeki64 holds that true of any runtime. A negative offset fails
  // in the first seek already, with the system's ERROR_NEGATIVE_SEEK. Both
  // take 64 bits: a long holds no offset from 2 GiB on.
  if (_fseeki64(stream, offset, SEEK_SET) != 0) return 0;
  return _lseeki64(_fileno(stream), offset, SEEK_SET) >= 0 ? 1 : 0;
}

// The descriptor's low-level read, not the stream's: fread waits until its
// request is full, _read gives what a pipe or the console has so far. It
// keeps the descriptor's mode: text for standard input, as the C runtime
// sets it up (CR LF arrives as LF, 0x1A ends a file or a pipe), binary
// for files opened "rb".
size_t read_stream(FILE* stream, void* buffer, size_t size) {
  unsigned request = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
  int got = _read(_fileno(stream), buffer, request);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// --- The directory search ----------------------------------------------

struct FileSearch {
  HANDLE handle;
  WIN32_FIND_DATAA entry;
};

FileSearch* find_first_file(const char* pattern, const char** name) {
  FileSearch* search = new (std::nothrow) FileSearch;
  if (!search) return nullptr;
  search->handle = FindFirstFileA(pattern, &search->entry);
  if (search->handle == INVALID_HANDLE_VALUE) {
    delete search;
    return nullptr;
  }
  *name = search->entry.cFileName;
  return search;
}

int find_next_file(FileSearch* search, const char** name) {
  if (!FindNextFileA(search->handle, &search->entry)) return 0;
  *name = search->entry.cFileName;
  return 1;
}

void find_close(FileSearch* search) {
  FindClose(search->handle);
  delete search;
}

// Opening a directory fails with ERROR_ACCESS_DENIED, as a locked file or
// one the user may not read does: only the search record tells them apart.
int found_directory(const FileSearch* search, uint32_t) {
  return (search->entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}
