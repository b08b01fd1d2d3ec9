/*
 * Backs the tests in two ways: it runs programs as child processes with captured output, and it
 * runs passes over text in the test's own process. A child's output flows through two pipes into a
 * result, with temporary directories to hold the files it works on. The in-process helpers lex
 * text into a fresh rewriter, apply a pass and join the tokens again, so runs share no state. The
 * comparison helper does this twice, once per pass, and checks both outcomes.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/driver.h"
#include "lexer/lexer.h"

extern char** environ;

namespace plix::test {

namespace {

// Reads both pipes until they close, so neither side blocks on a full pipe.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // A hang-up sets revents too, so the final read that returns 0 still happens.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error retires this pipe. poll skips negative descriptors,
                // so the other pipe can go on alone.
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& working_dir) {
    CommandResult result;
    int out_pipe[2];
    int err_pipe[2];
    // Without pipes nothing is started and status keeps its -1.
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // A program that reads its input gets end of file at once instead of waiting on the
        // terminal.
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            close(null_fd);
        }
        // These changes happen after the fork, so the test process keeps its own environment. They
        // also come before execvp, so a PATH given here decides where the program is found.
        for (const auto& [name, value] : env) {
            if (value == "\x01unset") {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // _exit skips the exit handlers and stream buffers inherited from the test process, which
        // would otherwise run or be flushed twice.
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        std::vector<char*> raw;
        // The pointers borrow from argv's strings, and the list must end with a null pointer.
        for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        // Reached only when execvp fails, since on success it does not return.
        _exit(127);
    }
    // While the parent holds a write end, the pipes never report end of file and drain would not
    // return.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Draining comes before waiting: a child that fills a pipe would block, and waitpid with it.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit code of 3 stays 3, while death by signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult run_plix_binary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv{PLIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, env);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plix-test-XXXXXX").string();
    // mkdtemp fills in the X's inside pattern and returns a pointer into it, so the name is
    // copied. On failure path_ stays empty and the destructor does nothing.
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? std::string(made) : std::string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) {
        // Undo any chmod a test made so the tree can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            // An entry gets its permissions back before the iterator advances into it, so a locked
            // directory can be entered. The error_code overloads report failures without throwing
            // from the destructor.
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string full = path_ + "/" + name;
    // The name may hold folders: for "a/b.plix" the folder "a" is made first.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string run_single_pass(const std::function<void(Rewriter&)>& pass, const std::string& text) {
    Rewriter rw;
    rw.tokens = tokenize_text(rw.texts, text);
    pass(rw);
    std::string out;
    for (const Token& t : rw.tokens) out += t.leading() + t.text();
    return out;
}

void expect_pass_cases(const std::function<void(Rewriter&)>& pass, const std::vector<PassCase>& cases) {
    for (const PassCase& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(run_single_pass(pass, std::string(c.input)), c.expected);
    }
}

BudgetedRun run_pass_with_budget(const std::function<void(Rewriter&)>& pass, const std::string& text,
                                 std::size_t bytes) {
    GenerationBudget budget;
    budget.bytes_left = bytes;
    Rewriter rw;
    rw.tokens = tokenize_text(rw.texts, text);
    // The budget is a local that the rewriter only points to, so its flag can be read after the
    // pass.
    rw.budget = &budget;
    pass(rw);
    return {concat_leading_and_text(rw.tokens), budget.out_of_bytes};
}

std::string transpile_text(const std::string& text) {
    Rewriter rw;
    rw.tokens = tokenize_text(rw.texts, text);
    return run_pipeline(rw, false, "input.plix");
}

std::string concat_leading_and_text(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) out += t.leading() + t.text();
    return out;
}

std::string describe_tokens(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        out += std::to_string(static_cast<int>(t.kind)) + " [" + t.leading() + "][" + t.text() + "] " +
               std::to_string(t.line) + "\n";
    }
    return out;
}

void expect_same_as_reference(const std::function<void(Rewriter&)>& reference,
                              const std::function<void(Rewriter&)>& pass, const std::string& source,
                              bool exact_capacity, const GenerationBudget* budget) {
    SCOPED_TRACE(source);
    // Without a budget both copies are defaults that no rewriter sees, so the budget checks at the
    // end hold trivially.
    GenerationBudget expected_budget = budget != nullptr ? *budget : GenerationBudget{};
    GenerationBudget actual_budget = expected_budget;
    Rewriter expected;
    expected.tokens = tokenize_text(expected.texts, source);
    Rewriter actual;
    actual.tokens = tokenize_text(actual.texts, source);
    if (exact_capacity) {
        actual.tokens.shrink_to_fit();
    } else {
        // Ten tokens, for example, get room for at least 28.
        actual.tokens.reserve(2 * actual.tokens.size() + 8);
    }
    if (budget != nullptr) {
        expected.budget = &expected_budget;
        actual.budget = &actual_budget;
    }
    reference(expected);
    pass(actual);
    EXPECT_EQ(describe_tokens(actual.tokens), describe_tokens(expected.tokens));
    EXPECT_EQ(actual.uses_cout, expected.uses_cout);
    EXPECT_EQ(actual.uses_format, expected.uses_format);
    EXPECT_EQ(actual.chain_counter, expected.chain_counter);
    EXPECT_EQ(actual_budget.bytes_left, expected_budget.bytes_left);
    EXPECT_EQ(actual_budget.out_of_bytes, expected_budget.out_of_bytes);
    EXPECT_EQ(actual_budget.too_deep, expected_budget.too_deep);
}

std::string random_source(std::mt19937& rng, const std::vector<std::string_view>& pieces, int count) {
    // pieces must not be empty, or size() - 1 wraps around. The caller's generator advances with
    // each draw, so repeated calls continue one sequence.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string source;
    for (int n = count; n > 0; --n) {
        source += pieces[pick(rng)];
        source += ' ';
    }
    return source;
}

std::vector<std::string> gxx_command() { return {"g++", "-std=c++20"}; }

std::vector<std::string> clang_libcxx_command() {
    return {"clang++-16", "-std=c++20", "-stdlib=libc++", "-fexperimental-library"};
}

}  // namespace plix::test
