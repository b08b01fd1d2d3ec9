// Whole programs: each .plix under tests/e2e/programs and examples/ is transpiled by the built
// plix, compiled by a real C++ compiler, run, and its standard output compared with <name>.out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::file_exists;
using plix::test::read_file;
using plix::test::run_command;
using plix::test::TempDir;

struct E2eProgram {
    std::string test_name;   // unique, letters, digits and underscores only
    std::string plix_path;   // absolute path of the .plix file
    bool output_required;    // tests/e2e/programs must have a .out; examples may lack one
};

// The path without its ".plix" extension, where the .args and .out files sit.
std::string stem_path(const std::string& plix_path) {
    return plix_path.substr(0, plix_path.size() - std::string(".plix").size());
}

std::string sanitized_name(const std::string& text) {
    std::string name = text;
    for (char& ch : name) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!keep) ch = '_';
    }
    return name;
}

// Every .plix file directly in `dir`, sorted by name; none when the folder is missing.
void collect_programs(const std::string& dir, const std::string& prefix, bool output_required,
                      std::vector<E2eProgram>& into) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".plix") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        const std::string stem = std::filesystem::path(path).stem().string();
        into.push_back({prefix + "_" + sanitized_name(stem), path, output_required});
    }
}

std::vector<E2eProgram> discover_programs() {
    std::vector<E2eProgram> programs;
    collect_programs(PLIX_TEST_DATA_DIR "/e2e/programs", "programs", true, programs);
    collect_programs(PLIX_SOURCE_DIR "/examples", "examples", false, programs);
    return programs;
}

// The whitespace-separated words of <name>.args, or none when the file is absent.
std::vector<std::string> extra_arguments(const std::string& plix_path) {
    const std::string args_path = stem_path(plix_path) + ".args";
    std::vector<std::string> words;
    if (!file_exists(args_path)) return words;
    std::istringstream in(read_file(args_path));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Whether `program` can be started: found on PATH (or as given), and it answers --version.
bool tool_available(const std::string& program) {
    return run_command({program, "--version"}).status == 0;
}

struct CompilerChoice {
    std::vector<std::string> command;  // compiler and flags, without file names
    std::string name;
};

// g++ unless the C++ needs <format>, which only clang++-16 with libc++ provides here.
CompilerChoice choose_compiler(const std::string& cpp_text) {
    if (cpp_text.find("#include <format>") != std::string::npos) return {plix::test::clang_libcxx_command(), "clang++-16"};
    return {plix::test::gxx_command(), "g++"};
}

std::string describe(const std::string& plix_source, const std::string& cpp_text, const std::string& detail) {
    return "--- PLIX source ---\n" + plix_source + "\n--- generated C++ ---\n" + cpp_text + "\n--- " + detail;
}

// Names the file in gtest's messages instead of dumping the record's bytes.
void PrintTo(const E2eProgram& item, std::ostream* os) { *os << item.plix_path; }

class EndToEnd : public testing::TestWithParam<E2eProgram> {};

TEST_P(EndToEnd, TranspilesCompilesRunsAndPrintsExpectedOutput) {
    const E2eProgram& program = GetParam();
    const std::string source = read_file(program.plix_path);
    const std::string stem = stem_path(program.plix_path);
    const std::string expected_path = stem + ".out";
    const bool has_expected = file_exists(expected_path);
    ASSERT_TRUE(has_expected || !program.output_required)
        << "missing expected output " << expected_path << " for " << program.plix_path;

    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty()) << "cannot create a temporary directory";
    const std::string base = std::filesystem::path(program.plix_path).stem().string();
    const std::string cpp_path = tmp.path() + "/" + base + ".cpp";
    const std::string exe_path = tmp.path() + "/" + base;

    std::vector<std::string> plix_argv{PLIX_BINARY, "--no-animation", program.plix_path, "-o", cpp_path};
    const std::vector<std::string> extra = extra_arguments(program.plix_path);
    plix_argv.insert(plix_argv.end(), extra.begin(), extra.end());
    const CommandResult transpiled = run_command(plix_argv);
    const std::string cpp_text = read_file(cpp_path);
    ASSERT_EQ(transpiled.status, 0) << describe(source, cpp_text, "plix failed ---\n" + transpiled.err);

    const CompilerChoice compiler = choose_compiler(cpp_text);
    ASSERT_TRUE(tool_available(compiler.command.front()))
        << compiler.name << " is not installed; the README test command (scripts/test) installs it";
    std::vector<std::string> compile_argv = compiler.command;
    compile_argv.insert(compile_argv.end(), {cpp_path, "-o", exe_path});
    const CommandResult compiled = run_command(compile_argv);
    ASSERT_EQ(compiled.status, 0) << describe(source, cpp_text, compiler.name + " failed ---\n" + compiled.err);

    // A program that never ends must not stall the suite.
    const CommandResult ran = run_command({"timeout", "30", exe_path});
    ASSERT_EQ(ran.status, 0) << describe(source, cpp_text,
                                         "program exited with " + std::to_string(ran.status) + " ---\n" + ran.err);
    if (has_expected) {
        EXPECT_EQ(ran.out, read_file(expected_path)) << describe(source, cpp_text, "standard output differs ---");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, testing::ValuesIn(discover_programs()),
                         [](const testing::TestParamInfo<E2eProgram>& info) { return info.param.test_name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEnd);

}  // namespace
