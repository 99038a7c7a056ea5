// The POSIX directory search and file access, over a directory tree made
// for each test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

class SearchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mbpeek-search-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
    for (const char* file : {"a.txt", "ab.txt", "b.txt", "A.TXT", ".hidden", "aaa", "sub/c.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(root_ + "/" + file).parent_path());
      std::ofstream(root_ + "/" + file) << "x";
    }
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd_), 0);
    std::filesystem::remove_all(root_);
  }

  std::string root_;
  char saved_cwd_[PATH_MAX];
};

// Every descriptor the code under test opened is closed again exactly
// when the lowest free one stays the same.
int lowest_free_descriptor() {
  int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

// The names a search yields; a search that yields none must say that its
// directory could be read, or had nothing to read.
std::vector<std::string> search_all(const char* pattern) {
  std::vector<std::string> names;
  const char* name = nullptr;
  uint32_t error = 1;
  FileSearch* search = find_first_file(pattern, &name, &error);
  EXPECT_EQ(error, 0u) << pattern;
  if (!search) return names;
  do names.push_back(name); while (find_next_file(search, &name));
  find_close(search);
  return names;
}

struct SearchCase {
  const char* pattern;
  std::vector<std::string> names;
};

using Names = std::vector<std::string>;

TEST_F(SearchTree, MatchesNamesAndSortsThemBytewise) {
  const SearchCase cases[] = {
      {"*.txt", {"a.txt", "ab.txt", "b.txt"}},
      {"*", {".", "..", ".hidden", "A.TXT", "a.txt", "aaa", "ab.txt", "b.txt", "sub"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"a*", {"a.txt", "aaa", "ab.txt"}},
      {"*b*", {"ab.txt", "b.txt", "sub"}},
      {"A.TXT", {"A.TXT"}},
      {"a.TXT", {}},
      {"missing", {}},
      {"", {}},
      {".*", {".", "..", ".hidden"}},
      {"*.*", {".", "..", ".hidden", "A.TXT", "a.txt", "ab.txt", "b.txt"}},
      {"a.txt*", {"a.txt"}},
      {"?", {"."}},
      {"??", {".."}},
      {"*aa", {"aaa"}},
      {"a*a", {"aaa"}},
      {"??a", {"aaa"}},
      {"*a*b*", {"ab.txt"}},
      {"a?", {}},
      {"*?*?*?*?*?*?*", {".hidden", "ab.txt"}},
      {"sub", {"sub"}},
  };
  int free_before = lowest_free_descriptor();
  for (const SearchCase& c : cases) EXPECT_EQ(search_all(c.pattern), c.names) << c.pattern;
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

TEST_F(SearchTree, ReadsTheDirectoryPartLiterally) {
  const SearchCase cases[] = {
      {"sub/*", {".", "..", "c.txt"}},
      {"sub\\*", {".", "..", "c.txt"}},
      {"sub\\c.txt", {"c.txt"}},
      {"sub//c.*", {"c.txt"}},
      {"./sub/../a.txt", {"a.txt"}},
      {"sub/", {}},
      {"nodir/*", {}},
      {"a.txt/*", {}},
      {"s*/c.txt", {}},
  };
  for (const SearchCase& c : cases) EXPECT_EQ(search_all(c.pattern), c.names) << c.pattern;
}

// A directory that is there but cannot be read gives the system's code; as
// root, that is one that is no directory but a loop of links. A directory
// that is not there, or a file in its place, holds no match.
TEST_F(SearchTree, ADirectoryThatCannotBeReadIsNoEmptyOne) {
  ASSERT_EQ(symlink("loop", "loop"), 0);
  const char* name = nullptr;
  uint32_t error = 0;
  EXPECT_EQ(find_first_file("loop/*", &name, &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ELOOP));
  for (const char* nothing : {"nodir/*", "a.txt/*", "missing/sub/*"}) {
    error = 1;
    EXPECT_EQ(find_first_file(nothing, &name, &error), nullptr) << nothing;
    EXPECT_EQ(error, 0u) << nothing;
  }
}

TEST_F(SearchTree, AbsoluteDirectoryWithBackslashes) {
  std::string pattern = root_ + "/sub\\*.txt";
  for (char& byte : pattern)
    if (byte == '/') byte = '\\';
  EXPECT_EQ(search_all(pattern.c_str()), Names{"c.txt"});
}

struct OpenCase {
  const char* path;
  size_t directory_length;  // the bytes of the path that came from a pattern
  int error;                // 0 when the open succeeds
};

// A backslash separates directories only in the directory part: after it
// comes a name as the search found it, whose backslash is its own.
TEST_F(SearchTree, OpensFilesAndRefusesDirectories) {
  std::ofstream("x\\y.txt") << "x";
  const OpenCase cases[] = {
      {"a.txt", 0, 0},          {"sub\\c.txt", 4, 0},      {"sub/c.txt", 4, 0},
      {"sub/\\c.txt", 5, 0},    {"x\\y.txt", 0, 0},        {"sub\\c.txt", 0, ENOENT},
      {"x\\y.txt", 2, ENOENT},  {".", 0, EISDIR},          {"..", 0, EISDIR},
      {"sub", 0, EISDIR},       {"sub\\", 4, EISDIR},      {"missing", 0, ENOENT},
      {"a.txt/x", 6, ENOTDIR},
  };
  int free_before = lowest_free_descriptor();
  for (const OpenCase& c : cases) {
    errno = 0;
    InputKind kind = INPUT_STREAM;
    FILE* stream = open_for_reading(c.path, c.directory_length, false, &kind);
    if (c.error == 0) {
      ASSERT_NE(stream, nullptr) << c.path;
      EXPECT_EQ(kind, INPUT_FILE) << c.path;
      EXPECT_EQ(std::fgetc(stream), 'x') << c.path;
      std::fclose(stream);
    } else {
      EXPECT_EQ(stream, nullptr) << c.path;
      EXPECT_EQ(last_system_error(), static_cast<uint32_t>(c.error)) << c.path;
    }
  }
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

TEST_F(SearchTree, RefusesAPathThatDoesNotFit) {
  // The longest path that fits opens; one byte more is refused whole.
  std::string fits(size_t{PATH_MAX} - 1 - std::string("a.txt").size(), '/');
  fits = "." + fits.substr(1) + "a.txt";
  ASSERT_EQ(fits.size(), size_t{PATH_MAX} - 1);
  InputKind kind;
  FILE* stream = open_for_reading(fits.c_str(), 0, true, &kind);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  EXPECT_EQ(name_kind(fits.c_str(), 0), NAME_FILE);

  std::string too_long = "./" + fits;
  errno = 0;
  EXPECT_EQ(open_for_reading(too_long.c_str(), 0, true, &kind), nullptr);
  EXPECT_EQ(last_system_error(), static_cast<uint32_t>(ENAMETOOLONG));
  EXPECT_EQ(name_kind(too_long.c_str(), 0), NAME_MISSING);
}

struct NameCase {
  const char* path;
  size_t directory_length;
  NameKind kind;
};

// What the walk asks before it opens a name as it is: whether the name is
// certainly not there (a note of no match), a file (opened also when the
// name looks like a pattern), or a directory.
TEST_F(SearchTree, TellsWhatANameIs) {
  ASSERT_EQ(symlink("nowhere", "gone"), 0);
  ASSERT_EQ(symlink("sub", "to-sub"), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  std::ofstream("q?.txt") << "x";
  const std::string long_name(300, 'n');
  const NameCase cases[] = {
      {"a.txt", 0, NAME_FILE},        {"q?.txt", 0, NAME_FILE},
      {"q*.txt", 0, NAME_MISSING},    {"sub", 0, NAME_DIRECTORY},
      {"sub/", 4, NAME_DIRECTORY},    {"to-sub", 0, NAME_DIRECTORY},
      {"sub\\c.txt", 4, NAME_FILE},   {"sub\\c.txt", 0, NAME_MISSING},
      {"gone", 0, NAME_FILE},         {"missing", 0, NAME_MISSING},
      {"a.txt/x", 6, NAME_MISSING},   {"nodir/x", 6, NAME_MISSING},
      {long_name.c_str(), 0, NAME_MISSING},
      {"loop/x", 5, NAME_UNKNOWN},    {"/dev/null", 5, NAME_FILE},
  };
  for (const NameCase& c : cases) EXPECT_EQ(name_kind(c.path, c.directory_length), c.kind) << c.path;
}

// What a search found opens at once, a FIFO without a writer too; it and
// a device are streams, which the walk does not position.
TEST_F(SearchTree, OpensAFifoWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  for (const char* path : {"pipe", "/dev/null"}) {
    InputKind kind = INPUT_FILE;
    FILE* stream = open_for_reading(path, 0, false, &kind);
    ASSERT_NE(stream, nullptr) << path;
    EXPECT_EQ(kind, INPUT_STREAM) << path;
    EXPECT_EQ(std::fgetc(stream), EOF) << path;
    std::fclose(stream);
  }
  EXPECT_EQ(stream_seek_error(), static_cast<uint32_t>(ESPIPE));
}

// A FIFO, a socket or a device that the search found is told from the
// rest without being opened, a link to one as well: by the directory's
// record, or by what the link leads to.
TEST_F(SearchTree, TellsTheStreamsItFoundWithoutOpeningThem) {
  ASSERT_EQ(mkfifo("s-pipe", 0600), 0);
  ASSERT_EQ(mknod("s-socket", S_IFSOCK | 0600, 0), 0);
  ASSERT_EQ(symlink("/dev/null", "s-device-link"), 0);
  ASSERT_EQ(symlink("s-pipe", "s-pipe-link"), 0);
  ASSERT_EQ(symlink("a.txt", "s-file-link"), 0);
  ASSERT_EQ(symlink("sub", "s-sub-link"), 0);
  ASSERT_EQ(symlink("nowhere", "s-dangling"), 0);
  std::ofstream("s-file") << "x";
  ASSERT_EQ(mkdir("s-dir", 0700), 0);
  const std::vector<std::pair<std::string, int>> expected = {
      {"s-dangling", 0},    {"s-device-link", 1}, {"s-dir", 0},    {"s-file", 0},
      {"s-file-link", 0},   {"s-pipe", 1},        {"s-pipe-link", 1}, {"s-socket", 1},
      {"s-sub-link", 0},
  };
  const char* name = nullptr;
  uint32_t error = 1;
  FileSearch* search = find_first_file("sub/../s-*", &name, &error);
  ASSERT_NE(search, nullptr);
  std::vector<std::pair<std::string, int>> found;
  do {
    const std::string path = std::string("sub/../") + name;
    found.emplace_back(name, found_stream(search, path.c_str(), 7));
  } while (find_next_file(search, &name));
  find_close(search);
  EXPECT_EQ(found, expected);
}

// A FIFO named as it is is read as any reader reads it: the open waits
// until a writer comes, and then gives what it writes.
TEST_F(SearchTree, AFifoNamedAsItIsWaitsForItsWriter) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int fd = open("pipe", O_WRONLY);
    if (fd < 0) return;
    (void)!write(fd, "w", 1);
    close(fd);
  });
  InputKind kind = INPUT_FILE;
  FILE* stream = open_for_reading("pipe", 0, true, &kind);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(kind, INPUT_STREAM);
  char byte = 0;
  EXPECT_EQ(read_stream(stream, &byte, 1), 1);
  EXPECT_EQ(byte, 'w');
  writer.join();
  EXPECT_EQ(read_stream(stream, &byte, 1), 0);
  std::fclose(stream);
}

// A read that fails answers -1 with the system's code, unlike the end.
TEST_F(SearchTree, AFailedReadIsNoEnd) {
  const int fd = open(".", O_RDONLY);
  ASSERT_GE(fd, 0);
  FILE* directory = fdopen(fd, "rb");
  ASSERT_NE(directory, nullptr);
  char byte = 0;
  errno = 0;
  EXPECT_EQ(read_stream(directory, &byte, 1), -1);
  EXPECT_EQ(last_system_error(), static_cast<uint32_t>(EISDIR));
  std::fclose(directory);
}

TEST_F(SearchTree, SeeksFromTheStart) {
  std::ofstream("digits") << "0123456789";
  InputKind kind;
  FILE* stream = open_for_reading("digits", 0, false, &kind);
  ASSERT_NE(stream, nullptr);
  std::fgetc(stream);
  std::fgetc(stream);
  struct SeekCase {
    int64_t offset;
    int result;
    int next;  // the byte read after the seek
    int error;
  };
  const SeekCase cases[] = {
      {7, 1, '7', 0},          {0, 1, '0', 0},           {10, 1, EOF, 0},
      {100, 1, EOF, 0},        {0x80000000, 1, EOF, 0},  {0xFFFFFFFF, 1, EOF, 0},
      {int64_t{1} << 33, 1, EOF, 0},                     {-1, 0, 0, EINVAL},
      {INT32_MIN, 0, 0, EINVAL},                         {INT64_MIN, 0, 0, EINVAL},
  };
  for (const SeekCase& c : cases) {
    errno = 0;
    EXPECT_EQ(seek_stream(stream, c.offset), c.result) << c.offset;
    if (c.result) {
      EXPECT_EQ(std::fgetc(stream), c.next) << c.offset;
    } else {
      EXPECT_EQ(last_system_error(), static_cast<uint32_t>(c.error)) << c.offset;
    }
  }
  std::fclose(stream);
}

TEST(SystemErrorText, SystemTextWithALineBreakCutToFit) {
  struct TextCase {
    uint32_t code;
    size_t size;
    const char* text;
  };
  const TextCase cases[] = {
      {EISDIR, 64, "Is a directory\n"},
      {EINVAL, 64, "Invalid argument\n"},
      {ENAMETOOLONG, 64, "File name too long\n"},
      {ENOENT, 64, "No such file or directory\n"},
      {EISDIR, 15, "Is a directory"},
      {EISDIR, 4, "Is "},
      {EISDIR, 1, ""},
  };
  for (const TextCase& c : cases) {
    char text[80];
    std::memset(text, '#', sizeof text);
    system_error_text(c.code, text, c.size);
    EXPECT_STREQ(text, c.text) << c.code << " in " << c.size;
    EXPECT_EQ(text[c.size], '#') << "written past the size";
  }
}

}  // namespace
