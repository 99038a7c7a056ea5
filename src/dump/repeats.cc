// The comparisons of the repeat suppression, in the versions of
// common/vector_ops.h: whether a line repeats another, and how many lines
// in a row repeat one.
#include <cstring>

#include "common/line_layout.h"
#include "common/vector_ops.h"

#if MBPEEK_X86
#include <immintrin.h>
#endif

// Whether two lines of 64 bytes are equal: the bits that differ, eight
// bytes at a time, or a vector at a time.
bool lines_equal_portable(const unsigned char* a, const unsigned char* b) {
  uint64_t differ = 0;
  for (int i = 0; i < line_bytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

#if MBPEEK_X86
MBPEEK_AVX2 bool lines_equal_avx2(const unsigned char* a, const unsigned char* b) {
  const __m256i differ = _mm256_or_si256(
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))),
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32))));
  return _mm256_testz_si256(differ, differ);
}
#endif

// How many of the count lines from lines on differ each from the line
// before it, counted up to the first that repeats it: previous is the line
// before the first, nullptr where there is none. Lines A B B with nothing
// before answer 2; with A before them, 0.
size_t count_new_lines_portable(const unsigned char* lines, size_t count,
                                const unsigned char* previous) {
  size_t n = 0;
  for (; n < count && !(previous && lines_equal_portable(lines + n * line_bytes, previous)); ++n)
    previous = lines + n * line_bytes;
  return n;
}

// How many of the first `lines` lines of bytes equal line, counted up to
// the first that does not: a run of repeats, four lines a step where the
// vectors are, the line itself held in two of them. Four copies of the
// line and then another line answer 4.
size_t count_copies_portable(const unsigned char* bytes, size_t lines, const unsigned char* line) {
  size_t n = 0;
  while (n < lines && lines_equal_portable(bytes + n * line_bytes, line)) ++n;
  return n;
}

#if MBPEEK_X86
namespace {

// The bits in which the line at p differs from the line held in low and high.
MBPEEK_AVX2 inline __m256i line_difference_avx2(const unsigned char* p, __m256i low, __m256i high) {
  return _mm256_or_si256(
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low),
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), high));
}

}  // namespace

// The line before each held in two vectors, so that each line is loaded
// once.
MBPEEK_AVX2 size_t count_new_lines_avx2(const unsigned char* lines, size_t count,
                                        const unsigned char* previous) {
  if (count == 0) return 0;
  size_t n = previous ? 0 : 1;
  if (n == 1) previous = lines;
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + 32));
  for (; n < count; ++n) {
    const unsigned char* p = lines + n * line_bytes;
    const __m256i next_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i d =
        _mm256_or_si256(_mm256_xor_si256(next_low, low), _mm256_xor_si256(next_high, high));
    if (_mm256_testz_si256(d, d)) break;
    low = next_low;
    high = next_high;
  }
  return n;
}

MBPEEK_AVX2 size_t count_copies_avx2(const unsigned char* bytes, size_t lines,
                                     const unsigned char* line) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
  size_t n = 0;
  for (; n + 4 <= lines; n += 4) {
    const unsigned char* p = bytes + n * line_bytes;
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(line_difference_avx2(p, low, high), line_difference_avx2(p + 64, low, high)),
        _mm256_or_si256(line_difference_avx2(p + 128, low, high),
                        line_difference_avx2(p + 192, low, high)));
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; n < lines; ++n) {
    const __m256i d = line_difference_avx2(bytes + n * line_bytes, low, high);
    if (!_mm256_testz_si256(d, d)) break;
  }
  return n;
}
#endif

