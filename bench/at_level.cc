// The tool with its vector level forced, for the benchmark alone: the
// first argument names the level (portable, sse2 or avx2), the rest are the
// tool's own. Not installed; the tool itself always runs the best level.
#include <cstdio>
#include <cstring>

#include "common/vector_level.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    VectorLevel level;
  } levels[] = {{"portable", VECTOR_PORTABLE}, {"sse2", VECTOR_SSE2}, {"avx2", VECTOR_AVX2}};
  for (const auto& entry : levels) {
    if (argc < 2 || std::strcmp(argv[1], entry.name) != 0) continue;
    if (force_vector_level(entry.level) != entry.level) {
      std::fprintf(stderr, "mbpeek_at_level: this processor has no %s\n", entry.name);
      return 2;
    }
    argv[1] = argv[0];
    return run_mbpeek(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "usage: mbpeek_at_level portable|sse2|avx2 [mbpeek arguments]\n");
  return 2;
}
