// The file walk end to end: patterns over a directory tree made for each
// case, with the exact bytes the tool prints on standard output and on
// standard error, and its exit status.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "support/win32_tree.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/failure_note.h"
#include "support/run_tool.h"
#include "support/usage_text.h"

namespace {

// A locked file is held open without sharing while the tool runs (Windows
// only); a symbolic link points at its bytes as a path (POSIX only).
enum EntryKind { FILE_ENTRY, DIRECTORY_ENTRY, FIFO_ENTRY, LOCKED_ENTRY, SYMLINK_ENTRY };

struct Entry {
  std::string path;
  std::string bytes;
  EntryKind kind = FILE_ENTRY;
  uint64_t at = 0;  // where a file's bytes begin, after a hole of zeros
};

// "<root>" in the arguments and the outputs stands for the tree's own
// absolute path.
struct WalkCase {
  const char* name;
  std::vector<Entry> entries;
  std::vector<std::string> args;
  std::string output;
  std::string errors;  // on standard error
  int status;
  std::string input = "";  // on standard input
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

std::string header(const std::string& path, const char* interpretation) {
  return "\n[" + path + "] (in " + interpretation + ")\n";
}

std::string line(const char* offset, const std::string& chars, const std::string& high,
                 const std::string& low) {
  return "\n         " + chars + "\n" + offset + " " + high + "\n         " + low + "\n";
}

std::string open_failure(const std::string& path, const std::string& code_and_text) {
  return "fopen([" + path + "]) failed\n" + code_and_text;
}

std::string no_match(const std::string& pattern) {
  return "mbpeek: no match for [" + pattern + "]\n";
}

// A failure that the report on standard output (a pipe here) names, told
// on standard error too: the system's text of the report, in one line.
std::string failure_note(const std::string& path, const std::string& report) {
  return failure_note_of("[" + path + "]", report);
}

std::string bad_option(const std::string& argument) {
  return "mbpeek: bad option [" + argument + "]\n";
}

// Windows joins a directory part that ends in '/' to the name with a
// backslash; POSIX does not.
#ifdef _WIN32
const std::string after_slash = "\\";
#else
const std::string after_slash = "";
#endif

#ifdef _WIN32
// The system's codes: ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE and
// ERROR_NEGATIVE_SEEK, with the texts of its message table.
const std::string is_a_directory = system_report(5);
const std::string name_too_long = system_report(206);
const std::string sharing_violation = system_report(32);
const std::string invalid_seek = "fseek() failed, " + system_report(131);
#else
const std::string is_a_directory = "err=0x00000015\nIs a directory\n";
const std::string name_too_long = "err=0x00000024\nFile name too long\n";
const std::string invalid_seek = "fseek() failed, err=0x00000016\nInvalid argument\n";
const std::string illegal_seek = "fseek() failed, err=0x0000001D\nIllegal seek\n";
const std::string no_such_file = "err=0x00000002\nNo such file or directory\n";
#endif

// The hiragana a in Shift_JIS, then CR LF.
const Entry sjis_a{"a.txt", hex_bytes("82 A0 0D 0A")};
const std::string sjis_a_line = line("00000000", "\x82\xA0..", "8A00", "20DA");
const Entry ascii_b{"b.txt", "AB"};
const std::string ascii_b_line = line("00000000", "AB", "44", "12");

const Entry utf8_teigi_to{"u.txt", hex_bytes("E5 AE 9A E7 BE A9 E3 81 A8 0A")};
// 342 hiragana a: the read of 1024 bytes ends on the first byte of the last.
const Entry utf8_long{"long.txt", [] {
                        std::string text;
                        for (int i = 0; i < 342; ++i) text += hex_bytes("E3 81 82");
                        return text;
                      }()};
const Entry utf16be_nihon{"be.txt", hex_bytes("FE FF 65 E5 67 2C 00 41")};
const Entry utf16le_nihon{"le.txt", hex_bytes("FF FE E5 65 2C 67 41 00")};
const std::string nihon_row = "..\x93\xFA\x96\x7B" "A ";

// A directory part of 300 bytes that still names the working directory.
std::string long_prefix() {
  std::string prefix;
  for (int i = 0; i < 150; ++i) prefix += "./";
  return prefix;
}

// A directory part that opens, and a name that makes the joined path one
// the system cannot take. The search itself takes no pattern of MAX_PATH
// bytes or more on Windows, so there the pattern has to fit.
#ifdef _WIN32
const std::string deep_directory = "sub" + std::string(153, '/');
#else
const std::string deep_directory = "sub" + std::string(4080, '/');
#endif
const std::string long_name = std::string(100, 'x') + ".txt";

// Ends inside a Shift_JIS character; the next file finishes it.
const Entry ends_with_lead{"p1.txt", hex_bytes("41 82")};
// Sixteen lead bytes and an 'A': paired from the first byte, the pairs
// close at the group end; shifted by one, the 16th byte is a lead cut
// by the group end, and the 'A' finishes it.
const Entry leads{"p2.txt", std::string(16, '\x82') + "A"};

const WalkCase walk_cases[] = {
    {"wildcard over two files", {sjis_a, ascii_b, {"c.dat", "C"}}, {"*.txt"},
     header("a.txt", "SJIS") + sjis_a_line + header("b.txt", "SJIS") + ascii_b_line, "", 0},
    {"backslash before the name", {{"sub/x.txt", "A"}}, {"sub\\*.txt"},
     header("sub\\x.txt", "SJIS") + line("00000000", "A", "4", "1"), "", 0},
    {"slash before the name", {{"sub/x.txt", "A"}}, {"sub/*.txt"},
     header("sub/" + after_slash + "x.txt", "SJIS") + line("00000000", "A", "4", "1"), "", 0},
    {"a missing name", {ascii_b}, {"missing.txt"}, "", no_match("missing.txt"), 1},
    {"a wildcard without a match", {ascii_b}, {"*.none"}, "", no_match("*.none"), 1},
    {"an empty pattern matches nothing", {ascii_b}, {""}, "", no_match(""), 1},
    {"a good and a missing pattern", {ascii_b}, {"missing.txt", "b.txt"},
     header("b.txt", "SJIS") + ascii_b_line, no_match("missing.txt"), 1},
    // The directories that a wildcard finds are reported, and the run
    // still succeeds; a directory named as it is makes it fail.
    {"a wildcard over directories",
     {{"d", "", DIRECTORY_ENTRY}, {"f", "A"}},
     {"*"},
     open_failure(".", is_a_directory) + open_failure("..", is_a_directory) +
         open_failure("d", is_a_directory) + header("f", "SJIS") +
         line("00000000", "A", "4", "1"),
     "", 0},
    {"a wildcard under a directory", {{"sub/x.txt", "A"}}, {"sub/*"},
     open_failure("sub/" + after_slash + ".", is_a_directory) +
         open_failure("sub/" + after_slash + "..", is_a_directory) +
         header("sub/" + after_slash + "x.txt", "SJIS") + line("00000000", "A", "4", "1"),
     "", 0},
    {"a directory named without wildcards", {{"d", "", DIRECTORY_ENTRY}, ascii_b},
     {"d", "b.txt"},
     open_failure("d", is_a_directory) + header("b.txt", "SJIS") + ascii_b_line,
     failure_note("d", is_a_directory), 1},
    {"the help text", {ascii_b}, {"b.txt", "-?"}, usage, "", 255},
    {"a file that two patterns match", {ascii_b}, {"b.txt", "b.*"},
     header("b.txt", "SJIS") + ascii_b_line + header("b.txt", "SJIS") + ascii_b_line, "", 0},
    {"patterns in command-line order", {sjis_a, ascii_b}, {"b.txt", "a.txt"},
     header("b.txt", "SJIS") + ascii_b_line + header("a.txt", "SJIS") + sjis_a_line, "", 0},
    {"an interpretation option turns detection off",
     {{"j.txt", hex_bytes("1B 24 42 41")}, ascii_b},
     {"-euc", "*.txt"},
     header("b.txt", "EUC") + ascii_b_line + header("j.txt", "EUC") +
         line("00000000", ".$BA", "1244", "B421"),
     "", 0},
    {"UCS-2 byte order mark", {{"u.txt", hex_bytes("FF FE 41 00")}}, {"u.txt"},
     header("u.txt", "UCS2") + line("00000000", "..A ", "FF40", "FE10"), "", 0},
    {"UTF-8 byte order mark", {{"t.txt", hex_bytes("EF BB BF 41")}}, {"t.txt"},
     header("t.txt", "UTF8") + line("00000000", ".  A", "EBB4", "FBF1"), "", 0},
    // Three characters of UTF-8 without a mark: the kanji of "teigi" and
    // the hiragana to, each followed by a blank in its third column, and
    // the line feed.
    {"UTF-8 text without a mark", {utf8_teigi_to}, {"u.txt"},
     header("u.txt", "UTF8") + line("00000000", "\x92\xE8 \x8B\x60 \x82\xC6 .", "EA9EBAE8A0",
                                    "5EA7E9318A"),
     "", 0},
    {"UTF-8 text cut by the read of 1024 bytes", {utf8_long}, {"-n=0", "long.txt"},
     header("long.txt", "UTF8"), "", 0},
    // The kanji of "nihon" and an A: high byte first after FE FF, low byte
    // first after FF FE, the same character row either way.
    {"UTF-16 big-endian", {utf16be_nihon}, {"be.txt"},
     header("be.txt", "UCS2") + line("00000000", nihon_row, "FF6E6204", "EF557C01"), "", 0},
    {"UTF-16 little-endian", {utf16le_nihon}, {"le.txt"},
     header("le.txt", "UCS2") + line("00000000", nihon_row, "FFE62640", "FE55C710"), "", 0},
    {"the byte order is every file's own", {utf16be_nihon, utf16le_nihon}, {"be.txt", "le.txt", "be.txt"},
     header("be.txt", "UCS2") + line("00000000", nihon_row, "FF6E6204", "EF557C01") +
         header("le.txt", "UCS2") + line("00000000", nihon_row, "FFE62640", "FE55C710") +
         header("be.txt", "UCS2") + line("00000000", nihon_row, "FF6E6204", "EF557C01"), "", 0},
    // The option follows the mark as detection does: 30 42 is the hiragana
    // a, and a file without the mark stays low byte first.
    {"-ucs2 reads a file that begins FE FF high byte first",
     {{"be.txt", hex_bytes("FE FF 30 42 00 41")}, {"le.txt", hex_bytes("42 30 41 00")}},
     {"-ucs2", "be.txt", "le.txt"},
     header("be.txt", "UCS2") + line("00000000", "..\x82\xA0" "A ", "FF3404", "EF0201") +
         header("le.txt", "UCS2") + line("00000000", "\x82\xA0" "A ", "4340", "2010"), "", 0},
    {"JIS escape", {{"j.txt", hex_bytes("1B 28 42 41")}}, {"j.txt"},
     header("j.txt", "JIS") + line("00000000", ".(BA", "1244", "B821"), "", 0},
    {"EUC hiragana", {{"e.txt", hex_bytes("A4 A2 A4 A4")}}, {"e.txt"},
     header("e.txt", "EUC") + line("00000000", "\x82\xA0\x82\xA2", "AAAA", "4244"), "", 0},
    {"an empty file", {{"empty.txt", ""}}, {"empty.txt"}, header("empty.txt", "SJIS"), "", 0},
    // The kanji of "namae" in EUC and a line feed give no evidence at all;
    // bytes above 0x7F without any are taken as EUC, shown as Shift_JIS
    // 96 BC 91 4F.
    {"EUC kanji without kana", {{"e.txt", hex_bytes("CC BE C1 B0 0A")}}, {"e.txt"},
     header("e.txt", "EUC") + line("00000000", "\x96\xBC\x91\x4F.", "CBCB0", "CE10A"), "", 0},
    {"a negative start offset", {sjis_a, ascii_b}, {"-j=-1", "*.txt"},
     header("a.txt", "SJIS") + invalid_seek + header("b.txt", "SJIS") + invalid_seek,
     failure_note("a.txt", invalid_seek) + failure_note("b.txt", invalid_seek), 1},
#ifdef _WIN32
    // A pattern too long for the search matches nothing.
    {"a long directory part is not cut", {sjis_a}, {long_prefix() + "a.txt"}, "",
     no_match(long_prefix() + "a.txt"), 1},
    {"a file held locked", {{"locked.txt", "A", LOCKED_ENTRY}, ascii_b}, {"*.txt"},
     header("b.txt", "SJIS") + ascii_b_line + open_failure("locked.txt", sharing_violation),
     failure_note("locked.txt", sharing_violation), 1},
#else
    // "[pq]*" names a file that begins with the four bytes [pq]: none.
    {"a FIFO does not stall the walk",
     {{"pipe", "", FIFO_ENTRY}, {"q", "A"}},
     {"[pq]*", "p*", "q"},
     header("pipe", "SJIS") + illegal_seek + header("q", "SJIS") +
         line("00000000", "A", "4", "1"),
     no_match("[pq]*") + failure_note("pipe", illegal_seek), 1},
    {"a long directory part is not cut", {sjis_a}, {long_prefix() + "a.txt"},
     header(long_prefix() + "a.txt", "SJIS") + sjis_a_line, "", 0},
    {"a wildcard match that cannot be opened", {sjis_a, {"gone.txt", "nowhere", SYMLINK_ENTRY}},
     {"*.txt"}, header("a.txt", "SJIS") + sjis_a_line + open_failure("gone.txt", no_such_file),
     failure_note("gone.txt", no_such_file), 1},
    {"a link to a directory is a directory",
     {{"d", "", DIRECTORY_ENTRY}, {"link", "d", SYMLINK_ENTRY}},
     {"l*", "link"},
     open_failure("link", is_a_directory) + open_failure("link", is_a_directory),
     failure_note("link", is_a_directory), 1},
    // Not an option but a name, without a wildcard: the root directory.
    {"a lone slash is a pattern", {ascii_b}, {"/"}, open_failure("/", is_a_directory),
     failure_note("/", is_a_directory), 1},
    // A name that holds '*' or '?' and names a file exactly is that file;
    // otherwise it is a pattern.
    {"a name with a wildcard that names a file", {{"q?.txt", "A"}, {"qa.txt", "B"}}, {"q?.txt"},
     header("q?.txt", "SJIS") + line("00000000", "A", "4", "1"), "", 0},
    {"a pattern that names no file", {{"q?.txt", "A"}, {"qa.txt", "B"}}, {"q*.txt", "*.none?"},
     header("q?.txt", "SJIS") + line("00000000", "A", "4", "1") + header("qa.txt", "SJIS") +
         line("00000000", "B", "4", "2"),
     no_match("*.none?"), 1},
    {"absolute paths",
     {sjis_a, ascii_b, {"sub/x.txt", "A"}},
     {"<root>/a.txt", "<root>/sub/*.txt", "<root>/*.none"},
     header("<root>/a.txt", "SJIS") + sjis_a_line + header("<root>/sub/x.txt", "SJIS") +
         line("00000000", "A", "4", "1"),
     no_match("<root>/*.none"), 1},
    {"an absolute path with backslashes", {{"sub/x.txt", "A"}}, {"<root>\\sub\\*.txt"},
     header("<root>\\sub\\x.txt", "SJIS") + line("00000000", "A", "4", "1"), "", 0},
    // The search gives the name with its backslash, and it is opened as it
    // is; in a pattern the backslash separates directories.
    {"a backslash in a name found", {{"x\\y.txt", "A"}}, {"x*.txt", "x\\y.txt"},
     header("x\\y.txt", "SJIS") + line("00000000", "A", "4", "1"), no_match("x\\y.txt"), 1},
#endif
    {"a joined path too long for the system",
     {{"sub/" + long_name, "A"}, ascii_b},
     {deep_directory + "*.txt", "b.txt"},
     open_failure(deep_directory + after_slash + long_name, name_too_long) +
         header("b.txt", "SJIS") + ascii_b_line,
     failure_note(deep_directory + after_slash + long_name, name_too_long), 1},
#ifdef _WIN32
    // Under code page 932, 95 5C is one character: no separator, so the
    // name found in the working directory is opened as it is.
    {"a trail byte 5C is no separator",
     {{"\x95\\a.txt", "A"}},
     {"\x95\\*.txt"},
     header("\x95\\a.txt", "SJIS") + line("00000000", "A", "4", "1"), "", 0},
#else
    {"every byte of the pattern stands alone",
     {{"\x95/a.txt", "A"}},
     {"\x95\\*.txt"},
     header("\x95\\a.txt", "SJIS") + line("00000000", "A", "4", "1"), "", 0},
#endif
    {"sixteen lead bytes by themselves", {leads}, {"p2.txt"},
     header("p2.txt", "SJIS") +
         line("00000000", std::string(16, '\x82') + " A", std::string(16, '8') + " 4",
              std::string(16, '2') + " 1"),
     "", 0},
    // The end of a file cuts the pair it opens, and the next file's start
    // cuts it too: its lead and its trail show the mark in each, and the
    // pairs after the trail follow.
    {"a character cut at the end of a file ends in the next",
     {ends_with_lead, leads},
     {"p*.txt"},
     header("p1.txt", "SJIS") + line("00000000", "A.", "48", "12") +
         header("p2.txt", "SJIS") +
         line("00000000", "." + std::string(14, '\x82') + ". .", std::string(16, '8') + " 4",
              std::string(16, '2') + " 1"),
     "", 0},
};

// The EUC hiragana a and i on standard input, detected as a file is.
const std::string euc_a_i = hex_bytes("A4 A2 A4 A4");
const std::string euc_a_i_line = line("00000000", "\x82\xA0\x82\xA2", "AAAA", "4244");

// Beside the options of the help text, the command line as POSIX tools
// have it, on both platforms: the long options, "--", "-" for standard
// input, a rejected option named, and offsets beyond 31 bits.
const WalkCase command_line_cases[] = {
    {"--help prints the help text and succeeds", {ascii_b}, {"--help", "b.txt"}, usage, "", 0},
    {"--version prints the version and succeeds", {ascii_b}, {"b.txt", "--version"},
     "mbpeek " MBPEEK_PROJECT_VERSION "\n", "", 0},
    {"a rejected option is named before the help text", {ascii_b}, {"-g=100", "b.txt"}, usage,
     bad_option("-g=100"), 255},
    {"a rejected option after a file is named too", {ascii_b}, {"b.txt", "--sjis"}, usage,
     bad_option("--sjis"), 255},
    // A file whose name begins with '-' is reached after "--", which the
    // options before it still precede.
    {"-- ends the options", {{"-v", "A"}, {"-euc", "B"}}, {"-ascii", "--", "-v", "-euc"},
     header("-v", "ASCII") + line("00000000", "A", "4", "1") + header("-euc", "ASCII") +
         line("00000000", "B", "4", "2"),
     "", 0},
    {"an option after -- is a pattern", {ascii_b}, {"--", "--help", "b.txt"},
     header("b.txt", "SJIS") + ascii_b_line, no_match("--help"), 1},
    {"- alone is standard input without a header", {ascii_b}, {"-"}, euc_a_i_line, "", 0,
     euc_a_i},
    {"- after -- alone is standard input too", {ascii_b}, {"--", "-"}, euc_a_i_line, "", 0,
     euc_a_i},
    // Detected by itself, between files detected as Shift_JIS.
    {"- among files is standard input in its place", {sjis_a, ascii_b}, {"b.txt", "-", "a.txt"},
     header("b.txt", "SJIS") + ascii_b_line + header("-", "EUC") + euc_a_i_line +
         header("a.txt", "SJIS") + sjis_a_line,
     "", 0, euc_a_i},
    // Plain ASCII, which detection would show as SJIS.
    {"- under an interpretation option", {ascii_b}, {"-", "-euc", "b.txt"},
     header("-", "EUC") + ascii_b_line + header("b.txt", "EUC") + ascii_b_line, "", 0, "AB"},
    // The second time, standard input has ended: a header, and an empty
    // input's interpretation.
    {"- twice", {}, {"-", "-"}, header("-", "EUC") + euc_a_i_line + header("-", "SJIS"), "", 0,
     euc_a_i},
    // 0x80000000 and above start where they say: a signed 32-bit reading
    // made -j=0x80000000 start at 7FFFFFFF. Larger values saturate.
    {"an offset of 2 GiB", {{"far.bin", "AB", FILE_ENTRY, 0x80000000}}, {"-j=0x80000000", "far.bin"},
     header("far.bin", "SJIS") + line("80000000", "AB", "44", "12"), "", 0},
    {"an offset above 32 bits saturates at FFFFFFFF", {{"end.bin", "CD", FILE_ENTRY, 0xFFFFFFFF}},
     {"-j=0x100000000", "-n=1", "end.bin"},
     header("end.bin", "SJIS") + line("FFFFFFFF", "C", "4", "3"), "", 0},
};

// Every "<root>" in text replaced by the root.
std::string rooted(std::string text, const std::string& root) {
  for (size_t at = text.find("<root>"); at != std::string::npos; at = text.find("<root>", at + root.size()))
    text.replace(at, 6, root);
  return text;
}

class WalkTree : public ::testing::TestWithParam<WalkCase> {
 protected:
#ifdef _WIN32
  void SetUp() override {
    root_ = make_temp_directory("mbpeek-walk");
    ASSERT_NE(root_, "");
  }
  void TearDown() override {
    for (HANDLE handle : locks_) CloseHandle(handle);
    std::filesystem::remove_all(root_);
  }

  void make(const Entry& entry) {
    ASSERT_NE(entry.kind, FIFO_ENTRY) << "no FIFO on Windows";
    ASSERT_NE(entry.kind, SYMLINK_ENTRY) << "no symbolic links here on Windows";
    if (entry.kind == DIRECTORY_ENTRY) {
      ASSERT_TRUE(make_tree_directory(root_, entry.path)) << entry.path;
      return;
    }
    ASSERT_TRUE(make_tree_file(root_, entry.path, entry.bytes, entry.at)) << entry.path;
    if (entry.kind == LOCKED_ENTRY) {
      // Shared with nobody: the tool's open fails until the handle closes.
      HANDLE handle = CreateFileA((root_ + "\\" + entry.path).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE) << entry.path;
      locks_.push_back(handle);
    }
  }

  std::vector<HANDLE> locks_;
#else
  void SetUp() override {
    char name[] = "/tmp/mbpeek-walk-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void make(const Entry& entry) {
    std::filesystem::path path = std::filesystem::path(root_) / entry.path;
    std::filesystem::create_directories(path.parent_path());
    switch (entry.kind) {
      case FILE_ENTRY: {
        std::ofstream file(path, std::ios::binary);
        file.seekp(static_cast<std::streamoff>(entry.at));
        file << entry.bytes;
        break;
      }
      case DIRECTORY_ENTRY:
        std::filesystem::create_directory(path);
        break;
      case FIFO_ENTRY:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case SYMLINK_ENTRY:
        ASSERT_EQ(symlink(entry.bytes.c_str(), path.c_str()), 0);
        break;
      case LOCKED_ENTRY:
        FAIL() << "no mandatory locks on POSIX";
    }
  }
#endif

  std::string root_;
};

TEST_P(WalkTree, PrintsEveryMatch) {
  const WalkCase& c = GetParam();
  for (const Entry& entry : c.entries) make(entry);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(rooted(arg, root_));
  ToolRun run = run_tool(args, c.input, root_);
  EXPECT_EQ(run.out, rooted(c.output, root_));
  EXPECT_EQ(run.err, rooted(c.errors, root_));
  EXPECT_EQ(run.status, c.status);
}

std::string case_name(const ::testing::TestParamInfo<WalkCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTree, ::testing::ValuesIn(walk_cases), case_name);
INSTANTIATE_TEST_SUITE_P(CommandLine, WalkTree, ::testing::ValuesIn(command_line_cases),
                         case_name);

#ifndef _WIN32
// Standard output and standard error on one pipe, as on a terminal: the
// note for a pattern without a match stands between the dumps around it.
TEST(WalkOrder, TheNoteStandsBetweenTheDumpsAroundIt) {
  char name[] = "/tmp/mbpeek-order-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string root = name;
  std::ofstream(root + "/b.txt") << ascii_b.bytes;
  const std::string command =
      "cd '" + root + "' && '" MBPEEK_BINARY "' b.txt missing.txt b.txt 2>&1";
  std::string merged;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    for (int c; (c = std::fgetc(pipe)) != EOF;) merged += static_cast<char>(c);
    pclose(pipe);
  }
  std::filesystem::remove_all(root);
  const std::string b_dump = header("b.txt", "SJIS") + ascii_b_line;
  EXPECT_EQ(merged, b_dump + no_match("missing.txt") + b_dump);
}
#endif

}  // namespace
