#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lexer/lexer.h"

#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

std::string condition_pass(const std::string& input) {
    return run_single_pass(plix::parenthesize_conditions, input);
}

TEST(Conditions, WrapsBareConditionsBeforeABrace) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"if count > 0 {", "if (count > 0) {"},
        {"w running {", "w (running) {"},
        {"while  more(){}", "while  (more()){}"},
        {"el if ready {", "el if (ready) {"},
        {"if ready\n{", "if (ready)\n{"},
        {"if\n    ready {", "if\n    (ready) {"},  // the condition may begin on the next line
        {"if items{0} {", "if (items){0} {"},       // the first brace ends the condition
        {"if /* why */ ready {", "if (/* why */ ready) {"},
        {"if a { if b { } }", "if (a) { if (b) { } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, TrailingCommentsFollowTheParenthesis) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"w count > 0 // keep going\n{", "w (count > 0) // keep going\n{"},
        {"if ready /* a */ // b\n{", "if (ready) /* a */ // b\n{"},
        {"if ready /* now */ {", "if (ready) /* now */ {"},
        {"if // nothing but a comment\n{", "if // nothing but a comment\n{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, ConstexprConstevalAndKeBelongToTheKeyword) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"if constexpr (sizeof(T) > 4) {", "if constexpr (sizeof(T) > 4) {"},
        {"if consteval {", "if consteval {"},
        {"if ke (size > 4) {", "if ke (size > 4) {"},
        {"if ke size > 4 {", "if ke (size > 4) {"},
        {"if constexpr Flag::on {", "if constexpr (Flag::on) {"},
        {"w ke {", "w (ke) {"},  // only if takes the modifier
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, LeavesOtherFormsUnchanged) {
    const char* const cases[] = {
        "if (ready) {",
        "if (a) && (b) {",
        "if a &&\n b {",
        "if ready return;",
        "do { step(); } w running;",
        "obj.if a {",
        "state->w a {",
        "node?.while a {",
        "Ns::if a {",
        "if {",
        "if ready",
        "for item : items {",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(condition_pass(input), input);
    }
}

// The pass as it was before it decided first and inserted in place; the differential test
// below holds the new pass to its exact tokens.
namespace reference {

using namespace plix;

bool is_condition_keyword(const Rewriter& rw, int i) {
    const Token& t = rw.tokens[i];
    if (!is_identifier(t, "if") && !is_identifier(t, "w") && !is_identifier(t, "while")) return false;
    const int p = prev_significant(rw, i);
    return p < 0 || !is_member_access(rw.tokens[p]);
}

// `if constexpr`, `if consteval` and `if ke` (not yet expanded) are one keyword.
bool is_if_modifier(const Token& t) {
    return is_identifier(t, "constexpr") || is_identifier(t, "consteval") || is_identifier(t, "ke");
}

bool ends_brace_search(const Token& t) {
    return is_punct(t, "{") || is_punct(t, ";") || t.kind == TokenKind::End;
}

// For each index, the first token at or after it that ends the search for a body brace: a
// "{", a ";", End or a token that starts a line (the count if none). Computed once from the
// back, so a long line of keywords without braces is not searched again for each of them.
std::vector<int> search_stops(const Rewriter& rw) {
    const int count = token_count(rw);
    std::vector<int> stop(rw.tokens.size() + 1, count);
    for (int k = count - 1; k >= 0; --k) {
        stop[k] = ends_brace_search(rw.tokens[k]) || starts_line(rw, k) ? k : stop[k + 1];
    }
    return stop;
}

// Index of the body's "{" for a condition that begins at `first`, or -1. The first token may
// begin a new line; a later one that does ends the search, unless it is the brace itself.
int body_brace(const Rewriter& rw, int first, const std::vector<int>& stop) {
    if (first >= token_count(rw)) return -1;
    const int j = ends_brace_search(rw.tokens[first]) ? first : stop[first + 1];
    return j < token_count(rw) && is_punct(rw.tokens[j], "{") ? j : -1;
}

// Appends "(" condition ")" for tokens [first, brace). Comments at the end of the condition
// follow the ")", so a line comment before a brace on the next line stays a comment.
void write_condition(Rewriter& rw, int first, int core_end, int brace, std::vector<Token>& out) {
    out.push_back(make_created(rw, TokenKind::Punct, "(", rw.tokens[first].leading()));
    out.push_back(std::move(rw.tokens[first]));
    out.back().drop_leading();
    for (int k = first + 1; k < core_end; ++k) out.push_back(std::move(rw.tokens[k]));
    out.push_back(make_created(rw, TokenKind::Punct, ")", ""));
    for (int k = core_end; k < brace; ++k) out.push_back(std::move(rw.tokens[k]));
}

// Which tokens are condition keywords, decided before the scan moves any token away.
std::vector<char> condition_keywords(const Rewriter& rw) {
    std::vector<char> keyword(rw.tokens.size(), 0);
    for (int k = 0; k < token_count(rw); ++k) keyword[static_cast<std::size_t>(k)] = is_condition_keyword(rw, k);
    return keyword;
}

void reference_conditions(Rewriter& rw) {
    auto is_keyword = [](const Token& t) {
        return is_identifier(t, "if") || is_identifier(t, "w") || is_identifier(t, "while");
    };
    if (!any_token(rw, is_keyword)) return;
    const std::vector<int> stop = search_stops(rw);
    // The keyword test looks back, so it is made first; everything else reads forward, so
    // tokens move into the output instead of being copied.
    const std::vector<char> keyword = condition_keywords(rw);
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 8);
    for (int i = 0; i < token_count(rw);) {
        if (!keyword[static_cast<std::size_t>(i)]) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        const bool has_modifier =
            is_identifier(rw.tokens[i], "if") && i + 1 < token_count(rw) && is_if_modifier(rw.tokens[i + 1]);
        const int keyword_end = has_modifier ? i + 2 : i + 1;
        const int brace = body_brace(rw, keyword_end, stop);
        int core_end = brace;
        while (core_end > keyword_end && is_comment(rw.tokens[core_end - 1])) --core_end;
        if (brace < 0 || core_end == keyword_end || is_punct(rw.tokens[keyword_end], "(")) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        for (int k = i; k < keyword_end; ++k) out.push_back(std::move(rw.tokens[k]));
        write_condition(rw, keyword_end, core_end, brace, out);
        i = brace;
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace reference

TEST(Conditions, MatchGenerationsOfTheRebuildingPass) {
    const std::vector<std::string_view> pieces = {
        "if", "if", "w", "while", "constexpr", "ke", "{", "}",
        ";", "(", ")", ".", "->", "?.", "::", "a", "b > 0",
        "\n", "\n  ", "// note\n", "/* c */"};
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<int> length(0, 60);
    for (int run = 0; run < 4000; ++run) {
        const std::string source = plix::test::random_source(rng, pieces, length(rng));
        // Without room to grow in place the pass rebuilds; both ways must agree.
        plix::test::expect_same_as_reference(reference::reference_conditions, plix::parenthesize_conditions, source, run % 2 == 1);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
