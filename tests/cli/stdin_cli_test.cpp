// `plix -` reads the program from standard input; `--name` says what messages and #line
// directives call it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::read_file;
using plix::test::run_command;
using plix::test::run_plix_binary;
using plix::test::TempDir;

// Runs plix with `args`, its standard input redirected from `input_path`, or piped from it
// through cat when `through_pipe` is set (a pipe has no size to read up front).
CommandResult run_plix_reading(const std::string& input_path, const std::vector<std::string>& args,
                               bool through_pipe = false) {
    // The second "sh" becomes $0 and input_path becomes $1. After the shift, "$@" holds the plix
    // binary and its arguments, so paths with spaces or quotes need no escaping. In the pipe form
    // the shell returns the status of the last command, which is plix and not cat.
    std::vector<std::string> argv = {"sh", "-c",
            through_pipe ? "input=$1; shift; cat \"$input\" | \"$@\"" : "input=$1; shift; exec \"$@\" < \"$input\"",
            "sh", input_path, PLIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

const std::string example_path = std::string(PLIX_SOURCE_DIR) + "/examples/tour.plix";

TEST(StandardInput, GivesTheSameOutputAsTheFile) {
    for (const bool through_pipe : {false, true}) {
        SCOPED_TRACE(through_pipe ? "through a pipe" : "from a file");
        const CommandResult from_file = run_plix_binary({example_path});
        // Stops here if the plain file run fails, because matching output from two failed runs
        // would prove nothing.
        ASSERT_EQ(from_file.status, 0) << from_file.err;
        const CommandResult piped = run_plix_reading(example_path, {"-"}, through_pipe);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(piped.out, from_file.out);

        // With the file's path as the name, even the #line directives are the same.
        const CommandResult file_lines = run_plix_binary({example_path, "-g"});
        const CommandResult named_lines = run_plix_reading(example_path, {"-g", "--name", example_path, "-"}, through_pipe);
        EXPECT_EQ(named_lines.status, 0);
        EXPECT_EQ(named_lines.out, file_lines.out);
    }
}

TEST(StandardInput, MessagesAndLineDirectivesNameStdinOrTheGivenName) {
    TempDir dir;
    const std::string program = dir.write("program.plix", "int main() {\n    p \"hi\";\n}\n");
    // Expects the #line directive after the generated include, so that the compiler numbers the
    // user's own text from 1 despite the added line above it.
    const auto with_line_name = [](const std::string& name) {
        return "#include <iostream>\n#line 1 \"" + name + "\"\nint main() {\n    std::cout << \"hi\" << std::endl;\n}\n";
    };
    const CommandResult plain = run_plix_reading(program, {"-", "-g"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, with_line_name("<stdin>"));
    const CommandResult named = run_plix_reading(program, {"-g", "--name", "src/app.plix", "-"});
    EXPECT_EQ(named.out, with_line_name("src/app.plix"));
    const CommandResult unnamed = run_plix_reading(program, {"-g", "--name", "", "-"});
    EXPECT_EQ(unnamed.out, with_line_name("<stdin>"));  // an empty name keeps the default

    // The two findings are the q at column 18 and the q at column 27. The r at column 25 is a
    // single letter too, yet it is not reported.
    const std::string reserved = dir.write("reserved.plix", "int main() { int q = 1; r q; }\n");
    const std::string tail = ": error: single-letter identifier 'q' is reserved; user names must be 2+ characters (rule #1)\n";
    const CommandResult finding = run_plix_reading(reserved, {"-"});
    EXPECT_EQ(finding.status, 1);
    EXPECT_EQ(finding.out, "");
    EXPECT_EQ(finding.err, "<stdin>:1:18" + tail + "<stdin>:1:27" + tail + "2 error(s); pass --no-rule1 to bypass.\n");

    // --name renames a file given by its path too.
    const CommandResult renamed = run_plix_binary({reserved, "--name", "shown.plix"});
    EXPECT_EQ(renamed.status, 1);
    // The prefix is exactly 16 characters, 10 for "shown.plix" and 6 for ":1:18:", so a different
    // name or position breaks the match.
    EXPECT_EQ(renamed.err.substr(0, 16), "shown.plix:1:18:");
}

TEST(StandardInput, RefusalsNameTheInput) {
    TempDir dir;
    std::string nested = "int main() { auto value = ";
    for (int k = 0; k < 10000; ++k) nested += "holder?.item ?? ";
    nested += "0; }\n";
    const std::string program = dir.write("nested.plix", nested);
    const CommandResult refused = run_plix_reading(program, {"-", "-o", dir.path() + "/out.cpp"});
    EXPECT_EQ(refused.status, 1);
    // Takes the expected text from the driver's own function, with only too_deep set, so the test
    // pins the input name and the reason for refusal while the wording stays free to change.
    EXPECT_EQ(refused.err, plix::budget_failure_message("<stdin>", [] {
                  plix::GenerationBudget deep;
                  deep.too_deep = true;
                  return deep;
              }()));
    EXPECT_FALSE(plix::test::file_exists(dir.path() + "/out.cpp"));
}

TEST(StandardInput, ArgumentsAroundTheDash) {
    // Each row gives the arguments, then the expected input path and name. A dash counts as the
    // input only in a positional place: in the "--name", "-", "x.plix" row it is the option's
    // value, and the input is x.plix. When --name is repeated, the last value wins.
    const struct {
        std::vector<std::string> args;
        std::string input, name;
    } cases[] = {
        {{"-"}, "-", ""},
        {{"x.plix", "-"}, "-", ""},  // the last positional wins, as for paths
        {{"-", "x.plix"}, "x.plix", ""},
        {{"--name", "-", "x.plix"}, "x.plix", "-"},
        {{"--name", "a", "--name", "b", "-"}, "-", "b"},
        {{"-o", "-", "-"}, "-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const plix::ParsedArguments parsed = plix::parse_arguments(c.args);
        // A finished parse means there is nothing left to run, so the option fields are compared
        // only when parsing is to be followed by a run.
        ASSERT_FALSE(parsed.finished);
        EXPECT_EQ(parsed.options.input_path, c.input);
        EXPECT_EQ(parsed.options.name, c.name);
    }
    // The first dash is the value of -o and the second is the input, so both ends can be a dash at
    // once.
    EXPECT_EQ(plix::parse_arguments({"-o", "-", "-"}).options.output_path, "-");
    // With no value after it, a trailing --name is reported as an unknown option. The status is 2,
    // unlike the 1 given for findings in the source.
    const plix::ParsedArguments dangling = plix::parse_arguments({"x.plix", "--name"});
    EXPECT_TRUE(dangling.finished);
    EXPECT_EQ(dangling.status, 2);
    EXPECT_EQ(dangling.err_text, "unknown option: --name\n");
}

}  // namespace
