// Shared helpers for the test suite: running processes, temporary files, transpiling text.
#pragma once

#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"
#include "passes/rewriter.h"

namespace plix::test {

struct CommandResult {
    int status = -1;       // exit status, or 128 + signal number
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs `argv` (argv[0] found on PATH when it holds no slash) with standard input closed
// and the given extra environment variables (a value of "\x01unset" removes the variable).
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& working_dir = "");

// The compilers the end-to-end tests build generated C++ with, as a command without file
// names: g++ 12 (C++20, no <format>), and clang++-16 with libc++, which has <format>.
std::vector<std::string> gxx_command();
std::vector<std::string> clang_libcxx_command();

// Runs the built plix binary with `args`.
CommandResult run_plix_binary(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {});

// A fresh directory under the system temp folder, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes `content` to path()/name and returns the full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// The plain-emitted result of running one pass over the lexed text.
std::string run_single_pass(const std::function<void(Rewriter&)>& pass, const std::string& text);

// One row of a pass table: an input and the exact text the pass makes of it.
struct PassCase {
    std::string_view input;
    std::string_view expected;
};

// Runs `pass` over each input and expects its exact output; a failure names its input.
void expect_pass_cases(const std::function<void(Rewriter&)>& pass, const std::vector<PassCase>& cases);

// What one pass made of `text` under a generation budget of `bytes`, and whether the budget ran out.
struct BudgetedRun {
    std::string output;
    bool out_of_bytes = false;
};
BudgetedRun run_pass_with_budget(const std::function<void(Rewriter&)>& pass, const std::string& text,
                                 std::size_t bytes);

// The full pipeline over the text, without rule #1, as `plix --no-rule1` would print it.
std::string transpile_text(const std::string& text);

// Concatenation of leading and text over the tokens.
std::string concat_leading_and_text(const std::vector<Token>& tokens);

// Every field of every token, one line each, so that a difference shows where it is.
std::string describe_tokens(const std::vector<Token>& tokens);

// Runs `reference` and `pass` over the lexed `source` and expects the same tokens and flags.
// With `exact_capacity` the pass's vector has no room to spare, so a pass that rewrites in
// place when it can takes its rebuild path; otherwise it has room for twice its tokens. With
// a `budget`, each side runs under its own copy of it, and both must leave it the same.
void expect_same_as_reference(const std::function<void(Rewriter&)>& reference,
                              const std::function<void(Rewriter&)>& pass, const std::string& source,
                              bool exact_capacity, const GenerationBudget* budget = nullptr);

// `count` pieces drawn uniformly from `pieces`, each followed by a blank: generated inputs for
// comparing a pass with a reference version of it.
std::string random_source(std::mt19937& rng, const std::vector<std::string_view>& pieces, int count);

}  // namespace plix::test
