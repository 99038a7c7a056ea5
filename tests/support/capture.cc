#include "support/capture.h"

#include "dump/output.h"

namespace {

std::string captured;

int append_to_captured(const void* data, size_t size) {
  captured.append(static_cast<const char*>(data), size);
  return 1;
}

}  // namespace

void begin_capture() {
  out_set_sink(append_to_captured);  // flushes what came before
  captured.clear();
}

std::string end_capture() {
  out_flush();
  out_set_sink(nullptr);
  std::string all;
  all.swap(captured);
  return all;
}
