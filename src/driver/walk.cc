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

// A name as the notes on standard error bracket it.
std::string bracketed_in_note(std::string_view name) { return "[" + shown_in_note(name) + "]"; }

// On standard error, so that standard output stays the dump alone.
void report_no_match(const char* pattern) {
  note_write("mbpeek: no match for " + bracketed_in_note(pattern) + "\n");
}

// A directory that is there but cannot be read: "no match" would hide why.
void report_unreadable_directory(const char* pattern, uint32_t code) {
  std::string directory(pattern, prefix_length(pattern));
  if (directory.empty()) directory = ".";
  note_write("mbpeek: cannot read directory " + bracketed_in_note(directory) + ": " +
             system_text_line(code) + "\n");
}

// A read that failed, of a file (path) or of standard input (nullptr),
// after the dump of all that came before it.
void report_read_error(const char* path, uint32_t code) {
  note_write("mbpeek: read error in " + (path ? bracketed_in_note(path) : "standard input") + ": " +
             system_text_line(code) + "\n");
}

// 1 when the dump ran to its end. A failed seek, reported on standard
// output, is told on standard error too; a failed read is reported there.
int dump_result(int end, const char* path, uint32_t error) {
  if (end == DUMP_FAILED) note_failure(path, error);
  if (end == DUMP_READ_FAILED) report_read_error(path, error);
  return end == DUMP_DONE ? 1 : 0;
}

// What the dump may read of a stream at most: up to the start offset, and
// then the count. The bytes after them stay for whoever reads the stream
// next, standard input above all.
uint64_t most_bytes_read() {
  const uint64_t skipped = settings.start_offset > 0 ? static_cast<uint64_t>(settings.start_offset) : 0;
  const uint64_t most = most_bytes_dumped();
  return most > UINT64_MAX - skipped ? UINT64_MAX : skipped + most;
}

// A file, positioned at the start offset: its first block read for
// detection and the dump, or under -ucs2 its first two bytes for the byte
// order. A stream that a wildcard finds (stream then nullptr) is not read
// at all: it cannot be positioned, as it could not be before it was ever
// read.
int dump_positioned(FILE* stream, InputKind kind, const char* path) {
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  if (kind == INPUT_STREAM) {
    settle_interpretation(start, nullptr);
    print_file_header(path);
    report_seek_failure(stream_seek_error());
    return dump_result(DUMP_FAILED, path, stream_seek_error());
  }
  if (settings.auto_detect)
    start = gather_input(stream, bytes, sizeof bytes, detection_window);
  else if (settings.interpretation == UCS2)
    start = gather_input(stream, bytes, sizeof bytes, 2);
  settle_interpretation(start, stream);
  print_file_header(path);
  start.room = bytes;
  start.room_size = sizeof bytes;
  uint32_t error = 0;
  const int end = dump_stream(stream, INPUT_FILE, start, &error);
  return dump_result(end, path, error);
}

}  // namespace

void print_file_header(const char* path) {
  out_text("\n[");
  print_name(path);
  out_text("] (in ");
  out_text(interpretation_name(settings.interpretation));
  out_text(")\n");
}

void note_failure(const char* path, uint32_t code) {
  if (standard_output_is_terminal()) return;
  const std::string name = path ? bracketed_in_note(path) : "standard input";
  note_write("mbpeek: " + name + ": " + system_text_line(code) + "\n");
}

int dump_as_stream(FILE* stream, const char* path, bool with_header) {
  const uint64_t most = most_bytes_read();
  const size_t capacity = most < gather_size ? static_cast<size_t>(most) : gather_size;
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  if (settings.auto_detect) {
    // Typed lines show as they come, read as Shift_JIS whatever a file
    // before them was detected as: a terminal is never held back for
    // detection, and its bytes so far are none.
    if (!stream_is_terminal(stream)) start = gather_input(stream, bytes, capacity, capacity);
  } else if (settings.interpretation == UCS2) {
    // Two bytes tell the byte order; a terminal gives them with its first
    // line anyway.
    start = gather_input(stream, bytes, capacity, capacity < 2 ? capacity : 2);
  }
  settle_interpretation(start, nullptr);
  if (with_header) print_file_header(path ? path : "-");
  start.room = bytes;
  start.room_size = sizeof bytes;
  uint32_t error = 0;
  const int end = dump_stream(stream, INPUT_STREAM, start, &error);
  return dump_result(end, path, error);
}

int dump_file(const char* path, size_t directory_length, const FileSearch* wildcard_search) {
  InputKind kind = INPUT_FILE;
  FILE* stream = nullptr;
  int result = 0;
  // A FIFO, a socket or a device that a wildcard finds is not even opened:
  // the open alone would let a FIFO's waiting writer in, and its bytes
  // would go with the close. Only a name given as it is may wait, as a
  // FIFO's open does for a writer.
  if (wildcard_search && found_stream(wildcard_search, path, directory_length)) {
    result = dump_positioned(nullptr, INPUT_STREAM, path);
  } else if (!(stream = open_for_reading(path, directory_length, !wildcard_search, &kind))) {
    const uint32_t code = last_system_error();
    print_open_failure(path, code);
    // '*' meets "." and "..": the directories that a wildcard finds are
    // reported, but only one named as it is makes the run fail.
    if (wildcard_search && found_directory(wildcard_search, code))
      result = 1;
    else
      note_failure(path, code);
  } else {
    result = !wildcard_search && kind == INPUT_STREAM ? dump_as_stream(stream, path, true)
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
  int result = 1;
  do {
    path.resize(prefix_size);
    path.append(name);
    if (!dump_file(path.c_str(), prefix_size, search)) result = 0;
  } while (find_next_file(search, &name));
  find_close(search);
  return result;
}
