// UTF-8 into the locale's code page through UCS-2. The decoder trusts the
// lead byte alone and the encoder never fails on a character, so every
// input yields a text; only memory can run out.
#include <cstdlib>
#include <cstring>

#include "convert/codepage.h"
#include "convert/unicode.h"
#include "platform/platform.h"

namespace {

void* system_calloc(size_t count, size_t size) {
  return std::calloc(count, size);
}

TextAllocator text_allocator = system_calloc;

void* obtain_zeroed(size_t count, size_t size) {
  return text_allocator(count, size);
}

uint16_t sequence_unit(const unsigned char* bytes, size_t offset, size_t count, size_t length) {
  // A sequence cut by the end of the text takes 0 for its missing bytes,
  // so nothing at or past the terminating zero is read.
  unsigned char taken[3] = {0, 0, 0};
  for (size_t i = 0; i < length && offset + i < count; ++i) taken[i] = bytes[offset + i];
  return utf8_sequence_unit(taken, length);
}

// Writes the form of one unit at text, or a space where it has none, and
// answers how many bytes it takes (1 or 2). Both bytes go, without a branch
// on the size, which the units of a text cannot foresee; the second counts
// only for a double-byte form.
size_t append_unit(unsigned char* text, uint16_t unit, unsigned char* scratch) {
  const int size = unit_form(unit, scratch);
  text[0] = size > 0 ? scratch[0] : 0x20;
  text[1] = size == 2 ? scratch[1] : 0;
  return size == 2 ? 2 : 1;
}

}  // namespace

int unit_form(uint16_t unit, unsigned char* scratch) {
  if (!scratch) return 0;
  const int result = unit_to_mbcs(scratch, unit);
  return result == 1 || result == 2 ? result : 0;
}

uint16_t utf8_sequence_unit(const unsigned char* taken, size_t length) {
  if (length == 1) return taken[0];
  if (length == 2) return static_cast<uint16_t>(((taken[0] & 0x1Fu) << 6) | (taken[1] & 0x3Fu));
  return static_cast<uint16_t>(((taken[0] & 0x0Fu) << 12) | ((taken[1] & 0x3Fu) << 6) |
                               (taken[2] & 0x3Fu));
}

void set_text_allocator(TextAllocator allocator) {
  text_allocator = allocator ? allocator : system_calloc;
}

size_t decode_utf8(uint16_t* destination, const unsigned char* bytes,
                   size_t count) {
  size_t units = 0;
  size_t offset = 0;
  while (offset < count) {
    const size_t length = utf8_sequence_length(bytes[offset]);
    if (destination) {
      destination[units] = sequence_unit(bytes, offset, count, length);
    }
    ++units;
    offset += length;
  }
  if (destination) destination[units] = 0;
  return units;
}

uint16_t* utf8_to_ucs2(const unsigned char* text, size_t* count) {
  const size_t bytes = std::strlen(reinterpret_cast<const char*>(text));
  const size_t units = decode_utf8(nullptr, text, bytes);
  auto* result = static_cast<uint16_t*>(
      obtain_zeroed(units + 1, sizeof(uint16_t)));
  if (!result) return nullptr;
  *count = units;
  decode_utf8(result, text, bytes);
  return result;
}

unsigned char* ucs2_to_mbcs(const uint16_t* units, size_t* length) {
  if (!units) return nullptr;
  size_t count = 0;
  while (units[count] != 0) ++count;
  if (count > 0 && is_byte_order_mark(units[0])) {
    ++units;
    --count;
  }
  auto* text = static_cast<unsigned char*>(obtain_zeroed(2 * count + 2, 1));
  if (!text) return nullptr;
  // Without the scratch area every unit is taken as having no form. It
  // holds one character, and never less than the two bytes that
  // append_unit reads.
  const size_t scratch_size = max_char_bytes() < 2 ? 2 : static_cast<size_t>(max_char_bytes());
  auto* scratch = static_cast<unsigned char*>(obtain_zeroed(scratch_size, 1));
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) used += append_unit(text + used, units[i], scratch);
  text[used] = 0;
  std::free(scratch);
  *length = used;
  return text;
}

unsigned char* utf8_to_mbcs(const unsigned char* text, size_t* length) {
  size_t count = 0;
  uint16_t* units = utf8_to_ucs2(text, &count);
  unsigned char* result = ucs2_to_mbcs(units, length);
  std::free(units);
  return result;
}
