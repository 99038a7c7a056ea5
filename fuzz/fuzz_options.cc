// The option parser over any argument vector, against a plain model of the
// option table: the same settings, the same verdict, the same count of file
// patterns, and the help text exactly when an option is rejected.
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

// The C library's own strtol, base 0, held to 32 bits.
int32_t model_number(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// '/' begins an option only on Windows; on POSIX it begins an absolute path.
#ifdef _WIN32
constexpr bool slash_options = true;
#else
constexpr bool slash_options = false;
#endif

struct Model {
  Settings settings;
  int patterns;
  bool accepted;
};

Model model_parse(const std::vector<std::string>& args) {
  Model m = {{SJIS, false, true, 16, '.', no_byte_limit, 0, false}, 0, true};
  static const struct {
    const char* keyword;
    int32_t interpretation;
  } keywords[] = {{"7", ASCII}, {"ascii", ASCII}, {"sjis", SJIS}, {"jis", JIS},
                  {"ujis", EUC}, {"euc", EUC},   {"utf8", UTF8}, {"ucs2", UCS2}};
  for (const std::string& arg : args) {
    if (arg.empty() || !(arg[0] == '-' || (slash_options && arg[0] == '/'))) {
      ++m.patterns;
      continue;
    }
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
      if (length < 8 || length > 64) return {m.settings, 0, false};
      m.settings.group_length = length;
    } else if (key.compare(0, 3, "np=") == 0) {
      m.settings.nonprint_mark = static_cast<unsigned char>(value[3]);
    } else if (key.compare(0, 2, "j=") == 0) {
      m.settings.start_offset = model_number(value + 2);
    } else if (key.compare(0, 2, "n=") == 0) {
      m.settings.byte_count = static_cast<uint32_t>(model_number(value + 2));
    } else {
      return {m.settings, 0, false};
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
  int patterns = -1;
  begin_capture();
  const int accepted = parse_options(static_cast<int>(args.size() + 1), argv.data(), &patterns);
  const std::string captured = end_capture();

  const Model expected = model_parse(args);
  if (accepted != (expected.accepted ? 1 : 0)) std::abort();
  if (!expected.accepted) {
    if (captured != usage) std::abort();
    return 0;
  }
  if (!captured.empty() || patterns != expected.patterns) std::abort();
  if (!same_settings(settings, expected.settings)) std::abort();
  if (settings.group_length < 8 || settings.group_length > 64) std::abort();
  return 0;
}
