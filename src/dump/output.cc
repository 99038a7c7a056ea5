// The one buffered writer for everything the tool prints. Output is a
// stream of bytes: nothing here interprets what it writes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dump/output.h"
#include "platform/platform.h"

namespace {

// Output goes out in writes of write_size bytes. Each write into a pipe
// wakes its reader, and each into a file updates the file's times: writes
// of 256 KiB take 10 to 20 % less time there than writes of 64 KiB.
// /dev/null takes either at the same cost, a terminal shows the output
// far slower than either is written, and the part of the buffer never
// filled is never memory of the process.
constexpr size_t buffer_size = 256 * 1024;
constexpr size_t device_write_size = 64 * 1024;
unsigned char buffer[buffer_size];
size_t write_size = buffer_size;
size_t used = 0;
OutSink sink = nullptr;
OutSink note_sink = nullptr;

// Where a note goes, standard output left as it is.
void write_note_line(std::string_view note) {
  if (note_sink)
    note_sink(note.data(), note.size());
  else
    write_stderr(note.data(), note.size());
}

void write_out(const void* data, size_t size) {
  if (sink ? sink(data, size) : write_stdout(data, size)) return;
  // A dump that could not be written must not end as a success, nor
  // without a word. A closed pipe ends the run by SIGPIPE before this,
  // unless whoever started the tool ignores that signal.
  const uint32_t code = last_system_error();
  write_note_line("mbpeek: write error: " + system_text_line(code) + "\n");
  std::exit(1);
}

}  // namespace

void out_set_sink(OutSink new_sink) {
  out_flush();
  sink = new_sink;
}

void note_set_sink(OutSink new_sink) { note_sink = new_sink; }

void out_set_device_writes(bool device) {
  out_flush();
  write_size = device ? device_write_size : buffer_size;
}

void note_write(std::string_view note) {
  out_flush();
  write_note_line(note);
}

std::string system_text_line(uint32_t code) {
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

void out_flush() {
  if (used == 0) return;
  size_t size = used;
  used = 0;
  write_out(buffer, size);
}

unsigned char* out_space(size_t size) {
  if (write_size - used < size) out_flush();
  return buffer + used;
}

void out_commit(size_t size) { used += size; }

void out_write(const void* data, size_t size) {
  if (size > write_size) {
    out_flush();
    write_out(data, size);
    return;
  }
  std::memcpy(out_space(size), data, size);
  out_commit(size);
}

void out_text(const char* text) { out_write(text, std::strlen(text)); }

std::string error_code_text(uint32_t code) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "err=0x00000000";
  for (int i = 0; i < 8; ++i) text[6 + i] = digits[(code >> (28 - 4 * i)) & 0xF];
  return text;
}

void print_system_error(uint32_t code) {
  out_text((error_code_text(code) + "\n").c_str());
  char text[1024];
  system_error_text(code, text, sizeof text);
  out_text(text);
}
