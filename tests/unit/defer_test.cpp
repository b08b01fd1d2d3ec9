#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// The prelude of a file that includes a local header, which may hold a prelude of its own.
const std::string guarded_prelude =
    "#ifndef PLIX_RUNTIME_SCOPE_GUARD\n#define PLIX_RUNTIME_SCOPE_GUARD\n" + prelude + "\n#endif";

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
    rw.tokens = plix::tokenize_text(rw.texts, "i vector\nli \"util.h\"\nint main() {\n    defer a();\n    defer b();\n}\n");
    plix::rewrite_includes(rw);
    plix::rewrite_defer(rw);
    plix::insert_runtime_prelude(rw);  // a second call finds "struct ScopeGuard" and adds nothing
    const std::string out = plix::test::concat_leading_and_text(rw.tokens);
    EXPECT_EQ(out.substr(0, 40 + guarded_prelude.size()),
              "#include <vector>\n#include \"util.h\"\n" + guarded_prelude + "\nint");
    EXPECT_EQ(out.find("struct ScopeGuard", out.find("struct ScopeGuard") + 1), std::string::npos);
}

TEST(Defer, NoPreludeWhenScopeGuardIsAlreadyMentioned) {
    EXPECT_EQ(defer_pass("// struct ScopeGuard lives elsewhere\ndefer a();"),
              "// struct ScopeGuard lives elsewhere\n"
              "plix_runtime::ScopeGuard _plix_defer_0\n{\n    [&]()\n    {\n        a();\n    }\n};");
}

// Only the exact words "struct ScopeGuard", anywhere in a token's text, count as a mention.
TEST(Defer, FindsTheMentionAnywhereInAText) {
    const std::pair<const char*, bool> cases[] = {
        {"//struct ScopeGuard", true},          {"/*struct ScopeGuard*/", true},
        {"// G Guard struct ScopeGuard", true}, {"\"struct ScopeGuard\"", true},
        {"// struct ScopeGuar", false},          {"// struct  ScopeGuard", false},
        {"// ScopeGuard struct G", false},       {"// struct scopeGuard", false},
    };
    for (const auto& [comment, mentioned] : cases) {
        SCOPED_TRACE(comment);
        const std::string out = defer_pass(std::string(comment) + "\ndefer a();");
        EXPECT_EQ(out.find("namespace plix_runtime") == std::string::npos, mentioned);
        EXPECT_NE(out.find("_plix_defer_0"), std::string::npos);
    }
}

// Over the generation budget the run fails, so the pass builds nothing more and marks it.
TEST(Defer, StopsAtTheGenerationBudget) {
    const std::string input = "{\n" + std::string(60, ' ') + "defer a();\n}";
    const auto run = plix::test::run_pass_with_budget(plix::rewrite_defer, input, 150);  // less than the indentation the guard would repeat
    EXPECT_TRUE(run.out_of_bytes);
    EXPECT_EQ(run.output, input);
}

// The pass as it was before it decided first and then moved tokens: it copies every token into
// a new vector, finds braces and semicolons through full side tables, and inserts the prelude
// afterwards. Kept here only as the reference for the differential test below.
namespace reference {

using plix::Rewriter;
using plix::Token;
using plix::TokenKind;

bool is_defer_keyword(const Rewriter& rw, int i) {
    if (!plix::is_identifier(rw.tokens[i], "defer")) return false;
    const int p = plix::prev_significant(rw, i);
    return p < 0 || !plix::is_member_access(rw.tokens[p]);
}

std::vector<int> closing_braces(const Rewriter& rw) {
    std::vector<int> close_of(rw.tokens.size(), -1);
    std::vector<int> open;
    for (int k = 0; k < plix::token_count(rw); ++k) {
        if (plix::is_punct(rw.tokens[k], "{")) {
            open.push_back(k);
        } else if (plix::is_punct(rw.tokens[k], "}") && !open.empty()) {
            close_of[open.back()] = k;
            open.pop_back();
        }
    }
    return close_of;
}

// The first ";" outside brackets and braces from `from` on, or the unmatched closer or End
// that comes first; the token count when the tokens run out.
int statement_end(const Rewriter& rw, int from) {
    int depth = 0;
    for (int k = from; k < plix::token_count(rw); ++k) {
        const Token& t = rw.tokens[k];
        if (plix::is_punct(t, "(") || plix::is_punct(t, "[") || plix::is_punct(t, "{")) {
            ++depth;
        } else if (plix::is_punct(t, ")") || plix::is_punct(t, "]") || plix::is_punct(t, "}")) {
            if (depth == 0) return k;
            --depth;
        } else if ((depth == 0 && plix::is_punct(t, ";")) || t.kind == TokenKind::End) {
            return k;
        }
    }
    return plix::token_count(rw);
}

std::string reindent(const std::string& body, int delta) {
    if (delta == 0) return body;
    std::string out;
    for (std::size_t at = 0; at < body.size();) {
        const char ch = body[at++];
        out += ch;
        if (ch != '\n') continue;
        int spaces = 0;
        for (; at < body.size() && body[at] == ' '; ++at) ++spaces;
        out.append(static_cast<std::size_t>(std::max(0, spaces + delta)), ' ');
    }
    return out;
}

std::size_t guard_overhead(const std::string& indent) { return 7 * indent.size() + 64; }

// The deferred code keeps its tokens, so a mention counts only within one token of the input.
bool mentions_scope_guard(const Rewriter& rw) {
    for (const Token& t : rw.tokens) {
        if (t.text().find("struct ScopeGuard") != std::string::npos) return true;
    }
    return false;
}

void insert_prelude(Rewriter& rw) {
    int last_include = -1;
    bool local_include = false;
    for (int k = 0; k < plix::token_count(rw); ++k) {
        const std::string_view text = rw.tokens[k].text();
        if (rw.tokens[k].kind == TokenKind::Identifier && text.compare(0, 8, "#include") == 0) {
            last_include = k;
            local_include = local_include || text.compare(0, 10, "#include \"") == 0;
        }
    }
    const std::string text = local_include ? guarded_prelude : prelude;
    if (last_include >= 0) {
        rw.tokens.insert(rw.tokens.begin() + last_include + 1,
                         plix::make_created(rw, TokenKind::Identifier, plix::keep(rw, text), "\n"));
    } else {
        rw.tokens.insert(rw.tokens.begin(),
                         plix::make_created(rw, TokenKind::Identifier, plix::keep(rw, text + "\n"), ""));
    }
}

void rewrite_defer(Rewriter& rw) {
    const std::vector<int> close_of = closing_braces(rw);
    const bool mentioned = mentions_scope_guard(rw);
    plix::IndentCursor cursor;
    std::vector<Token> out;
    std::int32_t defer_counter = 0;
    bool rewrote_any = false;
    for (int i = 0; i < plix::token_count(rw);) {
        const Token& t = rw.tokens[i];
        if (!is_defer_keyword(rw, i) || plix::budget_exceeded(rw)) {
            out.push_back(t);
            ++i;
            continue;
        }
        const std::string indent(plix::indent_at(rw, cursor, i));
        const int j = plix::next_significant(rw, i);
        std::string body;
        int next = -1;
        if (j < plix::token_count(rw) && plix::is_punct(rw.tokens[j], "{")) {
            const std::string_view open_indent = plix::indent_at(rw, cursor, j);
            const int close = close_of[j];
            if (close >= 0) {
                const int delta = static_cast<int>(indent.size()) + 4 - static_cast<int>(open_indent.size());
                const std::string block = plix::join_tokens(rw, j, close + 1);
                const auto lines = static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
                const std::size_t grown = block.size() + lines * static_cast<std::size_t>(std::max(0, delta));
                if (plix::charge_generated(rw, grown + guard_overhead(indent))) {
                    body = reindent(block, delta);
                    next = close + 1;
                }
            }
        } else if (i + 1 < plix::token_count(rw)) {
            const int k = statement_end(rw, i + 1);
            if (k < plix::token_count(rw) && plix::is_punct(rw.tokens[k], ";") && k != i + 1) {
                const std::string expr = plix::trim(plix::join_tokens(rw, i + 1, k));
                if (plix::charge_generated(rw, expr.size() + 3 * indent.size() + guard_overhead(indent))) {
                    body = "{\n" + indent + "        " + expr + ";\n" + indent + "    }";
                    next = k + 1;
                }
            }
        }
        if (next < 0) {
            out.push_back(t);
            ++i;
            continue;
        }
        const std::string name = "_plix_defer_" + std::to_string(defer_counter++);
        out.push_back(plix::make_created(rw, TokenKind::Identifier,
                                         plix::keep(rw, "plix_runtime::ScopeGuard " + name + "\n" + indent + "{\n" +
                                                            indent + "    [&]()\n" + indent + "    " + body + "\n" +
                                                            indent + "};"),
                                         t.leading()));
        rewrote_any = true;
        i = next;
    }
    rw.tokens = std::move(out);
    if (rewrote_any && !mentioned) insert_prelude(rw);
}

}  // namespace reference

// Pieces that reach every branch: both forms, member names, open blocks, missing ";", comments,
// lines at several depths, include lines before, between and after defers, and text that
// mentions the guard's definition.
const char* const defer_pieces[] = {
    "defer", "defer", "defer ", " ", "\n", "\n    ", "\n  ", "\n        ", "\t", "{", "}", "{\n", "\n}",
    ";", "a()", "x + 1", ".", "->", "::", "?.", "// note\n", "/* c */", "struct ScopeGuard",
    "\"struct ScopeGuard\"", "i vector\n", "li \"a.h\"\n", "#include <x>\n", "obj", "(", ")",
};

std::string random_defer_source(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(defer_pieces) - 1);
    std::string source;
    for (int n = count(rng); n > 0; --n) source += defer_pieces[pick(rng)];
    return source;
}

// The same tokens, flags and budget state as the reference pass, on generated sources, with
// and without a small generation budget.
TEST(Defer, MatchesTheReferencePassOnGeneratedSources) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    std::uniform_int_distribution<std::size_t> bytes(0, 400);
    for (int run = 0; run < 3000; ++run) {
        const std::string source = random_defer_source(rng);
        SCOPED_TRACE(testing::PrintToString(source));
        const bool budgeted = run % 3 == 0;
        plix::GenerationBudget budget_new;
        budget_new.bytes_left = bytes(rng);
        budget_new.depth_left = 8;
        plix::GenerationBudget budget_old = budget_new;
        plix::Rewriter fast;
        fast.tokens = plix::tokenize_text(fast.texts, source);
        plix::rewrite_includes(fast);
        plix::Rewriter old;
        old.tokens = fast.tokens;
        if (budgeted) {
            fast.budget = &budget_new;
            old.budget = &budget_old;
        }
        plix::rewrite_defer(fast);
        reference::rewrite_defer(old);
        ASSERT_EQ(plix::test::concat_leading_and_text(fast.tokens), plix::test::concat_leading_and_text(old.tokens));
        ASSERT_EQ(budget_new.bytes_left, budget_old.bytes_left);
        ASSERT_EQ(budget_new.out_of_bytes, budget_old.out_of_bytes);
    }
}

// Statements of some hundred tokens, which the pass does not find the end of by a short
// walk: alone, before and after short ones, left open or closed by the enclosing block.
TEST(Defer, LongStatementsMatchTheReferencePass) {
    std::string args = "a";
    for (int k = 1; k < 300; ++k) args += ", a";
    const std::string sources[] = {
        "defer call(" + args + ");\ndefer close(fd);\n",
        "defer close(fd);\n{\n    defer call(" + args + ")\n}\ndefer close(fd);\n",
        "defer call(" + args + ";\ndefer close(fd);\n",
        "defer call(" + args + "); defer [&]{ use(" + args + "); }();\n",
        "defer { defer call(" + args + "); }\ndefer x = {" + args + "};\n",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source.substr(0, 40));
        plix::Rewriter fast;
        fast.tokens = plix::tokenize_text(fast.texts, source);
        plix::Rewriter old;
        old.tokens = fast.tokens;
        plix::rewrite_defer(fast);
        reference::rewrite_defer(old);
        EXPECT_EQ(plix::test::concat_leading_and_text(fast.tokens), plix::test::concat_leading_and_text(old.tokens));
    }
}

}  // namespace

namespace {

TEST(Defer, StatementEndsAtItsFirstSemicolonOutsideBracketsAndBraces) {
    EXPECT_EQ(defer_pass("defer for_each(all.begin(), all.end(), [](Conn* conn) { conn->release(); });"),
              prelude + "\nplix_runtime::ScopeGuard _plix_defer_0\n{\n    [&]()\n    {\n"
                        "        for_each(all.begin(), all.end(), [](Conn* conn) { conn->release(); });\n    }\n};");
    EXPECT_NE(defer_pass("defer use({1, 2});").find("        use({1, 2});\n"), std::string::npos);
    // The "}" of the enclosing block comes first: the defer is left as written.
    EXPECT_EQ(defer_pass("{ defer close(fd) }\nnext();"), "{ defer close(fd) }\nnext();");
}

TEST(Defer, BlockKeepsTheBytesOfItsRawStrings) {
    const std::string out = defer_pass("  defer {\np R\"(one\n  two\n)\";\n  }");
    EXPECT_NE(out.find("R\"(one\n  two\n)\""), std::string::npos) << out;
    EXPECT_NE(out.find("\n    [&]()\n    {\n    p R\"(one"), std::string::npos) << out;
}

// The deferred code keeps its tokens and their source lines, so -g maps it where it was written.
TEST(Defer, DeferredCodeKeepsItsSourceLines) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "void f() {\n    defer pages = \"x\";\n    defer {\n        g();\n    }\n}\n");
    plix::rewrite_defer(rw);
    std::vector<std::pair<std::string, int>> placed;
    for (const plix::Token& t : rw.tokens) {
        if (t.text() == "pages" || t.text() == "\"x\"" || t.text() == "g") placed.emplace_back(std::string(t.text()), t.line);
    }
    const std::vector<std::pair<std::string, int>> expected = {{"pages", 2}, {"\"x\"", 2}, {"g", 4}};
    EXPECT_EQ(placed, expected);
}

TEST(Defer, PreludeIsGuardedWhereAnotherTranspiledFileMayHoldOne) {
    const std::string guard_open = "#ifndef PLIX_RUNTIME_SCOPE_GUARD\n#define PLIX_RUNTIME_SCOPE_GUARD\n";
    const struct {
        std::string input;
        bool guarded;
    } cases[] = {
        {"#pragma once\nvoid f() { defer a(); }", true},
        {"#ifndef UTIL_H\n#define UTIL_H\nvoid f() { defer a(); }\n#endif\n", true},
        {"#include \"util.h\"\nvoid f() { defer a(); }", true},
        {"#include <vector>\nvoid f() { defer a(); }", false},
        {"void f() { defer a(); }", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(defer_pass(c.input).find(guard_open) != std::string::npos, c.guarded);
    }
}

// The Elvis pass writes the helper calls; the prelude then carries the helpers.
std::string elvis_then_defer(const std::string& input) {
    return run_single_pass(
        [](plix::Rewriter& rw) {
            plix::rewrite_elvis(rw);
            plix::rewrite_defer(rw);
        },
        input);
}

TEST(Defer, AddsTheElvisHelpersOnlyWhereTheyAreCalled) {
    const std::string out = elvis_then_defer("int x = next() ?? 0;");
    EXPECT_EQ(out.find("#ifndef PLIX_RUNTIME_ELVIS\n#define PLIX_RUNTIME_ELVIS\nnamespace plix_runtime\n"), 0u);
    EXPECT_NE(out.find("#endif\nint x = plix_runtime::elvis_value(next(), "), std::string::npos);
    EXPECT_EQ(elvis_then_defer("int x = count ?? 0;"), "int x = ((count) ? (count) : (0));");
    const std::string both = elvis_then_defer("void f() { defer a(); int x = next() ?? 0; }");
    EXPECT_LT(both.find("struct ScopeGuard"), both.find("PLIX_RUNTIME_ELVIS"));
    EXPECT_EQ(both.find("PLIX_RUNTIME_ELVIS", both.find("#endif")), std::string::npos);  // once
}

TEST(Defer, PreludeFollowsTheConditionalBlockOfTheLastInclude) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "#ifdef NET\ni vector\n#endif\nvoid f() { defer a(); }");
    plix::rewrite_includes(rw);
    plix::rewrite_defer(rw);
    const std::string out = plix::test::concat_leading_and_text(rw.tokens);
    EXPECT_EQ(out.substr(0, 36 + prelude.size()), "#ifdef NET\n#include <vector>\n#endif\n" + prelude);
}

}  // namespace

namespace {

// A lambda that ends its statement closes with one "};" token of the expression-body pass.
TEST(Defer, BlockHoldingALambdaThatEndsItsStatementEndsAtItsOwnBrace) {
    const std::string out = run_single_pass(
        [](plix::Rewriter& rw) {
            plix::rewrite_expression_bodies(rw);
            plix::rewrite_defer(rw);
        },
        "{\n    {\n        defer {\n            a add = [&](int num) => total += num;\n            add(2);\n"
        "        }\n    }\n    r total;\n}\n");
    EXPECT_NE(out.find("                add(2);\n            }\n        };\n    }\n    r total;\n}\n"), std::string::npos)
        << out;
}

}  // namespace
