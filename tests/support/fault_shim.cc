// Faults of the system for the end-to-end tests, put in front of the C
// library with LD_PRELOAD so that the tool meets them as it would on a
// failing disk or device:
//   MBPEEK_FAULT_READ_FD, MBPEEK_FAULT_READ_AFTER: reads of that descriptor
//     give that many bytes in all, then one read fails with EIO; the reads
//     after it, of the same descriptor number too, work again.
//   MBPEEK_FAULT_WRITE_ERRNO: every write to standard output fails with
//     that error.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

long long number_in(const char* name, long long otherwise) {
  const char* text = std::getenv(name);
  return text ? std::strtoll(text, nullptr, 10) : otherwise;
}

using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);

struct Faults {
  int read_fd;
  long long read_left;  // bytes still to give before the failure
  bool read_failed;
  int write_error;
};

// Read from the environment at the first call, in a process of one
// thread; nothing here needs the C++ runtime, which the tool links in.
Faults the_faults;
bool faults_read = false;

Faults& faults() {
  if (!faults_read) {
    the_faults = {static_cast<int>(number_in("MBPEEK_FAULT_READ_FD", -1)),
                  number_in("MBPEEK_FAULT_READ_AFTER", -1), false,
                  static_cast<int>(number_in("MBPEEK_FAULT_WRITE_ERRNO", 0))};
    faults_read = true;
  }
  return the_faults;
}

ReadFunction real_read = nullptr;
WriteFunction real_write = nullptr;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  if (!real_read) real_read = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  Faults& f = faults();
  if (fd != f.read_fd || f.read_failed || f.read_left < 0) return real_read(fd, buffer, size);
  if (f.read_left == 0) {
    f.read_failed = true;
    errno = EIO;
    return -1;
  }
  if (static_cast<unsigned long long>(size) > static_cast<unsigned long long>(f.read_left))
    size = static_cast<size_t>(f.read_left);
  const ssize_t got = real_read(fd, buffer, size);
  if (got > 0) f.read_left -= got;
  return got;
}

// What a fortified build calls for read.
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) {
  return read(fd, buffer, size);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (!real_write) real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  if (fd == STDOUT_FILENO && faults().write_error != 0) {
    errno = faults().write_error;
    return -1;
  }
  return real_write(fd, data, size);
}
