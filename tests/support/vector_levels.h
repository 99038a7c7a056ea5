// The vector levels that the tool's line-at-a-time code comes in, for the
// suites that hold it to the plain references at each level this machine
// has: a test of such a suite runs with its level forced.
#ifndef MBPEEK_TESTS_VECTOR_LEVELS_H
#define MBPEEK_TESTS_VECTOR_LEVELS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vector_ops.h"

// The levels of the build's list (common/vector_ops.h) that this processor
// runs, each with the table of versions that serves it.
inline std::vector<VectorLevel> machine_vector_levels() {
  std::vector<VectorLevel> levels;
  for (int k = 0; k < vector_level_count; ++k)
    if (vector_levels[k].level <= best_vector_level()) levels.push_back(vector_levels[k].level);
  return levels;
}

inline std::string vector_level_test_name(const ::testing::TestParamInfo<VectorLevel>& info) {
  return vector_level_name(info.param);
}

// The level of the parameter for the test; the best one again after it.
class AtVectorLevel : public ::testing::TestWithParam<VectorLevel> {
 protected:
  void SetUp() override { ASSERT_EQ(force_vector_level(GetParam()), GetParam()); }
  void TearDown() override { force_vector_level(best_vector_level()); }
};

#define MBPEEK_AT_EVERY_VECTOR_LEVEL(suite)                                              \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::ValuesIn(machine_vector_levels()), \
                           vector_level_test_name)

#endif
