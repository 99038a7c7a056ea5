// POSIX has no Japanese locale of the C runtime to switch to: the
// conversion layer's own table stands in for it (convert/codepage.h), and
// the runtime stays in the "C" locale.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

void switch_system_locale_to_japanese() {}

int system_max_char_bytes() { return 1; }

// The "C" locale: the units of one byte stand for themselves.
int system_unit_to_mbcs(unsigned char* out, uint16_t unit) {
  if (unit > 0xFF) return -1;
  out[0] = static_cast<unsigned char>(unit);
  return 1;
}

namespace {

int write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 1;
}

}  // namespace

void prepare_standard_output() {
#if defined(F_SETPIPE_SZ)
  // 1 MiB is the most an unprivileged process may ask by default; a
  // smaller limit refuses it, and the pipe stays as it was.
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode))
    (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
}

int write_stdout(const void* data, size_t size) { return write_all(STDOUT_FILENO, data, size); }

int write_stderr(const void* data, size_t size) { return write_all(STDERR_FILENO, data, size); }
