// Runs a fuzz target's checks once at every vector level this machine has,
// so that each version of the line-at-a-time code meets every input.
#ifndef MBPEEK_FUZZ_AT_EVERY_LEVEL_H
#define MBPEEK_FUZZ_AT_EVERY_LEVEL_H

#include "common/vector_ops.h"

// The levels of the build's list (common/vector_ops.h) that the processor runs.
template <typename Check>
void at_every_vector_level(Check check) {
  const VectorLevel best = best_vector_level();
  for (int k = 0; k < vector_level_count; ++k) {
    if (vector_levels[k].level > best) continue;
    force_vector_level(vector_levels[k].level);
    check();
  }
  force_vector_level(best);
}

#endif
