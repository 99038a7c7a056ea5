// The vector level: the best the processor has is in force from the start,
// a lower one can be forced for the tests, and a higher one than the
// processor has never is.
#include <gtest/gtest.h>

#include "common/vector_level.h"
#include "support/vector_levels.h"

namespace {

TEST(VectorLevel, TheBestIsInForceFromTheStart) {
  EXPECT_EQ(vector_level(), best_vector_level());
#if MBPEEK_X86 && defined(__x86_64__)
  // SSE2 is part of every x86-64 processor.
  EXPECT_GE(best_vector_level(), VECTOR_SSE2);
#endif
}

TEST(VectorLevel, ForcedLevelsStayWithinWhatTheProcessorHas) {
  for (VectorLevel level : machine_vector_levels()) {
    EXPECT_EQ(force_vector_level(level), level);
    EXPECT_EQ(vector_level(), level);
  }
  EXPECT_EQ(force_vector_level(VECTOR_AVX2), best_vector_level());
  force_vector_level(best_vector_level());
}

}  // namespace
