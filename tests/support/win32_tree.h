// Trees and expectations for tests on Windows. Entries are made with the
// system's ANSI calls, so that their names are the bytes the tool's own
// ANSI search reports; the expected report of a system error comes from
// the system's message table.
#ifndef MBPEEK_TESTS_WIN32_TREE_H
#define MBPEEK_TESTS_WIN32_TREE_H

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

// "err=0x%08X\n" and the system's text for the code in the user's
// language, as a failure report of the tool ends.
inline std::string system_report(uint32_t code) {
  char line[32];
  std::snprintf(line, sizeof line, "err=0x%08X\n", static_cast<unsigned>(code));
  char text[1024];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, (GetUserDefaultLCID() & 0xFFFF) | 0x0400, text,
                                sizeof text, nullptr);
  return line + std::string(text, length);
}

// A new empty directory under the user's temporary directory; empty when
// none could be made.
inline std::string make_temp_directory(const char* stem) {
  char base[MAX_PATH];
  if (GetTempPathA(sizeof base, base) == 0) return "";
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = std::string(base) + stem + "-" + std::to_string(GetCurrentProcessId()) +
                       "-" + std::to_string(++serial);
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
  }
  return "";
}

// Makes a file, and the directories before it, under root; '/' separates
// the directories of a relative path. The bytes begin at the offset at,
// after a hole of zeros.
inline bool make_tree_file(const std::string& root, const std::string& relative,
                           const std::string& bytes, uint64_t at = 0) {
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1))
    CreateDirectoryA((root + "\\" + relative.substr(0, slash)).c_str(), nullptr);
  std::FILE* file = std::fopen((root + "\\" + relative).c_str(), "wb");
  if (!file) return false;
  bool ok = _fseeki64(file, static_cast<__int64>(at), SEEK_SET) == 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

inline bool make_tree_directory(const std::string& root, const std::string& relative) {
  return CreateDirectoryA((root + "\\" + relative).c_str(), nullptr) != 0;
}

#endif
