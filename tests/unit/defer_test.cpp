#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

const std::string prelude =
    "namespace plix_runtime\n"
    "{\n"
    "template<class F>\n"
    "struct ScopeGuard\n"
    "{\n"
    "    F func;\n"
    "    ScopeGuard(F fn)\n"
    "        : func(static_cast<F&&>(fn))\n"
    "    {\n"
    "    }\n"
    "    ~ScopeGuard()\n"
    "    {\n"
    "        func();\n"
    "    }\n"
    "    ScopeGuard(const ScopeGuard&) = delete;\n"
    "    ScopeGuard& operator=(const ScopeGuard&) = delete;\n"
    "};\n"
    "template<class F>\n"
    "ScopeGuard(F) -> ScopeGuard<F>;\n"
    "}";

// The seven lines a deferred `close(fd);` gives at an indentation of four spaces.
const std::string guard_close_fd =
    "    plix_runtime::ScopeGuard _plix_defer_0\n"
    "    {\n"
    "        [&]()\n"
    "        {\n"
    "            close(fd);\n"
    "        }\n"
    "    };";

std::string defer_pass(const std::string& input) { return run_single_pass(plix::rewrite_defer, input); }

TEST(Defer, PreludeIsTwentyLinesOf344Bytes) {
    EXPECT_EQ(prelude.size(), 344u);
    const std::string out = defer_pass("defer done();");
    ASSERT_EQ(out.substr(0, prelude.size() + 1), prelude + "\n");
    EXPECT_EQ(out.substr(prelude.size() + 1, 24), "plix_runtime::ScopeGuard");
}

TEST(Defer, StatementAndBlockGiveTheSameGuard) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"{\n    defer close(fd);\n}", "{\n" + guard_close_fd + "\n}"},
        {"{\n    defer {\n        close(fd);\n    }\n}", "{\n" + guard_close_fd + "\n}"},
        {"{\n    defer\n    {\n        close(fd);\n    }\n}", "{\n" + guard_close_fd + "\n}"},
        {"{\n    defer   close(fd)  ;\n}", "{\n" + guard_close_fd + "\n}"},  // the statement is trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(defer_pass(c.input), prelude + "\n" + c.expected);
    }
}

TEST(Defer, BlockLinesMoveByDelta) {
    const struct {
        std::string input, expected;
    } cases[] = {
        // The "{" on a line deeper than the defer moves less; a ";" after the block stays.
        {"defer\n  {\n    a();\n  };",
         "plix_runtime::ScopeGuard _plix_defer_0\n{\n    [&]()\n    {\n      a();\n    }\n};;"},
        // A negative delta removes spaces, never past column 0; tabs are left as they are.
        {"defer\n        {\n   a();\n\tb();\n        }",
         "plix_runtime::ScopeGuard _plix_defer_0\n{\n    [&]()\n    {\na();\n\tb();\n    }\n};"},
        // Comments between the word and the block are dropped; those inside are kept.
        {"defer /* why */ { a(); /* later */ }",
         "plix_runtime::ScopeGuard _plix_defer_0\n{\n    [&]()\n    { a(); /* later */ }\n};"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(defer_pass(c.input), prelude + "\n" + c.expected);
    }
}

TEST(Defer, NumbersOnlyRewrittenDefers) {
    const std::string out = defer_pass("defer a();\nobj.defer(1);\ndefer b();\ndefer {\n}\ndefer;");
    EXPECT_NE(out.find("_plix_defer_0\n{\n    [&]()\n    {\n        a();"), std::string::npos);
    EXPECT_NE(out.find("obj.defer(1);"), std::string::npos);
    EXPECT_NE(out.find("_plix_defer_1\n{\n    [&]()\n    {\n        b();"), std::string::npos);
    EXPECT_NE(out.find("_plix_defer_2\n{\n    [&]()\n    {\n    }\n};"), std::string::npos);
    EXPECT_EQ(out.find("_plix_defer_3"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 7), "\ndefer;");
}

TEST(Defer, LeavesWhatIsNotADeferUnchanged) {
    const char* const cases[] = {
        "int main() { return 0; }",
        "file.defer(now);",
        "ptr->defer();",
        "node?.defer();",
        "Log::defer();",
        "defer;",
        "int x;\ndefer",
        "defer close(fd)",          // no ";" before the end
        "defer { close(fd);",       // the block never closes
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(defer_pass(input), input);
    }
}

TEST(Defer, PreludeFollowsTheLastIncludeLineOnce) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text("i vector\nli \"util.h\"\nint main() {\n    defer a();\n    defer b();\n}\n");
    plix::rewrite_includes(rw);
    plix::rewrite_defer(rw);
    plix::insert_runtime_prelude(rw);  // a second call finds "struct ScopeGuard" and adds nothing
    const std::string out = plix::test::concat_leading_and_text(rw.tokens);
    EXPECT_EQ(out.substr(0, 40 + prelude.size()),
              "#include <vector>\n#include \"util.h\"\n" + prelude + "\nint");
    EXPECT_EQ(out.find("struct ScopeGuard", out.find("struct ScopeGuard") + 1), std::string::npos);
}

TEST(Defer, NoPreludeWhenScopeGuardIsAlreadyMentioned) {
    EXPECT_EQ(defer_pass("// struct ScopeGuard lives elsewhere\ndefer a();"),
              "// struct ScopeGuard lives elsewhere\n"
              "plix_runtime::ScopeGuard _plix_defer_0\n{\n    [&]()\n    {\n        a();\n    }\n};");
}

// Over the generation budget the run fails, so the pass builds nothing more and marks it.
TEST(Defer, StopsAtTheGenerationBudget) {
    const std::string input = "{\n" + std::string(60, ' ') + "defer a();\n}";
    const auto run = plix::test::run_pass_with_budget(plix::rewrite_defer, input, 150);  // less than the indentation the guard would repeat
    EXPECT_TRUE(run.out_of_bytes);
    EXPECT_EQ(run.output, input);
}

}  // namespace
