// Runs a fuzz target's checks once at every vector level this machine has,
// so that each version of the line-at-a-time code meets every input.
#ifndef MBPEEK_FUZZ_AT_EVERY_LEVEL_H
#define MBPEEK_FUZZ_AT_EVERY_LEVEL_H

#include "common/vector_level.h"

template <typename Check>
void at_every_vector_level(Check check) {
  const VectorLevel best = best_vector_level();
  for (int level = VECTOR_PORTABLE; level <= best; ++level) {
    force_vector_level(static_cast<VectorLevel>(level));
    check();
  }
  force_vector_level(best);
}

#endif
