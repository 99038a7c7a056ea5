// Error texts, file access and the directory search on POSIX, shaped
// after what the walk expects of the Windows ones: '\' separates the
// directories of a pattern like '/', opening a directory fails, and a
// search yields the bare names of the matching entries.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

uint32_t last_system_error() { return static_cast<uint32_t>(errno); }

void system_error_text(uint32_t code, char* text, size_t size) {
  if (size == 0) return;
  std::snprintf(text, size, "%s\n", std::strerror(static_cast<int>(code)));
}

int is_path_lead_byte(unsigned char) { return 0; }

int platform_has_drives() { return 0; }

int platform_has_slash_options() { return 0; }

int platform_adds_backslash_after_slash() { return 0; }

namespace {

bool is_separator(char byte) { return byte == '/' || byte == '\\'; }

// The path as the system names it: every '\' of the directory part
// becomes '/', and the name after it, which may hold a '\' of its own,
// stays as the search found it. Fails with ENAMETOOLONG when it does not
// fit, rather than cutting it.
bool to_system_path(const char* path, size_t directory_length, char* out, size_t size) {
  size_t length = std::strlen(path);
  if (length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, path, length + 1);
  std::replace(out, out + std::min(directory_length, length), '\\', '/');
  return true;
}

// Closes fd without letting close() overwrite the error being reported.
void close_keeping_error(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// The errors that say a path names nothing at all: no such entry, a file
// where a directory was to be, a name or a path longer than the system takes.
bool names_nothing(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

}  // namespace

FILE* open_for_reading(const char* path, size_t directory_length, bool may_wait, InputKind* kind) {
  char system_path[PATH_MAX];
  if (!to_system_path(path, directory_length, system_path, sizeof system_path)) return nullptr;
  // Without O_NONBLOCK a FIFO among the matches would stall the walk
  // until some writer turned up.
  int fd = open(system_path, O_RDONLY | O_CLOEXEC | (may_wait ? 0 : O_NONBLOCK));
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    close_keeping_error(fd);
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    close_keeping_error(fd);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "rb");
  if (!stream) close_keeping_error(fd);
  *kind = S_ISREG(status.st_mode) ? INPUT_FILE : INPUT_STREAM;
  return stream;
}

NameKind name_kind(const char* path, size_t directory_length) {
  char system_path[PATH_MAX];
  if (!to_system_path(path, directory_length, system_path, sizeof system_path)) return NAME_MISSING;
  struct stat status;
  if (stat(system_path, &status) == 0) return S_ISDIR(status.st_mode) ? NAME_DIRECTORY : NAME_FILE;
  if (!names_nothing(errno)) return NAME_UNKNOWN;
  // A link that points nowhere is still an entry, which the open reports.
  return lstat(system_path, &status) == 0 ? NAME_FILE : NAME_MISSING;
}

int seek_stream(FILE* stream, int64_t offset) {
  // Not every C library refuses a position before the start by itself.
  if (offset < 0) {
    errno = EINVAL;
    return 0;
  }
  // The dump reads the descriptor itself (read_stream), and fseek may move
  // only within the stream's buffer when the offset lies in what detection
  // read: the descriptor must be put at the offset as well.
  if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return lseek(fileno(stream), static_cast<off_t>(offset), SEEK_SET) >= 0 ? 1 : 0;
}

uint32_t stream_seek_error() { return static_cast<uint32_t>(ESPIPE); }

// The descriptor itself, not the stream's buffer, so that a pipe's bytes
// come as they arrive. Standard input has read nothing through its stream
// by then; a file has been positioned by seek_stream, which puts the
// descriptor at the offset too. A descriptor that whoever shares it left
// non-blocking is waited for as a blocking one would be.
ptrdiff_t read_stream(FILE* stream, void* buffer, size_t size) {
  const int fd = fileno(stream);
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready = {fd, POLLIN, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      return -1;
    }
    if (errno != EINTR) return -1;
  }
}

// --- The directory search ----------------------------------------------

// A matching entry: where its name begins in names, and its d_type.
struct FoundEntry {
  size_t start;
  unsigned char type;
};

struct FileSearch {
  std::string names;                // the matching names, each with its zero
  std::vector<FoundEntry> entries;  // in sorted order
  size_t next;                      // index of the entry to hand out next
};

namespace {

// '*' takes any run of bytes, the empty one too, '?' exactly one byte;
// every other byte stands for itself, case included.
int match_file_name(const char* pattern, const char* name) {
  // Greedy with a return to the latest '*': linear in practice and never
  // exponential, whatever the pattern.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0' ? 1 : 0;
}

// Length of the directory part of the pattern, its last separator included.
size_t directory_part_length(const char* pattern) {
  size_t length = 0;
  for (size_t i = 0; pattern[i] != '\0'; ++i)
    if (is_separator(pattern[i])) length = i + 1;
  return length;
}

std::string directory_to_read(const char* pattern, size_t length) {
  if (length == 0) return ".";
  std::string directory(pattern, length);
  std::replace(directory.begin(), directory.end(), '\\', '/');
  return directory;
}

// False, with errno, when the directory fails while it is read.
bool collect_matches(DIR* directory, const char* name_pattern, FileSearch* search) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (!entry) return errno == 0;
    if (!match_file_name(name_pattern, entry->d_name)) continue;
    search->entries.push_back({search->names.size(), entry->d_type});
    search->names.append(entry->d_name);
    search->names.push_back('\0');
  }
}

void sort_by_name(FileSearch* search) {
  const char* base = search->names.data();
  std::sort(search->entries.begin(), search->entries.end(),
            [base](const FoundEntry& a, const FoundEntry& b) {
              return std::strcmp(base + a.start, base + b.start) < 0;
            });
}

}  // namespace

FileSearch* find_first_file(const char* pattern, const char** name, uint32_t* error) {
  size_t directory_length = directory_part_length(pattern);
  std::string directory = directory_to_read(pattern, directory_length);
  *error = 0;
  DIR* stream = opendir(directory.c_str());
  if (!stream) {
    // A directory that is not there holds no match; one that is there but
    // cannot be read must not pass for empty.
    if (!names_nothing(errno)) *error = last_system_error();
    return nullptr;
  }
  FileSearch* search = new FileSearch{};
  const bool read_whole = collect_matches(stream, pattern + directory_length, search);
  if (!read_whole) *error = last_system_error();
  closedir(stream);
  if (!read_whole || search->entries.empty()) {
    delete search;
    return nullptr;
  }
  sort_by_name(search);
  *name = search->names.data() + search->entries[0].start;
  search->next = 1;
  return search;
}

int find_next_file(FileSearch* search, const char** name) {
  if (search->next >= search->entries.size()) return 0;
  *name = search->names.data() + search->entries[search->next++].start;
  return 1;
}

void find_close(FileSearch* search) { delete search; }

// open_for_reading reports a directory as EISDIR, also one reached
// through a symbolic link.
int found_directory(const FileSearch*, uint32_t open_error) {
  return open_error == static_cast<uint32_t>(EISDIR) ? 1 : 0;
}

// The directory's own record tells most kinds without a call; a link, or
// a file system that keeps no kinds, is looked up. Neither opens the entry:
// opening a FIFO would let a writer that waits for a reader write into it,
// and its bytes would go with the close.
int found_stream(const FileSearch* search, const char* path, size_t directory_length) {
  switch (search->entries[search->next - 1].type) {
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK: return 1;
    case DT_LNK:
    case DT_UNKNOWN: break;
    default: return 0;
  }
  char system_path[PATH_MAX];
  struct stat status;
  if (!to_system_path(path, directory_length, system_path, sizeof system_path) ||
      stat(system_path, &status) != 0)
    return 0;  // the open tells what is wrong
  return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) ? 1 : 0;
}
