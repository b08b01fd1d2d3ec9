// With -g, a real C++ compiler reports an error in the generated code at the PLIX file and
// line where the user wrote it, also below text that the passes generated over many lines.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::read_file;
using plix::test::run_command;
using plix::test::run_plix_binary;
using plix::test::TempDir;

// What first_error extracts from one compiler run. The defaults stand for "no error line seen", so
// file and line mean something only when found is true, and the tests assert found before
// comparing them.
struct CompilerError {
    bool found = false;
    std::string file;
    int line = 0;
};

// The first "file:line:col: error:" (or "fatal error:") line of a compiler's messages.
CompilerError first_error(const std::string& messages) {
    // The leading group is greedy, so a path with spaces, quotes or colons is captured whole up to
    // the last line and column pair that precedes "error: ". Warnings and notes do not match, nor
    // do errors printed without a position. Being static, the pattern is compiled once for all
    // calls.
    static const std::regex error_line(R"(^(.*):([0-9]+):[0-9]+: (fatal )?error: )");
    std::istringstream lines(messages);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_search(text, match, error_line)) return {true, match[1].str(), std::stoi(match[2].str())};
    }
    // Reached when no line matched, including for empty messages.
    return {};
}

// With -fsyntax-only the compiler still does full type checking but neither writes an object file
// nor links, so a source without main can be checked too.
std::vector<std::string> syntax_check_command(bool needs_format, const std::string& cpp_path) {
    std::vector<std::string> command = needs_format ? plix::test::clang_libcxx_command() : plix::test::gxx_command();
    command.insert(command.end(), {"-fsyntax-only", cpp_path});
    return command;
}

// Keeps the result of each stage, so that a failed assertion can show the generated C++ and both
// programs' messages together.
struct Checked {
    CommandResult plix;
    std::string cpp_text;
    CommandResult compiler;
};

// Writes the PLIX source, runs plix -g on it and checks the C++ with the compiler.
Checked transpile_and_check(const std::string& plix_path, const std::string& source, bool needs_format) {
    // No status is checked here: the compiler is started even if plix failed. Callers must
    // therefore assert plix.status before they read anything into the compiler's result.
    Checked result;
    {
        // The inner block closes the stream, which flushes the source to disk before plix opens
        // it. Binary mode writes the line feeds unchanged.
        std::ofstream out(plix_path, std::ios::binary);
        out << source;
    }
    // The C++ file gets a different name from the source, so a message that names the .plix path
    // can only come from a line directive.
    const std::string cpp_path = plix_path + ".cpp";
    result.plix = run_plix_binary({"-g", "--no-animation", plix_path, "-o", cpp_path});
    result.cpp_text = read_file(cpp_path);
    result.compiler = run_command(syntax_check_command(needs_format, cpp_path));
    return result;
}

// Streamed into the assertions, it runs only when one fails, because gtest evaluates the streamed
// message on failure alone.
std::string describe(const std::string& source, const Checked& checked) {
    return "--- PLIX source ---\n" + source + "\n--- generated C++ ---\n" + checked.cpp_text +
           "\n--- plix ---\n" + checked.plix.err + "--- compiler ---\n" + checked.compiler.err;
}

// One source with a single intended type error. The compiler's first error is the one compared, so
// a new case must not cause an earlier error elsewhere.
struct ErrorCase {
    const char* name;
    std::string source;
    int error_line;     // the PLIX line holding the deliberate type error
    bool needs_format;  // the output includes <format>: checked with clang++ and libc++
};

// Most cases put the error below a construct whose C++ may take more or fewer lines than its
// source, where a missing directive would shift the number. The "inside" cases put it within
// rewritten text instead: a fallback of "none" for an int member fails in the conversion to int,
// and must still be reported at the line of the chain.
const ErrorCase error_cases[] = {
    {"blank lines and comments",
     "// A deliberate type error after blank lines and comments.\n"
     "\n"
     "\n"
     "/* a block comment\n"
     "   over two lines */\n"
     "int first_value = 1;\n"
     "\n"
     "    // the next line is wrong\n"
     "    int wrong_value = \"text\";\n"
     "int main() { return first_value; }\n",
     9, false},
    {"after an expression body",
     "int twice(int num) => num * 2;\n"
     "int wrong_value = \"text\";\n"
     "int main() { return twice(2); }\n",
     2, false},
    {"inside an expression body",
     "\n"
     "int twice(int num) => num * \"two\";\n"
     "int main() { return twice(2); }\n",
     2, false},
    {"inside an arrow lambda's body",
     "int main() {\n"
     "    auto answer = => 42 + \"text\" * 2;\n"
     "    return answer();\n"
     "}\n",
     2, false},
    {"after an expression-bodied lambda",
     "int main() {\n"
     "    auto inc = [](int num) => num + 1;\n"
     "    int wrong_value = \"text\";\n"
     "    return inc(1);\n"
     "}\n",
     3, false},
    {"after an arrow lambda",
     "int main() {\n"
     "    auto answer = => 42;\n"
     "    int wrong_value = \"text\";\n"
     "    return answer();\n"
     "}\n",
     3, false},
    {"after a printing arrow lambda and its inserted header",
     "int main() {\n"
     "    auto shout = => p 42;\n"
     "    shout();\n"
     "    int wrong_value = \"text\";\n"
     "}\n",
     4, false},
    {"after a null-safe chain",
     "struct Address { int zip = 0; };\n"
     "struct User { Address* address = nullptr; };\n"
     "int zip_of(User* user) { return user?.address?.zip; }\n"
     "int wrong_value = \"text\";\n",
     4, false},
    {"after a null-safe chain with a fallback",
     "struct Address { int zip = 0; };\n"
     "struct User { Address* address = nullptr; };\n"
     "int zip_of(User* user) {\n"
     "    int zip = user?.address?.zip ?? -1;\n"
     "    int wrong_value = \"text\";\n"
     "    return zip;\n"
     "}\n",
     5, false},
    {"inside a null-safe chain's fallback",
     "struct User { int age = 0; };\n"
     "int main() { User* user = nullptr;\n"
     "    auto shown = user?.age ?? \"none\";\n"
     "    return shown; }\n",
     3, false},
    {"inside a fallback after a chain of calls, then below it",
     "struct User { int age() const { return 1; } User* next() { return this; } };\n"
     "int main() { User* user = nullptr;\n"
     "    auto shown = user?.next()?.age() ?? \"none\";\n"
     "    return shown; }\n",
     3, false},
    {"inside a chain that starts its line",
     "struct Node { void flush() {} };\n"
     "int main() { Node* ptr = nullptr;\n"
     "\n"
     "    ptr?.flush(\"now\");\n"
     "    return 0; }\n",
     4, false},
    {"after the defer prelude at the start of the file",
     "void cleanup() {}\n"
     "void work() {\n"
     "    defer cleanup();\n"
     "    int wrong_value = \"text\";\n"
     "}\n",
     4, false},
    {"after the defer prelude behind an include line",
     "i string\n"
     "\n"
     "std::string log_text;\n"
     "void work() {\n"
     "    defer {\n"
     "        log_text += \"done\";\n"
     "    }\n"
     "    int wrong_value = \"text\";\n"
     "}\n",
     8, false},
    {"on line 1 after an inserted header",
     "int wrong_value = \"text\";\n"
     "int main() {\n"
     "    p wrong_value;\n"
     "}\n",
     1, false},
    {"after an inserted header and a print",
     "int main() {\n"
     "    p \"hello\";\n"
     "    int wrong_value = \"text\";\n"
     "}\n",
     3, false},
    {"after an inserted format header",
     "i string\n"
     "auto text = $\"sum {1 + 2}\";\n"
     "\n"
     "int wrong_value = \"text\";\n",
     4, true},
};

// Runs the stages in order for each case: plix must succeed, the compiler must fail, and its first
// error must name the source's path and line. A failed ASSERT ends the whole test, so later cases
// do not run, while a failed EXPECT lets the loop go on.
TEST(LineDirectivesCompile, CompilerNamesThePlixFileAndLine) {
    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string plix_path = dir.path() + "/program.plix";
        const Checked checked = transpile_and_check(plix_path, c.source, c.needs_format);
        ASSERT_EQ(checked.plix.status, 0) << describe(c.source, checked);
        // A case that compiles would prove nothing about positions, so success here counts as a
        // failure.
        ASSERT_NE(checked.compiler.status, 0) << describe(c.source, checked);
        const CompilerError error = first_error(checked.compiler.err);
        ASSERT_TRUE(error.found) << describe(c.source, checked);
        // The full path is compared, so the name of the generated program.plix.cpp would not pass.
        EXPECT_EQ(error.file, plix_path) << describe(c.source, checked);
        EXPECT_EQ(error.line, c.error_line) << describe(c.source, checked);
    }
}

// A quote and spaces in the path reach the compiler's message as they are on disk.
TEST(LineDirectivesCompile, PathWithAQuoteIsNamedExactly) {
    TempDir dir;
    // The quote has to be escaped inside the directive's string literal, or the literal would end
    // early. The compiler undoes the escape when it prints the path.
    const std::string folder = dir.path() + "/we\"ird dir";
    ASSERT_EQ(run_command({"mkdir", folder}).status, 0);
    const std::string plix_path = folder + "/my program.plix";
    const std::string source = "int count = 1;\n\n\nint wrong_value = \"text\";\n";
    const Checked checked = transpile_and_check(plix_path, source, false);
    ASSERT_EQ(checked.plix.status, 0) << describe(source, checked);
    const CompilerError error = first_error(checked.compiler.err);
    ASSERT_TRUE(error.found) << describe(source, checked);
    EXPECT_EQ(error.file, plix_path);
    EXPECT_EQ(error.line, 4);
}

// A file name holding line feeds and a directive cannot inject a line into the C++.
TEST(LineDirectivesCompile, PathWithLineFeedsInjectsNothing) {
    TempDir dir;
    // Written out raw, the first line feed would end the directive and leave "#error injected" as
    // a line of its own, which stops compilation.
    const std::string plix_path = dir.path() + "/evil\"\n#error injected\n.plix";
    // This source has no error, so a compiler failure would point to the path's text or to the
    // generated code.
    const std::string source = "int count = 1;\n\nint total = count;\n";
    const Checked checked = transpile_and_check(plix_path, source, false);
    ASSERT_EQ(checked.plix.status, 0) << describe(source, checked);
    EXPECT_EQ(checked.compiler.status, 0) << describe(source, checked);
    // Checks the escaped form itself: the quote becomes a backslash and a quote, and each line
    // feed becomes \012. An octal escape takes at most three digits, so the characters after it
    // cannot be absorbed into it.
    EXPECT_NE(checked.cpp_text.find("evil\\\"\\012#error injected\\012.plix"), std::string::npos) << checked.cpp_text;
}

}  // namespace
