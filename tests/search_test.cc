// The POSIX directory search and file access, over a directory tree made
// for each test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

std::vector<std::string> search_all(const char* pattern) {
  std::vector<std::string> names;
  const char* name = nullptr;
  FileSearch* search = find_first_file(pattern, &name);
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
    FILE* stream = open_for_reading(c.path, c.directory_length);
    if (c.error == 0) {
      ASSERT_NE(stream, nullptr) << c.path;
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
  FILE* stream = open_for_reading(fits.c_str(), 0);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);

  std::string too_long = "./" + fits;
  errno = 0;
  EXPECT_EQ(open_for_reading(too_long.c_str(), 0), nullptr);
  EXPECT_EQ(last_system_error(), static_cast<uint32_t>(ENAMETOOLONG));
}

TEST_F(SearchTree, OpensAFifoWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  FILE* stream = open_for_reading("pipe", 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fgetc(stream), EOF);
  EXPECT_EQ(seek_stream(stream, 0), 0);
  EXPECT_EQ(last_system_error(), static_cast<uint32_t>(ESPIPE));
  std::fclose(stream);
}

TEST_F(SearchTree, SeeksFromTheStart) {
  std::ofstream("digits") << "0123456789";
  FILE* stream = open_for_reading("digits", 0);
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
      {-1, 0, 0, EINVAL},      {INT32_MIN, 0, 0, EINVAL},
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
