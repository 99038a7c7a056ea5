// Error texts, file access and the directory search on POSIX, shaped
// after what the walk expects of the Windows ones: '\' separates the
// directories of a pattern like '/', opening a directory fails, and a
// search yields the bare names of the matching entries.
#include <dirent.h>
#include <fcntl.h>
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

}  // namespace

FILE* open_for_reading(const char* path, size_t directory_length) {
  char system_path[PATH_MAX];
  if (!to_system_path(path, directory_length, system_path, sizeof system_path)) return nullptr;
  // Without O_NONBLOCK a FIFO among the matches would stall the walk
  // until some writer turned up.
  int fd = open(system_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
  return stream;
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

// The descriptor itself, not the stream's buffer, so that a pipe's bytes
// come as they arrive. Standard input has read nothing through its stream
// by then; a file has been positioned by seek_stream, which puts the
// descriptor at the offset too.
size_t read_stream(FILE* stream, void* buffer, size_t size) {
  for (;;) {
    ssize_t got = read(fileno(stream), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return 0;
  }
}

// --- The directory search ----------------------------------------------

struct FileSearch {
  std::string names;            // the matching names, each with its zero
  std::vector<size_t> starts;   // where each name begins, in sorted order
  size_t next;                  // index of the name to hand out next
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

void collect_matches(DIR* directory, const char* name_pattern, FileSearch* search) {
  while (const dirent* entry = readdir(directory)) {
    if (!match_file_name(name_pattern, entry->d_name)) continue;
    search->starts.push_back(search->names.size());
    search->names.append(entry->d_name);
    search->names.push_back('\0');
  }
}

void sort_by_name(FileSearch* search) {
  const char* base = search->names.data();
  std::sort(search->starts.begin(), search->starts.end(),
            [base](size_t a, size_t b) { return std::strcmp(base + a, base + b) < 0; });
}

}  // namespace

FileSearch* find_first_file(const char* pattern, const char** name) {
  size_t directory_length = directory_part_length(pattern);
  std::string directory = directory_to_read(pattern, directory_length);
  DIR* stream = opendir(directory.c_str());
  if (!stream) return nullptr;
  FileSearch* search = new FileSearch{};
  collect_matches(stream, pattern + directory_length, search);
  closedir(stream);
  if (search->starts.empty()) {
    delete search;
    return nullptr;
  }
  sort_by_name(search);
  *name = search->names.data() + search->starts[0];
  search->next = 1;
  return search;
}

int find_next_file(FileSearch* search, const char** name) {
  if (search->next >= search->starts.size()) return 0;
  *name = search->names.data() + search->starts[search->next++];
  return 1;
}

void find_close(FileSearch* search) { delete search; }

// open_for_reading reports a directory as EISDIR, also one reached
// through a symbolic link.
int found_directory(const FileSearch*, uint32_t open_error) {
  return open_error == static_cast<uint32_t>(EISDIR) ? 1 : 0;
}
