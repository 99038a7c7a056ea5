// What detection reads of an input, and the interpretation it makes of it:
// the input's first bytes, gathered once so that the dump can start with
// them, and past a plain 7-bit start the window where its text begins.
#include <cstring>

#include "common/settings.h"
#include "detect/detect.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// What the detector is given, and how far into a file the start of its
// text is looked for: manual pages and program sources often open with
// many kilobytes of ASCII (comments, copyright lines) before their first
// letter of another script.
constexpr size_t window_size = detection_window;
constexpr size_t search_limit = 1024 * 1024;

// The bytes that end a plain start: every byte above 0x7F, and ESC, which
// opens the escape sequences of JIS.
bool is_not_plain(unsigned char byte) { return (byte >= 0x80) | (byte == 0x1B); }

// The index of the first byte of bytes[0..size) that is not plain, or size.
// A whole MiB of plain bytes may have to be passed over: 64 bytes a step,
// which the compiler makes a few vector instructions.
size_t first_not_plain(const unsigned char* bytes, size_t size) {
  size_t at = 0;
  for (; size - at >= 64; at += 64) {
    unsigned char any = 0;
    for (size_t k = 0; k < 64; ++k) any |= is_not_plain(bytes[at + k]);
    if (any) break;
  }
  while (at < size && !is_not_plain(bytes[at])) ++at;
  return at;
}

// The verdict when the bytes give no evidence either way. Plain 7-bit text
// and an empty file are shown as Shift_JIS, which reads ASCII unchanged.
// Bytes above 0x7F that still gave none are most likely EUC: Shift_JIS text
// answers at its first lead byte from 0x81 to 0x9F, while EUC kanji with no
// kana or punctuation among them leave the scores even.
char detection_fallback(const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] >= 0x80) return 'E';
  return 'S';
}

struct VerdictMapping {
  int verdict;
  Interpretation interpretation;
};

const VerdictMapping verdict_mappings[] = {
    {'E', EUC}, {'J', JIS}, {'S', SJIS}, {'T', UTF8}, {'U', UCS2},
};

Interpretation interpretation_of_verdict(int verdict) {
  for (const VerdictMapping& mapping : verdict_mappings)
    if (mapping.verdict == verdict) return mapping.interpretation;
  return ASCII;
}

size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

// A window that the gathered bytes of a file cut short, or that begins
// past them: the file is read on from where they end, at offset, with the
// window's first `have` bytes already in window. Looks for its first byte
// within the first MiB of the file when there is none yet, then fills it
// up to window_size bytes or the end of the file. Answers the window's
// size, 0 when the search found none.
size_t read_window_on(FILE* file, size_t offset, unsigned char* window, size_t have) {
  // Beside the gathered bytes, which stay for the dump: a small block, for
  // its pages of stack stay the tool's to the end.
  unsigned char block[16 * 1024];
  while (have == 0 && offset < search_limit) {
    const Gathered more = gather_input(file, block, sizeof block, sizeof block);
    const size_t searched = smaller(more.size, search_limit - offset);
    const size_t first = first_not_plain(block, searched);
    if (first < searched) {
      have = smaller(more.size - first, window_size);
      std::memcpy(window, block + first, have);
      if (more.at_end) return have;
    } else if (more.at_end) {
      return 0;
    }
    offset += more.size;
  }
  if (have == 0) return 0;
  return have + gather_input(file, window + have, window_size - have, window_size - have).size;
}

// The bytes the detector is given: the first window_size bytes of the
// input, unless they are all plain; then the window_size bytes, or fewer up
// to the end, that begin at its first byte that is not, when that lies
// within the first MiB. A file is read on where its gathered bytes end
// short of the window; of standard input there is only what was gathered.
// further holds a window that is not all in the gathered bytes.
size_t find_window(const Gathered& start, FILE* file, unsigned char* further,
                   const unsigned char** window) {
  const size_t first = first_not_plain(start.bytes, smaller(start.size, search_limit));
  const size_t first_bytes = smaller(start.size, window_size);
  *window = start.bytes;
  if (first < window_size) return first_bytes;
  const bool more = file && !start.at_end;
  const size_t have = first < start.size ? smaller(start.size - first, window_size) : 0;
  if (have == window_size || (have > 0 && !more)) {
    *window = start.bytes + first;
    return have;
  }
  if (!more) return first_bytes;  // plain throughout
  std::memcpy(further, start.bytes + first, have);
  const size_t size = read_window_on(file, start.size, further, have);
  if (size == 0) return first_bytes;
  *window = further;
  return size;
}

}  // namespace

Gathered gather_input(FILE* stream, unsigned char* buffer, size_t capacity, size_t needed) {
  Gathered gathered{buffer, 0, false};
  while (gathered.size < needed) {
    const ptrdiff_t got = read_stream(stream, buffer + gathered.size, capacity - gathered.size);
    if (got > 0) {
      gathered.size += static_cast<size_t>(got);
      continue;
    }
    gathered.at_end = true;
    if (got < 0) {
      gathered.failed = true;
      gathered.error = last_system_error();
    }
    break;
  }
  return gathered;
}

void settle_interpretation(const Gathered& start, FILE* file) {
  settings.ucs2_big_endian = start.size >= 2 && start.bytes[0] == 0xFE && start.bytes[1] == 0xFF;
  if (!settings.auto_detect) return;
  unsigned char further[window_size];
  const unsigned char* window = nullptr;
  const size_t size = find_window(start, file, further, &window);
  const char fallback = detection_fallback(window, size);
  int verdict = detect_encoding(fallback, window, static_cast<int32_t>(size));
  // Only a mark at the very start of an input says UCS-2: FF FE past a
  // 7-bit start is two bytes of something else.
  if (verdict == 'U' && window != start.bytes) verdict = fallback;
  settings.interpretation = interpretation_of_verdict(verdict);
}
