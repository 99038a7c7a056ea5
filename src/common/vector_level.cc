// The processor is asked once, as the program starts.
#include "common/vector_level.h"

VectorLevel best_vector_level() {
#if MBPEEK_X86
  __builtin_cpu_init();
  // The test of AVX2 includes whether the system saves its registers.
  if (__builtin_cpu_supports("avx2")) return VECTOR_AVX2;
  if (__builtin_cpu_supports("sse2")) return VECTOR_SSE2;
#endif
  return VECTOR_PORTABLE;
}

VectorLevel vector_level_in_force = best_vector_level();

VectorLevel force_vector_level(VectorLevel level) {
  const VectorLevel best = best_vector_level();
  vector_level_in_force = level < best ? level : best;
  return vector_level_in_force;
}

const char* vector_level_name(VectorLevel level) {
  switch (level) {
    case VECTOR_AVX2: return "AVX2";
    case VECTOR_SSE2: return "SSE2";
    default: return "Portable";
  }
}
