// The shell's tests live in this area; this file keeps the executable non-empty until
// they land.
#include <gtest/gtest.h>

TEST(ShellArea, Builds) { SUCCEED(); }
