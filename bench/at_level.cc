// The tool with its vector level forced, for the benchmark alone: the
// first argument names a level of the build's list (portable, sse2 or
// avx2, in any case), the rest are the tool's own. Not installed; the tool
// itself always runs the best level.
#include <strings.h>

#include <cstdio>

#include "common/vector_ops.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  for (int k = 0; k < vector_level_count && argc >= 2; ++k) {
    const VectorLevelEntry& entry = vector_levels[k];
    if (strcasecmp(argv[1], entry.name) != 0) continue;
    if (force_vector_level(entry.level) != entry.level) {
      std::fprintf(stderr, "mbpeek_at_level: this processor has no %s\n", entry.name);
      return 2;
    }
    argv[1] = argv[0];
    return run_mbpeek(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "usage: mbpeek_at_level LEVEL [mbpeek arguments], LEVEL one of:");
  for (int k = 0; k < vector_level_count; ++k) std::fprintf(stderr, " %s", vector_levels[k].name);
  std::fprintf(stderr, "\n");
  return 2;
}
