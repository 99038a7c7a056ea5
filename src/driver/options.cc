// The run-wide settings and the options that set them.
#include <cstring>
#include <string>

#include "common/line_layout.h"
#include "common/settings.h"
#include "driver/driver.h"
#include "dump/output.h"
#include "platform/platform.h"

namespace {

constexpr Settings initial_settings = {
    SJIS,        // interpretation
    false,       // ucs2_big_endian
    true,        // auto_detect
    default_group_length,  // group_length
    '.',         // nonprint_mark
    whole_input, // byte_count
    0,           // start_offset
    false,       // verbose
};

// Options compare before the locale switch, so only A-Z fold.
char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (fold_ascii(*text) != fold_ascii(*prefix)) return false;
  return true;
}

bool is_folded(const char* text, const char* keyword) {
  return starts_with_folded(text, keyword) && text[std::strlen(keyword)] == '\0';
}

bool set_interpretation(int32_t interpretation) {
  settings.interpretation = interpretation;
  settings.auto_detect = false;
  return true;
}

bool apply_ascii(const char*) { return set_interpretation(ASCII); }
bool apply_sjis(const char*) { return set_interpretation(SJIS); }
bool apply_jis(const char*) { return set_interpretation(JIS); }
bool apply_euc(const char*) { return set_interpretation(EUC); }
bool apply_utf8(const char*) { return set_interpretation(UTF8); }
bool apply_ucs2(const char*) { return set_interpretation(UCS2); }
bool apply_verbose(const char*) { return settings.verbose = true; }

bool apply_group(const char* value) {
  uint32_t length = static_cast<uint32_t>(parse_number(value));
  if (length < fewest_group_length || length > most_group_length) return false;
  settings.group_length = length;
  return true;
}

bool apply_mark(const char* value) {
  settings.nonprint_mark = static_cast<unsigned char>(value[0]);
  return true;
}

bool apply_offset(const char* value) {
  settings.start_offset = parse_number(value);
  return true;
}

bool apply_count(const char* value) {
  settings.byte_count = static_cast<uint32_t>(parse_number(value));
  return true;
}

struct OptionEntry {
  const char* text;
  bool is_prefix;  // a prefix hands the rest of the keyword to apply
  bool (*apply)(const char* value);
};

// Compared in this order; the first entry that matches decides.
constexpr OptionEntry option_table[] = {
    {"7", false, apply_ascii},     {"ascii", false, apply_ascii},
    {"sjis", false, apply_sjis},   {"jis", false, apply_jis},
    {"ujis", false, apply_euc},    {"euc", false, apply_euc},
    {"utf8", false, apply_utf8},   {"ucs2", false, apply_ucs2},
    {"v", false, apply_verbose},   {"g=", true, apply_group},
    {"np=", true, apply_mark},     {"j=", true, apply_offset},
    {"N=", true, apply_count},
};

// Answers false for an option that matches no entry or whose value the
// entry refuses.
bool apply_option(const char* keyword) {
  for (const OptionEntry& entry : option_table) {
    if (entry.is_prefix && starts_with_folded(keyword, entry.text))
      return entry.apply(keyword + std::strlen(entry.text));
    if (!entry.is_prefix && is_folded(keyword, entry.text)) return entry.apply(nullptr);
  }
  return false;
}

constexpr const char* usage_lines[] = {
    "Usage: mbpeek [<-|/>options...] [file1] [file2...]\n",
    "file:     filePathes (include wildcards)\n",
    "options   [ascii|sjis|jis|euc|utf8|ucs2] interpretation (Default: AutoDetect)\n",
    "             ascii:      ASCII(7bits) interpretation\n",
    "             sjis:       SJIS interpretation\n",
    "             jis:        JIS interpretation\n",
    "             euc:        EUC(UJIS) interpretation\n",
    "             utf8:       Unicode(UTF8) interpretation\n",
    "             ucs2:       Unicode(UCS2) interpretation\n",
    "\n",
    "          v:          Verbose (Show all input data)\n",
    "          g=<len>:    Grouping length[=16], 8<=len<=64\n",
    "          np=<char>:  Character for NonPrintable character[=\".\"]\n",
    "          j=<offset>: Offset to start[=0 or =0x00000000]\n",
    "          n=<count>:  Count of data[=-1 or =0xFFFFFFFF]\n",
    "          ?:          Help\n",
};

void print_version() { out_text("mbpeek " MBPEEK_VERSION "\n"); }

// Beside the table, as POSIX tools have them, with "--" and ASCII case
// ignored as in every option. They answer and end the run; "--" ends the
// options instead.
struct LongOption {
  const char* text;
  void (*answer)();
};

constexpr LongOption long_options[] = {
    {"--help", print_usage},
    {"--version", print_version},
};

const LongOption* find_long_option(const char* argument) {
  for (const LongOption& option : long_options)
    if (is_folded(argument, option.text)) return &option;
  return nullptr;
}

// Named as given, but masked as a name is: an argument may be a file name
// that a wildcard of the shell found.
void report_bad_option(const char* argument) {
  note_write("mbpeek: bad option [" + shown_in_note(argument) + "]\n");
}

}  // namespace

Settings settings = initial_settings;

void reset_settings() { settings = initial_settings; }

bool is_option(const char* argument) {
  if (argument[0] == '-') return argument[1] != '\0';
  return argument[0] == '/' && platform_has_slash_options();
}

bool is_standard_input(const char* file) { return std::strcmp(file, "-") == 0; }

void print_usage() {
  for (const char* line : usage_lines) out_text(line);
}

CommandLine parse_options(int argc, char** argv, std::vector<const char*>* files) {
  files->clear();
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (options_ended || !is_option(argument)) {
      files->push_back(argument);
    } else if (std::strcmp(argument, "--") == 0) {
      options_ended = true;
    } else if (const LongOption* option = find_long_option(argument)) {
      option->answer();
      return COMMAND_ANSWERED;
    } else if (!apply_option(argument + 1)) {
      // -? is no option either, but asks for the help text on purpose.
      if (std::strcmp(argument + 1, "?") != 0) report_bad_option(argument);
      print_usage();
      return COMMAND_REJECTED;
    }
  }
  return COMMAND_DUMP;
}
