// Standard output into a pipe (POSIX): the tool asks for a pipe of 1 MiB
// where Linux allows it, and leaves the pipe as it was where it does not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/platform.h"

namespace {

#if defined(F_GETPIPE_SZ)
TEST(StandardOutputPipe, IsEnlargedTo1MiBWhereTheSystemAllows) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(ends[1], STDOUT_FILENO), 0);
  const int before = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  prepare_standard_output();
  const int after = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(ends[0]);
  close(ends[1]);
  long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (geteuid() == 0 || most >= (1 << 20))
    EXPECT_EQ(after, 1 << 20);
  else
    EXPECT_EQ(after, before);
}
#endif

TEST(StandardOutputPipe, AFileStaysAsItIs) {
  // Not a pipe: nothing to ask, and nothing fails.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(dup2(fileno(file), STDOUT_FILENO), 0);
  prepare_standard_output();
  EXPECT_EQ(write_stdout("x", 1), 1);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::rewind(file);
  EXPECT_EQ(std::fgetc(file), 'x');
  std::fclose(file);
}

}  // namespace
