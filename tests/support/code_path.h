// The codes that a table of examples runs against: the plain statement of
// the rule (the per-byte functions and support/reference.h), and the code
// the tool runs, once at each vector level this machine has. A broken
// example then fails by its name in the one that broke it.
#ifndef MBPEEK_TESTS_CODE_PATH_H
#define MBPEEK_TESTS_CODE_PATH_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vector_level.h"
#include "support/vector_levels.h"

// TOOL_CODE is the tool's code at the level in force; a table of examples
// runs it at each level as TOOL_AT_LEVEL + that level, which the type's
// own int holds as a value of it.
enum CodePath : int { REFERENCE_CODE, TOOL_CODE, TOOL_AT_LEVEL };

inline bool is_tool_code(CodePath path) { return path != REFERENCE_CODE; }

inline std::vector<CodePath> code_paths() {
  std::vector<CodePath> paths{REFERENCE_CODE};
  for (VectorLevel level : machine_vector_levels())
    paths.push_back(static_cast<CodePath>(int{TOOL_AT_LEVEL} + int{level}));
  return paths;
}

inline std::string code_path_name(const ::testing::TestParamInfo<CodePath>& info) {
  if (info.param == REFERENCE_CODE) return "Reference";
  if (info.param == TOOL_CODE) return "Tool";
  return std::string("Tool") + vector_level_name(static_cast<VectorLevel>(info.param - TOOL_AT_LEVEL));
}

// A table of examples over the codes: the level of the parameter is in
// force while the test runs, the best one again after it.
class AgainstCodePaths : public ::testing::TestWithParam<CodePath> {
 protected:
  AgainstCodePaths() {
    if (GetParam() >= TOOL_AT_LEVEL) {
      const auto level = static_cast<VectorLevel>(GetParam() - TOOL_AT_LEVEL);
      EXPECT_EQ(force_vector_level(level), level);
    }
  }
  ~AgainstCodePaths() override { force_vector_level(best_vector_level()); }
};

#define MBPEEK_AGAINST_EVERY_CODE_PATH(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::ValuesIn(code_paths()), code_path_name)

#endif
