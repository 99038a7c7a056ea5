// A temporary file open for reading and writing, removed when closed.
#ifndef MBPEEK_TESTS_TEMP_FILE_H
#define MBPEEK_TESTS_TEMP_FILE_H

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

// The runtime's tmpfile picks names that test processes running side by
// side can both pick, and then one of them fails: a name of this
// process's own, created exclusively, deleted by the system on close.
inline std::FILE* open_temporary_file() {
  char directory[MAX_PATH];
  if (GetTempPathA(sizeof directory, directory) == 0) return nullptr;
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = std::string(directory) + "mbpeek-tmp-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0) return _fdopen(fd, "w+b");
  }
  return nullptr;
}
#else
inline std::FILE* open_temporary_file() { return std::tmpfile(); }
#endif

#endif
