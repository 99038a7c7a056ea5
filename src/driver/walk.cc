// The file walk: every match of a pattern, opened, labelled and dumped.
#include <cstring>
#include <string>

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

// On standard error, so that standard output stays the dump alone.
void report_no_match(const char* pattern) {
  note_write("mbpeek: no match for [" + shown_in_note(pattern) + "]\n");
}

// The system's text as one line: without its line break, and with any
// break inside it (some texts of Windows have them) made a blank. A code
// that has no text is named by its number instead.
std::string one_line_text(uint32_t code) {
  char text[1024];
  system_error_text(code, text, sizeof text);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (size_t at = line.find_first_of("\r\n"); at != std::string::npos;
       at = line.find_first_of("\r\n", at + 1)) {
    const size_t end = line.find_first_not_of("\r\n", at);
    line.replace(at, end - at, " ");
  }
  return line.empty() ? error_code_text(code) : line;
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
  const std::string name = path ? "[" + shown_in_note(path) + "]" : "standard input";
  note_write("mbpeek: " + name + ": " + one_line_text(code) + "\n");
}

int dump_file(const char* path, size_t directory_length, const FileSearch* wildcard_search) {
  FILE* stream = open_for_reading(path, directory_length);
  if (!stream) {
    const uint32_t code = last_system_error();
    print_open_failure(path, code);
    // '*' meets "." and "..": the directories that a wildcard finds are
    // reported, but only one named as it is makes the run fail.
    if (wildcard_search && found_directory(wildcard_search, code)) return 1;
    note_failure(path, code);
    return 0;
  }
  // The first block of the file serves detection, and the dump too when
  // it starts at offset 0; under -ucs2 its first two bytes tell the byte
  // order. A file is read a block at a time; only a device or a FIFO gives
  // less, and is waited for no longer than detection needs.
  unsigned char bytes[gather_size];
  Gathered start{bytes, 0, false};
  if (settings.auto_detect)
    start = gather_input(stream, bytes, sizeof bytes, detection_window);
  else if (settings.interpretation == UCS2)
    start = gather_input(stream, bytes, sizeof bytes, 2);
  settle_interpretation(start, stream);
  print_file_header(path);
  uint32_t seek_error = 0;
  const int result = dump_stream(stream, start, &seek_error);
  std::fclose(stream);
  if (!result) note_failure(path, seek_error);
  return result;
}

int walk_pattern(const char* pattern) {
  std::string path;
  build_prefix(pattern, &path);
  size_t prefix_size = path.size();
  const bool wildcard = has_wildcard(pattern + prefix_length(pattern));
  const char* name = nullptr;
  FileSearch* search = find_first_file(pattern, &name);
  if (!search) {
    report_no_match(pattern);
    return 0;
  }
  int result = 1;
  do {
    path.resize(prefix_size);
    path.append(name);
    if (!dump_file(path.c_str(), prefix_size, wildcard ? search : nullptr)) result = 0;
  } while (find_next_file(search, &name));
  find_close(search);
  return result;
}
