/*
 * Checks that a plain C++ function leaves the transpiler unchanged, final newline included.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(Smoke, RoundTrips) { EXPECT_EQ(plix::test::transpile_text("int main() {}\n"), "int main() {}\n"); }
