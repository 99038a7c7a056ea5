// The option parser over any argument vector, against a plain model of the
// option table: the same settings, the same verdict, the same file
// arguments, the help text exactly when an option is rejected or --help
// asks for it, and the note that names a rejected option.
//
// Input: the arguments, separated by NUL bytes.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/driver.h"
#include "support/capture.h"
#include "support/usage_text.h"

namespace {

std::string fold(const char* text) {
  std::string folded;
  for (; *text; ++text) folded += (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text + 32) : *text;
  return folded;
}

// The C library's own strtoll, base 0, held to -2^31..2^32-1.
int64_t model_number(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 0);
  if (value > 0xFFFFFFFFll) return 0xFFFFFFFFll;
  if (value < INT32_MIN) return INT32_MIN;
  return value;
}

// '/' begins an option only on Windows; on POSIX it begins an absolute path.
#ifdef _WIN32
constexpr bool slash_options = true;
#else
constexpr bool slash_options = false;
#endif

struct Model {
  Settings settings;
  std::vector<std::string> files;
  CommandLine command;
  std::string out;    // what standard output gets
  std::string notes;  // and standard error
};

Model model_parse(const std::vector<std::string>& args) {
  Model m = {{SJIS, false, true, 16, '.', 0xFFFFFFFF, 0, false}, {}, COMMAND_DUMP, "", ""};
  // How a name is masked on a terminal is the names' own test.
  const auto reject = [&m](const std::string& arg) {
    if (arg.substr(1) != "?")
      m.notes = "mbpeek: bad option [" + shown_in_note(arg) + "]\n";
    return Model{m.settings, {}, COMMAND_REJECTED, usage, m.notes};
  };
  bool ended = false;
  static const struct {
    const char* keyword;
    int32_t interpretation;
  } keywords[] = {{"7", ASCII}, {"ascii", ASCII}, {"sjis", SJIS}, {"jis", JIS},
                  {"ujis", EUC}, {"euc", EUC},   {"utf8", UTF8}, {"ucs2", UCS2}};
  for (const std::string& arg : args) {
    if (ended || arg.empty() || arg == "-" || !(arg[0] == '-' || (slash_options && arg[0] == '/'))) {
      m.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    if (fold(arg.c_str()) == "--help") return {m.settings, {}, COMMAND_ANSWERED, usage, ""};
    if (fold(arg.c_str()) == "--version")
      return {m.settings, {}, COMMAND_ANSWERED, "mbpeek " MBPEEK_PROJECT_VERSION "\n", ""};
    const std::string key = fold(arg.c_str() + 1);
    const char* value = arg.c_str() + 1;
    bool known = false;
    for (const auto& k : keywords) {
      if (key == k.keyword) {
        m.settings.interpretation = k.interpretation;
        m.settings.auto_detect = false;
        known = true;
      }
    }
    if (known) continue;
    if (key == "v") {
      m.settings.verbose = true;
    } else if (key.compare(0, 2, "g=") == 0) {
      const auto length = static_cast<uint32_t>(model_number(value + 2));
      if (length < 8 || length > 64) return reject(arg);
      m.settings.group_length = length;
    } else if (key.compare(0, 3, "np=") == 0) {
      m.settings.nonprint_mark = static_cast<unsigned char>(value[3]);
    } else if (key.compare(0, 2, "j=") == 0) {
      m.settings.start_offset = model_number(value + 2);
    } else if (key.compare(0, 2, "n=") == 0) {
      m.settings.byte_count = static_cast<uint32_t>(model_number(value + 2));
    } else {
      return reject(arg);
    }
  }
  return m;
}

bool same_settings(const Settings& a, const Settings& b) {
  return a.interpretation == b.interpretation && a.ucs2_big_endian == b.ucs2_big_endian &&
         a.auto_detect == b.auto_detect &&
         a.group_length == b.group_length && a.nonprint_mark == b.nonprint_mark &&
         a.byte_count == b.byte_count && a.start_offset == b.start_offset &&
         a.verbose == b.verbose;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  if (size > 0) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i) {
      if (i == size || text[i] == '\0') {
        args.emplace_back(text + begin, i - begin);
        begin = i + 1;
      }
    }
  }
  // Every argument in a block of its own size, so that a read past its
  // terminator is caught.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<char*> argv;
  blocks.emplace_back(new char[7]);
  std::memcpy(blocks.back().get(), "mbpeek", 7);
  argv.push_back(blocks.back().get());
  for (const std::string& arg : args) {
    blocks.emplace_back(new char[arg.size() + 1]);
    std::memcpy(blocks.back().get(), arg.c_str(), arg.size() + 1);
    argv.push_back(blocks.back().get());
  }
  argv.push_back(nullptr);

  reset_settings();
  std::vector<const char*> files;
  begin_capture();
  const CommandLine command = parse_options(static_cast<int>(args.size() + 1), argv.data(), &files);
  std::string notes;
  const std::string captured = end_capture(&notes);

  const Model expected = model_parse(args);
  if (command != expected.command || captured != expected.out || notes != expected.notes)
    std::abort();
  if (command != COMMAND_DUMP) return 0;
  if (files.size() != expected.files.size()) std::abort();
  for (size_t i = 0; i < files.size(); ++i)
    if (expected.files[i] != files[i]) std::abort();
  if (!same_settings(settings, expected.settings)) std::abort();
  if (settings.group_length < 8 || settings.group_length > 64) std::abort();
  return 0;
}
