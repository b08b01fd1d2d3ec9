// Everyday forms around "??", "??=", defer, which labels and added headers, and the null-safe
// chain example, as whole programs: each .plix under tests/e2e/forms, and
// examples/null_safe_chains.plix, is transpiled, compiled with g++ (unless it needs <format>)
// and with clang++-16 and libc++, both with -Wall -Wextra, run, and its output compared with
// <name>.out. A <name>.<MACRO>.out beside it asks for one more build with -D<MACRO>. A
// <name>_header.plix is a header: it is transpiled to <name>_header.h for the others to include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::file_exists;
using plix::test::read_file;
using plix::test::run_command;
using plix::test::TempDir;

const std::string forms_dir = PLIX_TEST_DATA_DIR "/e2e/forms";

bool is_header(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    return stem.size() > 7 && stem.compare(stem.size() - 7, 7, "_header") == 0;
}

std::vector<std::filesystem::path> form_files(bool headers) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(forms_dir)) {
        if (entry.path().extension() == ".plix" && is_header(entry.path()) == headers) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The macros of the <name>.<MACRO>.out files beside a program.
std::vector<std::string> macro_variants(const std::filesystem::path& plix) {
    std::vector<std::string> macros;
    const std::string prefix = plix.stem().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(plix.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".out" || name.size() <= prefix.size() + 4 ||
            name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        macros.push_back(name.substr(prefix.size(), name.size() - prefix.size() - 4));
    }
    std::sort(macros.begin(), macros.end());
    return macros;
}

std::vector<std::vector<std::string>> compilers_for(const std::string& cpp_text) {
    std::vector<std::vector<std::string>> compilers;
    if (cpp_text.find("#include <format>") == std::string::npos) compilers.push_back(plix::test::gxx_command());
    compilers.push_back(plix::test::clang_libcxx_command());
    return compilers;
}

TEST(EverydayForms, ProgramsPrintWhatTheyMeanWithBothCompilers) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    for (const auto& header : form_files(true)) {
        const std::string out = tmp.path() + "/" + header.stem().string() + ".h";
        ASSERT_EQ(run_command({PLIX_BINARY, "--no-animation", header.string(), "-o", out}).status, 0) << header;
    }
    std::vector<std::filesystem::path> programs = form_files(false);
    ASSERT_FALSE(programs.empty());
    programs.emplace_back(PLIX_SOURCE_DIR "/examples/null_safe_chains.plix");
    for (const auto& plix : programs) {
        SCOPED_TRACE(plix.string());
        const std::string cpp = tmp.path() + "/" + plix.stem().string() + ".cpp";
        ASSERT_EQ(run_command({PLIX_BINARY, "--no-animation", plix.string(), "-o", cpp}).status, 0);
        const std::string cpp_text = read_file(cpp);
        std::vector<std::string> macros = macro_variants(plix);
        macros.insert(macros.begin(), "");
        for (const std::string& macro : macros) {
            const std::string expected_path = plix.parent_path().string() + "/" + plix.stem().string() +
                                              (macro.empty() ? "" : "." + macro) + ".out";
            ASSERT_TRUE(file_exists(expected_path)) << expected_path;
            for (std::vector<std::string> compile : compilers_for(cpp_text)) {
                SCOPED_TRACE(compile.front() + (macro.empty() ? "" : " -D" + macro));
                const std::string exe = tmp.path() + "/program";
                compile.insert(compile.end(), {"-Wall", "-Wextra", "-I", tmp.path(), cpp, "-o", exe});
                if (!macro.empty()) compile.push_back("-D" + macro);
                const CommandResult compiled = run_command(compile);
                ASSERT_EQ(compiled.status, 0) << compiled.err << "\n--- generated C++ ---\n" << cpp_text;
                EXPECT_EQ(compiled.err, "") << "warnings:\n" << compiled.err;
                const CommandResult ran = run_command({"timeout", "30", exe});
                ASSERT_EQ(ran.status, 0) << ran.err;
                EXPECT_EQ(ran.out, read_file(expected_path));
            }
        }
    }
}

// With -g, an error in deferred code is reported at the PLIX line where it was written.
TEST(EverydayForms, DeferredCodeErrorsPointAtTheirPlixLine) {
    TempDir tmp;
    const std::string plix = tmp.write("pages.plix",
                                       "int main() {\n    int pages = 0;\n    defer {\n        pages = 1;\n"
                                       "        pages = \"x\";\n    }\n    defer pages = \"y\";\n    r pages;\n}\n");
    const std::string cpp = tmp.path() + "/pages.cpp";
    ASSERT_EQ(run_command({PLIX_BINARY, "--no-animation", "-g", plix, "-o", cpp}).status, 0);
    std::vector<std::string> syntax_check = plix::test::gxx_command();
    syntax_check.insert(syntax_check.end(), {"-fsyntax-only", cpp});
    const CommandResult compiled = run_command(syntax_check);
    EXPECT_NE(compiled.status, 0);
    EXPECT_NE(compiled.err.find("pages.plix:5:"), std::string::npos) << compiled.err;
    EXPECT_NE(compiled.err.find("pages.plix:7:"), std::string::npos) << compiled.err;
}

}  // namespace
