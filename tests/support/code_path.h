// The two codes that a table of examples runs against: the plain
// statement of the rule (the per-byte functions and support/reference.h),
// and the code the tool runs. A broken example then fails by its name in
// the one that broke it.
#ifndef MBPEEK_TESTS_CODE_PATH_H
#define MBPEEK_TESTS_CODE_PATH_H

#include <gtest/gtest.h>

#include <string>

enum CodePath { REFERENCE_CODE, TOOL_CODE };

inline const CodePath code_paths[] = {REFERENCE_CODE, TOOL_CODE};

inline std::string code_path_name(const ::testing::TestParamInfo<CodePath>& info) {
  return info.param == REFERENCE_CODE ? "Reference" : "Tool";
}

#endif
