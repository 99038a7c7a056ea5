/*
 * Two sinks append the writer's output and the notes to file-level strings, which begin_capture
 * empties and end_capture hands over, so captures cannot nest.
 */
#include "support/capture.h"

#include "dump/output.h"

namespace {

std::string captured;
std::string captured_notes;

int append_to_captured(const void* data, size_t size) {
  captured.append(static_cast<const char*>(data), size);
  return 1;
}

int append_to_notes(const void* data, size_t size) {
  captured_notes.append(static_cast<const char*>(data), size);
  return 1;
}

}  // namespace

void begin_capture() {
  out_set_sink(append_to_captured);  // flushes what came before
  note_set_sink(append_to_notes);
  captured.clear();
  captured_notes.clear();
}

std::string end_capture(std::string* notes) {
  // Flushed while the sink still appends to captured, or the buffered tail would miss the result.
  out_flush();
  out_set_sink(nullptr);
  note_set_sink(nullptr);
  if (notes) notes->swap(captured_notes);
  captured_notes.clear();
  std::string all;
  all.swap(captured);
  return all;
}
