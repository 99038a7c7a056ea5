// Standard output, error texts, file access and the directory search on
// Windows, through the system's own calls.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <mbctype.h>

#include <cstdlib>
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

namespace {

// The errors that say a path names nothing at all: no such file or
// directory, a name the system does not take (a wildcard among them), a
// path too long, a drive or a share that is not there.
bool names_nothing(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return true;
    default: return false;
  }
}

HANDLE handle_of(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

}  // namespace

// The system takes '\' and '/' alike anywhere in a path, and no name holds
// either: the path is opened as it is. Opening a named pipe or a device
// never waits, so there is nothing to tell apart.
FILE* open_for_reading(const char* path, size_t, bool, InputKind* kind) {
  if (std::strlen(path) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  FILE* stream = std::fopen(path, "rb");
  if (stream) *kind = GetFileType(handle_of(stream)) == FILE_TYPE_DISK ? INPUT_FILE : INPUT_STREAM;
  return stream;
}

NameKind name_kind(const char* path, size_t) {
  if (std::strlen(path) >= MAX_PATH) return NAME_MISSING;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NAME_DIRECTORY : NAME_FILE;
  return names_nothing(GetLastError()) ? NAME_MISSING : NAME_UNKNOWN;
}

int seek_stream(FILE* stream, int64_t offset) {
  if (offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  // The dump reads the descriptor itself (read_stream), so the descriptor
  // must stand at the offset, whatever the stream's buffer held from
  // detection. msvcrt's fseek drops the buffer and moves the descriptor;
  // the _lseeki64 holds that true of any runtime. Positions are 64-bit, so
  // that a file past 2 GiB is positioned right on 32-bit Windows too.
  if (_fseeki64(stream, offset, SEEK_SET) != 0) return 0;
  return _lseeki64(_fileno(stream), offset, SEEK_SET) >= 0 ? 1 : 0;
}

uint32_t stream_seek_error() { return ERROR_SEEK_ON_DEVICE; }

// The descriptor's low-level read, not the stream's: fread waits until its
// request is full, _read gives what a pipe or the console has so far. It
// keeps the descriptor's mode: binary for files opened "rb" and for
// standard input unless it is a console (prepare_standard_input). The
// runtime keeps the system's code of a failed read in _doserrno; a read
// that failed in the runtime itself (a descriptor that is not open) has
// none of its own.
ptrdiff_t read_stream(FILE* stream, void* buffer, size_t size) {
  unsigned request = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
  _doserrno = 0;
  const int got = _read(_fileno(stream), buffer, request);
  if (got >= 0) return got;
  SetLastError(_doserrno != 0 ? _doserrno : ERROR_INVALID_HANDLE);
  return -1;
}

// --- The directory search ----------------------------------------------

struct FileSearch {
  HANDLE handle;
  WIN32_FIND_DATAA entry;
};

FileSearch* find_first_file(const char* pattern, const char** name, uint32_t* error) {
  *error = 0;
  FileSearch* search = new (std::nothrow) FileSearch;
  if (!search) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  search->handle = FindFirstFileA(pattern, &search->entry);
  if (search->handle == INVALID_HANDLE_VALUE) {
    // A directory that is not there holds no match; one that is there but
    // cannot be read must not pass for empty.
    const DWORD code = GetLastError();
    if (!names_nothing(code)) *error = code;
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

// What a search finds is a file or a directory on a disk.
int found_stream(const FileSearch*, const char*, size_t) { return 0; }
