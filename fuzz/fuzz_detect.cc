// Detection over any bytes and any fallback letter: it reads nothing past
// the length it is given, and the letter it answers is one it may answer.
//
// Input: the fallback letter, then the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "detect/detect.h"

namespace {

bool starts_with(const unsigned char* bytes, size_t size, const char* prefix, size_t length) {
  return size >= length && std::memcmp(bytes, prefix, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char fallback = static_cast<char>(data[0]);
  const size_t length = size - 1;
  // A buffer of exactly the length, so that a read past it is caught.
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
  std::memcpy(bytes.get(), data + 1, length);
  const int verdict = detect_encoding(fallback, bytes.get(), static_cast<int32_t>(length));

  // The fallback comes back as a signed character widened, 'U' as 'S'.
  const int even = fallback == 'U' ? 'S' : static_cast<int>(static_cast<signed char>(fallback));
  if (verdict != 'S' && verdict != 'E' && verdict != 'J' && verdict != 'T' && verdict != 'U' &&
      verdict != even)
    std::abort();
  // Only a byte-order mark answers 'U', and a UTF-8 one always answers 'T'.
  const bool ucs2_mark = starts_with(bytes.get(), length, "\xFF\xFE", 2) ||
                         starts_with(bytes.get(), length, "\xFE\xFF", 2);
  if ((verdict == 'U') != ucs2_mark) std::abort();
  if (!ucs2_mark && starts_with(bytes.get(), length, "\xEF\xBB\xBF", 3) && verdict != 'T')
    std::abort();
  // A length of 0 or less means no bytes at all.
  if (detect_encoding(fallback, bytes.get(), -static_cast<int32_t>(length) - 1) != even)
    std::abort();
  return 0;
}
