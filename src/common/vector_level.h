// The level of vector instructions that the line-at-a-time code uses,
// picked once from what the processor has. Every operation that comes in
// more than one version goes through the table of the level in force
// (common/vector_ops.h); each version gives the same result as the plain one.
#ifndef MBPEEK_COMMON_VECTOR_LEVEL_H
#define MBPEEK_COMMON_VECTOR_LEVEL_H

enum VectorLevel {
  VECTOR_PORTABLE = 0,  // plain C++, on any processor
  VECTOR_SSE2 = 1,      // 16 bytes a step; every x86-64 processor has it
  VECTOR_AVX2 = 2,      // 32 bytes a step, shuffles and gathers
};

// The level in force: from start-up on the best the processor has,
// unless forced below.
extern VectorLevel vector_level_in_force;
inline VectorLevel vector_level() { return vector_level_in_force; }

// The best level this processor and this build have.
VectorLevel best_vector_level();

// Puts a level in force, at most the best one (a higher one is lowered to
// it); answers the level now in force. For the tests, the fuzz targets and
// the benchmark, which run each level; the tool itself never forces one.
VectorLevel force_vector_level(VectorLevel level);

const char* vector_level_name(VectorLevel level);

// Where the versions for x86 are built: each function of a version carries
// the instructions it may use as a target attribute, so that nothing else
// of the build needs them (i686 has no SSE2 by default).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MBPEEK_X86 1
#define MBPEEK_SSE2 __attribute__((target("sse2")))
#define MBPEEK_AVX2 __attribute__((target("avx2,bmi")))
#else
#define MBPEEK_X86 0
#endif

#endif
