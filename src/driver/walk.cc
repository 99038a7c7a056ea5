// The file walk: every match of a pattern, opened, labelled and dumped.
#include <cstring>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "driver/driver.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "platform/platform.h"

namespace {

const char* const interpretation_names[] = {"ASCII", "SJIS", "JIS", "EUC", "UTF8", "UCS2"};

const char* interpretation_name(int32_t interpretation) {
  if (interpretation < 0 || interpretation > UCS2) return interpretation_names[ASCII];
  return interpretation_names[interpretation];
}

// Names reach standard output only here: masked on a terminal.
void print_name(const char* name) {
  const std::string shown = shown_name(name, name_form(STANDARD_OUTPUT));
  out_write(shown.data(), shown.size());
}

void print_file_header(const char* path) {
  out_text("\n[");
  print_name(path);
  out_text("] (in ");
  out_text(interpretation_name(settings.interpretation));
  out_text(")\n");
}

void print_open_failure(const char* path, uint32_t code) {
  out_text("fopen([");
  print_name(path);
  out_text("]) failed\n");
  print_system_error(code);
}

bool is_separator(char byte) { return byte == '\\' || byte == '/'; }

// The drive and the directory part of the pattern, up to its last
// separator; the byte after a lead byte is never taken as a separator,
// since in Shift_JIS it can be 0x5C.
size_t prefix_length(const char* pattern) {
  size_t start = platform_has_drives() && pattern[0] != '\0' && pattern[1] == ':' ? 2 : 0;
  size_t length = start;
  size_t i = start;
  while (pattern[i] != '\0') {
    if (is_path_lead_byte(static_cast<unsigned char>(pattern[i])) && pattern[i + 1] != '\0') {
      i += 2;
      continue;
    }
    if (is_separator(pattern[i])) length = i + 1;
    ++i;
  }
  return length;
}

// The prefix is never cut: a cut one could name another file. A path too
// long for the platform is refused when it is opened, and reported whole.
void build_prefix(const char* pattern, std::string* prefix) {
  prefix->assign(pattern, prefix_length(pattern));
  if (platform_adds_backslash_after_slash() && !prefix->empty() && prefix->back() == '/')
    prefix->push_back('\\');
}

// No trail byte of Shift_JIS is '*' or '?', so a plain scan will do.
bool has_wildcard(const char* name_pattern) { return std::strpbrk(name_pattern, "*?") != nullptr; }

// The reports on standard error name what they are about like this;
// whether the name is masked is standard error's own affair: a note
// reaches a terminal also when the dump goes to a file.
std::string bracketed_for_errors(std::string_view name) {
  return "[" + shown_name(name, name_form(STANDARD_ERROR)) + "]";
}

// On standard error, so that standard output stays the dump alone.
void report_no_match(const char* pattern) {
  print_note("no match for " + bracketed_for_errors(pattern));
}

// A directory that is there but cannot be read: "no match" would hide why.
void report_unreadable_directory(const char* pattern, uint32_t code) {
  std::string directory(pattern, prefix_length(pattern));
  if (directory.empty()) directory = ".";
  print_note("cannot read directory " + bracketed_for_errors(directory), code);
}

// A read that failed, of a file (path) or of standard input (nullptr),
// after the dump of all that came before it.
void report_read_error(const char* path, uint32_t code) {
  print_note("read error in " + (path ? bracketed_for_errors(path) : "standard input"), code);
}

// 1 when the dump ran to its end; a failed read is reported here.
int dump_result(int end, const char* path, uint32_t read_error) {
  if (end == DUMP_READ_FAILED) report_read_error(path, read_error);
  return end == DUMP_DONE ? 1 : 0;
}

// What the dump may read of a stream at most: up to the start offset, and
// then the count. The bytes after them stay for whoever reads the stream
// next, standard input above all.
uint64_t most_bytes_read() {
  const int64_t start = settings.start_offset;
  const uint64_t skipped = start > 0 ? static_cast<uint64_t>(start) : 0;
  return settings.byte_count > no_byte_limit - skipped ? no_byte_limit
                                                       : skipped + settings.byte_count;
}

// A file, positioned at the start offset: its first block read for
// detection and the dump, or under -ucs2 its first two bytes for the byte
// order. A stream that a wildcard finds is not read at all: it cannot be
// positioned, as it could not be before it was ever read.
int dump_positioned(FILE* stream, InputKind kind, const char* path) {
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  if (kind == INPUT_STREAM) {
    settle_interpretation(start, nullptr);
    print_file_header(path);
    report_seek_failure(stream_seek_error());
    return 0;
  }
  if (settings.auto_detect)
    start = gather_input(stream, bytes, sizeof bytes, detection_window);
  else if (settings.interpretation == UCS2)
    start = gather_input(stream, bytes, sizeof bytes, 2);
  settle_interpretation(start, stream);
  print_file_header(path);
  uint32_t read_error = 0;
  const int end = dump_stream(stream, INPUT_FILE, start, &read_error);
  return dump_result(end, path, read_error);
}

}  // namespace

int dump_as_stream(FILE* stream, const char* path) {
  const uint64_t most = most_bytes_read();
  const size_t capacity = most < gather_size ? static_cast<size_t>(most) : gather_size;
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  if (settings.auto_detect) {
    // Typed lines show as they come, read as Shift_JIS: a terminal is
    // never held back for detection.
    if (!stream_is_terminal(stream)) start = gather_input(stream, bytes, capacity, capacity);
  } else if (settings.interpretation == UCS2) {
    // Two bytes tell the byte order; a terminal gives them with its first
    // line anyway.
    start = gather_input(stream, bytes, capacity, capacity < 2 ? capacity : 2);
  }
  settle_interpretation(start, nullptr);
  if (path) print_file_header(path);
  uint32_t read_error = 0;
  const int end = dump_stream(stream, INPUT_STREAM, start, &read_error);
  return dump_result(end, path, read_error);
}

int dump_file(const char* path, size_t directory_length, bool named, uint32_t* open_error) {
  InputKind kind = INPUT_FILE;
  FILE* stream = open_for_reading(path, directory_length, named, &kind);
  int result = 0;
  if (!stream) {
    uint32_t code = last_system_error();
    if (open_error) *open_error = code;
    print_open_failure(path, code);
  } else {
    result = named && kind == INPUT_STREAM ? dump_as_stream(stream, path)
                                           : dump_positioned(stream, kind, path);
    std::fclose(stream);
  }
  // Each file's dump is out before the next is opened, which for a FIFO
  // may wait for its writer.
  out_flush();
  return result;
}

int walk_pattern(const char* pattern) {
  std::string path;
  build_prefix(pattern, &path);
  const size_t prefix_size = path.size();
  const char* name_pattern = pattern + prefix_length(pattern);
  // A name without a wildcard is opened as it is, and so on POSIX is one
  // that names an existing file exactly, '*' or '?' and all: no listing of
  // its directory, whose cost grows with the directory, and a file in a
  // directory that may be searched but not read opens all the same.
  path.append(name_pattern);
  const NameKind named = name_kind(path.c_str(), prefix_size);
  if (!has_wildcard(name_pattern) || named == NAME_FILE) {
    if (named == NAME_MISSING) {
      report_no_match(pattern);
      return 0;
    }
    return dump_file(path.c_str(), prefix_size);
  }
  const char* name = nullptr;
  uint32_t search_error = 0;
  FileSearch* search = find_first_file(pattern, &name, &search_error);
  if (!search) {
    if (search_error != 0)
      report_unreadable_directory(pattern, search_error);
    else
      report_no_match(pattern);
    return 0;
  }
  // '*' meets "." and "..": the directories that a wildcard finds are
  // reported, but only one named as it is makes the run fail.
  int result = 1;
  do {
    path.resize(prefix_size);
    path.append(name);
    uint32_t open_error = 0;
    const bool dumped = dump_file(path.c_str(), prefix_size, false, &open_error) == 1;
    if (!dumped && !found_directory(search, open_error)) result = 0;
  } while (find_next_file(search, &name));
  find_close(search);
  return result;
}
