/*
 * Writes a word on a fresh machine and finds it at the top left.
 */
#include <gtest/gtest.h>

#include "support/pc.h"

namespace qv::test {
TEST(ConsoleSmoke, WritesAtCursor) {
  Pc pc;
  pc.console.WriteText("Hi");
  EXPECT_EQ(pc.Text(1, 1, 2), "Hi");
}
}  // namespace qv::test
