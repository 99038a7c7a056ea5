// The Windows platform layer on the system's own calls, and the tool run
// by its exit code and its output handle, as on a Japanese system.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert/codepage.h"
#include "convert/cp932.h"
#include "convert/cp932_pair_table.h"
#include "platform/platform.h"
#include "support/run_tool.h"
#include "support/win32_tree.h"

namespace {

// The lead bytes of code page 932 decide the directory prefix scan, so the
// suite must run with it as the process's code page (cmake/wine-run).
TEST(Win32CodePage, LeadBytesOfCodePage932) {
  ASSERT_EQ(GetACP(), 932u);
  struct Range {
    int first, last, lead;
  };
  const Range ranges[] = {
      {0x00, 0x7F, 0}, {0x80, 0x80, 0}, {0x81, 0x9F, 1},
      {0xA0, 0xDF, 0}, {0xE0, 0xFC, 1}, {0xFD, 0xFF, 0},
  };
  for (const Range& r : ranges)
    for (int b = r.first; b <= r.last; ++b)
      EXPECT_EQ(is_path_lead_byte(static_cast<unsigned char>(b)), r.lead) << std::hex << b;
}

// Which standard output is a character device, which takes the output in
// smaller writes: the NUL device, not a file or a pipe.
TEST(Win32StandardOutput, OnlyTheNullDeviceIsADevice) {
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string file_name = (std::filesystem::temp_directory_path() / "mbpeek-kind.txt").string();
  const HANDLE file = CreateFileA(file_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  const HANDLE null_device =
      CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const struct {
    const char* what;
    HANDLE handle;
    bool device;
  } cases[] = {{"a file", file, false}, {"a pipe", write_end, false}, {"NUL", null_device, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetStdHandle(STD_OUTPUT_HANDLE, c.handle);
    const bool device = standard_output_is_device();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    EXPECT_EQ(device, c.device);
  }
  CloseHandle(read_end);
  CloseHandle(write_end);
  CloseHandle(null_device);
  CloseHandle(file);
}

// The C locale carries the units of one byte as themselves and nothing
// else; the Japanese one must agree with the built-in table of the POSIX
// build on every unit.
TEST(Win32Locale, CLocaleThenJapaneseAgainstTheBuiltInTable) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(max_char_bytes(), 1);
  struct CCase {
    uint16_t unit;
    int length;
    unsigned char byte;
  };
  const CCase c_cases[] = {{0x0000, 1, 0x00}, {0x0041, 1, 0x41}, {0x00A5, 1, 0xA5},
                           {0x00FF, 1, 0xFF}, {0x0100, -1, 0},   {0x3042, -1, 0}};
  for (const CCase& c : c_cases) {
    unsigned char out[2] = {0xEE, 0xEE};
    EXPECT_EQ(unit_to_mbcs(out, c.unit), c.length) << std::hex << c.unit;
    if (c.length == 1) {
      EXPECT_EQ(out[0], c.byte) << std::hex << c.unit;
    }
  }

  switch_to_japanese_locale();
  ASSERT_EQ(max_char_bytes(), 2);
  int differences = 0;
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    unsigned char runtime[2] = {}, table[2] = {};
    int runtime_length = unit_to_mbcs(runtime, static_cast<uint16_t>(u));
    int table_length = cp932_encode(static_cast<uint16_t>(u), table);
    bool same = runtime_length == table_length &&
                (runtime_length < 1 || std::memcmp(runtime, table, runtime_length) == 0);
    if (!same && ++differences <= 10)
      ADD_FAILURE() << "U+" << std::hex << u << ": runtime " << runtime_length << ", table "
                    << table_length;
  }
  EXPECT_EQ(differences, 0);
}

// The pairs of the POSIX build's character row for UTF-8 terminals, as
// the system decodes them.
TEST(Win32Locale, PairsAsTheSystemDecodesThem) {
  int differences = 0;
  for (unsigned row = 0; row < 60; ++row) {
    const unsigned lead = row < 31 ? 0x81 + row : 0xE0 + row - 31;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      WCHAR units[2] = {};
      const int count = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pair, 2, units, 2);
      const unsigned system = count == 1 ? units[0] : 0;
      const unsigned table = cp932_pairs::kUnits[row][trail - 0x40];
      if (system != table && ++differences <= 10)
        ADD_FAILURE() << std::hex << lead << trail << ": system U+" << system << ", table U+"
                      << table;
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(Win32SystemErrorText, TextOfTheMessageTableCutToFit) {
  const std::string full = system_report(2).substr(std::strlen("err=0x00000002\n"));
  ASSERT_GE(full.size(), 3u);
  EXPECT_EQ(full.substr(full.size() - 2), "\r\n") << "the system's own line break";
  struct TextCase {
    uint32_t code;
    size_t size;
    std::string text;
  };
  const TextCase cases[] = {
      {2, 1024, full},
      {2, 4, full.substr(0, 3)},
      {2, 1, ""},
      {0x12345678, 64, ""},  // no such message
  };
  for (const TextCase& c : cases) {
    char text[1100];
    std::memset(text, '#', sizeof text);
    system_error_text(c.code, text, c.size);
    EXPECT_EQ(std::string(text), c.text) << c.code << " in " << c.size;
    EXPECT_EQ(text[c.size], '#') << "written past the size";
  }
}

class Win32Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_directory("mbpeek-win32");
    ASSERT_NE(root_, "");
    ASSERT_TRUE(make_tree_file(root_, "a.txt", "0123456789"));
    ASSERT_TRUE(make_tree_file(root_, "b.txt", "B"));
    ASSERT_TRUE(make_tree_file(root_, "sub/c.txt", "C"));
    ASSERT_NE(GetCurrentDirectoryA(sizeof saved_, saved_), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(root_.c_str()));
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved_);
    std::filesystem::remove_all(root_);
  }

  std::string root_;
  char saved_[MAX_PATH];
};

using Names = std::set<std::string>;

// The order is the system's; what counts is every match once.
Names search_all(const char* pattern) {
  Names names;
  const char* name = nullptr;
  uint32_t error = 1;
  FileSearch* search = find_first_file(pattern, &name, &error);
  EXPECT_EQ(error, 0u) << pattern;
  if (!search) return names;
  do EXPECT_TRUE(names.insert(name).second) << name << " twice";
  while (find_next_file(search, &name));
  find_close(search);
  return names;
}

TEST_F(Win32Tree, SearchYieldsBareNames) {
  struct SearchCase {
    const char* pattern;
    Names names;
  };
  const SearchCase cases[] = {
      {"*.txt", {"a.txt", "b.txt"}},   {"*", {".", "..", "a.txt", "b.txt", "sub"}},
      {"sub\\*", {".", "..", "c.txt"}}, {"sub/c.*", {"c.txt"}},
      {"A.TXT", {"a.txt"}},            {"missing", {}},
      {"", {}},                        {"nodir\\*", {}},
  };
  for (const SearchCase& c : cases) EXPECT_EQ(search_all(c.pattern), c.names) << c.pattern;
}

TEST_F(Win32Tree, OpensFilesAndReportsTheSystemsCodes) {
  struct OpenCase {
    std::string path;
    uint32_t error;  // 0 when the open succeeds
  };
  const OpenCase cases[] = {
      {"a.txt", 0},
      {"sub\\c.txt", 0},
      {"sub/\\c.txt", 0},
      {".", ERROR_ACCESS_DENIED},
      {"sub", ERROR_ACCESS_DENIED},
      {"missing", ERROR_FILE_NOT_FOUND},
      {"nodir\\a.txt", ERROR_PATH_NOT_FOUND},
  };
  for (const OpenCase& c : cases) {
    SetLastError(0);
    InputKind kind = INPUT_STREAM;
    FILE* stream = open_for_reading(c.path.c_str(), 0, true, &kind);
    if (c.error == 0) {
      ASSERT_NE(stream, nullptr) << c.path;
      EXPECT_EQ(kind, INPUT_FILE) << c.path;
      EXPECT_NE(std::fgetc(stream), EOF) << c.path;
      std::fclose(stream);
    } else {
      EXPECT_EQ(stream, nullptr) << c.path;
      EXPECT_EQ(last_system_error(), c.error) << c.path;
    }
  }
}

TEST_F(Win32Tree, RefusesAPathOfMaxPathBytes) {
  // 127 times "./", then the name: 259 bytes open; one more '/' makes
  // 260, which is refused whole.
  std::string dots;
  for (int i = 0; i < 127; ++i) dots += "./";
  const std::string fits = dots + "a.txt", too_long = dots + "/a.txt";
  ASSERT_EQ(fits.size(), 259u);
  InputKind kind;
  FILE* stream = open_for_reading(fits.c_str(), 0, true, &kind);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);

  SetLastError(0);
  EXPECT_EQ(open_for_reading(too_long.c_str(), 0, true, &kind), nullptr);
  EXPECT_EQ(last_system_error(), static_cast<uint32_t>(ERROR_FILENAME_EXCED_RANGE));
}

// As the dump does after detection: the stream's buffer holds the whole
// file and its descriptor stands at the end, and the seek puts the
// descriptor, which read_stream reads, at the offset.
TEST_F(Win32Tree, SeeksFromTheStart) {
  InputKind kind;
  FILE* stream = open_for_reading("a.txt", 0, true, &kind);
  ASSERT_NE(stream, nullptr);
  std::fgetc(stream);
  struct SeekCase {
    int64_t offset;
    int result;
    std::string rest;  // what read_stream gives after the seek
  };
  // From 2 GiB on, no long holds the offset.
  const SeekCase cases[] = {{7, 1, "789"},         {0, 1, "0123456789"},  {10, 1, ""},
                            {100, 1, ""},          {0x80000000, 1, ""},   {0xFFFFFFFF, 1, ""},
                            {2, 1, "23456789"}};
  for (const SeekCase& c : cases) {
    EXPECT_EQ(seek_stream(stream, c.offset), c.result) << c.offset;
    char buffer[64];
    const ptrdiff_t got = read_stream(stream, buffer, sizeof buffer);
    ASSERT_GE(got, 0) << c.offset;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), c.rest) << c.offset;
  }
  for (int64_t offset : {int64_t{-1}, int64_t{INT32_MIN}, INT64_MIN}) {
    SetLastError(0);
    EXPECT_EQ(seek_stream(stream, offset), 0) << offset;
    EXPECT_EQ(last_system_error(), static_cast<uint32_t>(ERROR_NEGATIVE_SEEK)) << offset;
  }
  std::fclose(stream);
}

// Positions are 64-bit: past 2 GiB, where a 32-bit long turns negative, and
// past 4 GiB, in a sparse file.
TEST_F(Win32Tree, SeeksPast4GiB) {
  HANDLE file = CreateFileA("big.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD device_control = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &device_control, nullptr);
  const std::pair<int64_t, char> marks[] = {{0x80000010, 'P'}, {0x100000010, 'Q'}};
  for (const auto& [offset, byte] : marks) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, &byte, 1, &written, nullptr));
  }
  CloseHandle(file);
  InputKind kind;
  FILE* stream = open_for_reading("big.bin", 0, true, &kind);
  ASSERT_NE(stream, nullptr);
  for (const auto& [offset, byte] : marks) {
    EXPECT_EQ(seek_stream(stream, offset), 1) << offset;
    char got = 0;
    EXPECT_EQ(read_stream(stream, &got, 1), 1) << offset;
    EXPECT_EQ(got, byte) << offset;
  }
  std::fclose(stream);
  DeleteFileA("big.bin");
}

TEST_F(Win32Tree, TellsWhatANameIs) {
  const std::pair<const char*, NameKind> cases[] = {
      {"a.txt", NAME_FILE},        {"A.TXT", NAME_FILE},          {"sub", NAME_DIRECTORY},
      {"sub\\", NAME_DIRECTORY},   {"sub/c.txt", NAME_FILE},      {"missing", NAME_MISSING},
      {"nodir\\a.txt", NAME_MISSING}, {"*.txt", NAME_MISSING},       {"a?.txt", NAME_MISSING},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(name_kind(path, 0), kind) << path;
}

std::string header(const std::string& path) { return "\n[" + path + "] (in SJIS)\n"; }
const std::string a_line =
    "\n         0123456789\n00000000 3333333333\n         0123456789\n";
const std::string c_line = "\n         C\n00000000 4\n         3\n";

// A drive alone is joined to the name without a backslash, so the path
// names the entry that the search found in the drive's current directory.
TEST_F(Win32Tree, PatternsWithADrive) {
  const std::string drive = root_.substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  struct DriveCase {
    std::string pattern;
    std::string output;
    std::string errors;
    int status;
  };
  const DriveCase cases[] = {
      {drive + "a.*", header(drive + "a.txt") + a_line, "", 0},
      {drive + "sub\\*.txt", header(drive + "sub\\c.txt") + c_line, "", 0},
      {drive + "sub/*.txt", header(drive + "sub/\\c.txt") + c_line, "", 0},
      {root_ + "\\a.txt", header(root_ + "\\a.txt") + a_line, "", 0},
      {drive + "missing", "", "mbpeek: no match for [" + drive + "missing]\n", 1},
  };
  for (const DriveCase& c : cases) {
    ToolRun run = run_tool({c.pattern}, "", root_);
    EXPECT_EQ(run.out, c.output) << c.pattern;
    EXPECT_EQ(run.err, c.errors) << c.pattern;
    EXPECT_EQ(run.status, c.status) << c.pattern;
  }
}

// Runs the tool with standard input from a file of the given bytes and
// standard output on the given handle; answers its whole exit code.
DWORD exit_code_of(const std::string& arguments, const std::string& input, HANDLE output,
                   const std::string& directory) {
  const std::string input_path = directory + "\\input.bin";
  EXPECT_TRUE(make_tree_file(directory, "input.bin", input));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = CreateFileA(input_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(in, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  std::string command_line = std::string("mbpeek ") + arguments;
  DWORD code = 0xDEADBEEF;
  if (CreateProcessA(MBPEEK_BINARY, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(in);
  return code;
}

// main's -1 is the whole exit code 0xFFFFFFFF, not only its low byte.
TEST_F(Win32Tree, ExitCodes) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(exit_code_of("-?", "", null_device, root_), 0xFFFFFFFFu);
  EXPECT_EQ(exit_code_of("-sjis", "AB", null_device, root_), 0u);
  EXPECT_EQ(exit_code_of("missing.txt", "", null_device, root_), 1u);
  CloseHandle(null_device);
}

// Standard input redirected from a file is read in binary mode, as a pipe
// is: CR LF stays, and 0x1A is a byte like any other.
TEST_F(Win32Tree, StandardInputFromAFileInBinaryMode) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::string output_path = root_ + "\\output.bin";
  HANDLE output = CreateFileA(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  EXPECT_EQ(exit_code_of("-sjis", "A\r\nB\x1A" "C\r\n", output, root_), 0u);
  CloseHandle(output);
  std::string printed;
  if (std::FILE* file = std::fopen(output_path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) printed += static_cast<char>(c);
    std::fclose(file);
  }
  EXPECT_EQ(printed, "\n         A..B.C..\n00000000 40041400\n         1DA2A3DA\n");
}

// Standard output whose reader has gone: the dump is lost, so the run
// must not end as a success, however much was written before.
TEST_F(Win32Tree, AFailedWriteEndsTheRunWithStatus1) {
  struct WriteCase {
    const char* arguments;
    std::string input;
  };
  const WriteCase cases[] = {
      {"", "AB"},
      {"-v", std::string(3000000, '\0')},
      {"-?", ""},
  };
  for (const WriteCase& c : cases) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    CloseHandle(read_end);
    EXPECT_EQ(exit_code_of(c.arguments, c.input, write_end, root_), 1u) << c.arguments;
    CloseHandle(write_end);
  }
}

}  // namespace
