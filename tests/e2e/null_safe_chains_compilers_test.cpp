// The null-safe chain example is ordinary C++20 once transpiled: g++ and clang++ with libc++
// both compile it without a warning under -Wall -Wextra, and both builds print the same
// expected lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::read_file;
using plix::test::run_command;
using plix::test::run_plix_binary;
using plix::test::TempDir;

// One build of the example, with the name used in failure traces.
struct Compiler {
    const char* name;
    const char* label;  // for the file name
    // Holds the program and its flags only; the test appends the input and output paths.
    std::vector<std::string> command;
};

TEST(NullSafeChainExample, CompilesCleanlyAndRunsWithBothCompilers) {
    const std::string plix_path = PLIX_SOURCE_DIR "/examples/null_safe_chains.plix";
    const std::string expected = read_file(PLIX_SOURCE_DIR "/examples/null_safe_chains.out");
    // An empty expectation would otherwise match a program that prints nothing.
    ASSERT_FALSE(expected.empty());
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string cpp_path = tmp.path() + "/chains.cpp";
    // Transpiled once, before the loop, so both compilers are given the same C++ file.
    const CommandResult transpiled = run_plix_binary({"--no-animation", plix_path, "-o", cpp_path});
    ASSERT_EQ(transpiled.status, 0) << transpiled.err;
    const Compiler compilers[] = {
        {"g++", "gcc", {"g++", "-std=c++20", "-Wall", "-Wextra"}},
        {"clang++-16", "clang",
         {"clang++-16", "-std=c++20", "-stdlib=libc++", "-fexperimental-library", "-Wall", "-Wextra"}},
    };
    for (const Compiler& compiler : compilers) {
        SCOPED_TRACE(compiler.name);
        // The label keeps the two executables apart in the shared folder.
        const std::string exe_path = tmp.path() + "/chains_" + std::string(compiler.label);
        std::vector<std::string> argv = compiler.command;
        argv.insert(argv.end(), {cpp_path, "-o", exe_path});
        const CommandResult compiled = run_command(argv);
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        // Warnings leave the exit status at 0, so only an empty error stream shows that there were
        // none.
        EXPECT_EQ(compiled.err, "") << "warnings from " << compiler.name;
        // If the program hangs, timeout ends it after 30 seconds and returns a nonzero status, so
        // the next assertion fails instead of the test blocking.
        const CommandResult ran = run_command({"timeout", "30", exe_path});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, expected);
    }
}

}  // namespace
