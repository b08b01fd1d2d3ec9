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

TEST(Conditions, ConditionsSpanLinesAndHoldBrackets) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"if ready &&\n   counted {", "if (ready &&\n   counted) {"},
        {"if a &&\n b {", "if (a &&\n b) {"},
        {"w first\n  || second // why\n{", "w (first\n  || second) // why\n{"},
        {"if a +\n\n  b {", "if (a +\n\n  b) {"},
        {"if ready\n// the body\n{", "if (ready)\n// the body\n{"},
        {"if (ch >= 'a') || ch == '_' {", "if ((ch >= 'a') || ch == '_') {"},
        {"if (a) && (b) {", "if ((a) && (b)) {"},
        {"if (size).empty() {", "if ((size).empty()) {"},
        {"if auto pos = ages.find(who); pos != ages.end() {", "if (auto pos = ages.find(who); pos != ages.end()) {"},
        {"if any_of(vals, [](int val) { r val == 0; }) {", "if (any_of(vals, [](int val) { r val == 0; })) {"},
        {"w items[Key{1}] > 0 {", "w (items[Key{1}] > 0) {"},
        {"do { step(); } w running;", "do { step(); } w (running);"},
        {"do {\n  step();\n} while more &&\n  ready;", "do {\n  step();\n} while (more &&\n  ready);"},
        {"do { do { } w inner; } w (outer);", "do { do { } w (inner); } w (outer);"},
        {"if a { } w b;", "if (a) { } w b;"},  // the block before `w` is no do block
        {"if a // why\n  && b {", "if (a // why\n  && b) {"},
        {"if a +\n#if X\n  b {\n#endif", "if a +\n#if X\n  b {\n#endif"},  // a directive ends it
        {"#define ON(x) if x {\nint y;", "#define ON(x) if (x) {\nint y;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, LeavesOtherFormsUnchanged) {
    const char* const cases[] = {
        "if (ready) {",
        "if ready return;",
        "if (ok) x = Point{1, 2};",  // a statement after the group, no condition
        "if (ok) *ptr = Make{};",
        "do { step(); } w (running);",
        "do step(); w running;",      // no do block before the `w`
        "if ready\n  next {",        // the next line is not part of the condition
        "if ok(\n{",                  // an unclosed group holds no body brace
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

// Whether token `g`, after a condition's leading group, is an operator that only joins two
// operands: then the group is only the start of the condition.
bool joins_operands(const Rewriter& rw, int g) {
    const Token& t = rw.tokens[g];
    if (t.kind == TokenKind::Elvis || t.kind == TokenKind::NullSafe) return true;
    if (is_punct(t, "->") || is_punct(t, "<=>")) return true;
    const std::string_view text = t.kind == TokenKind::Punct ? std::string_view(t.text()) : std::string_view();
    const bool glued = g + 1 < token_count(rw) && rw.tokens[g + 1].leading().empty() &&
                       rw.tokens[g + 1].kind == TokenKind::Punct;
    const std::string_view next = glued ? std::string_view(rw.tokens[g + 1].text()) : std::string_view();
    if (text == "&") return next == "&";
    if (text == "=") return next == "=";
    if (text == "!") return next == "=";
    return text == "|" || text == "^" || text == "/" || text == "%" || text == "?" || text == "." || text == "<" ||
           text == ">";
}

// Where the condition from `first` ends (its body's "{", or for the `w` of a do block its
// ";"), or -1; `walked` is where the search stopped.
int condition_end(const Rewriter& rw, int first, bool after_do, int& walked) {
    int end = continued_expression_end(rw, first, false, !after_do);
    if (!after_do && end < token_count(rw) && is_punct(rw.tokens[end], ";")) {
        end = continued_expression_end(rw, end + 1, false, true);
    }
    walked = end;
    if (after_do) return end < token_count(rw) && is_punct(rw.tokens[end], ";") ? end : -1;
    while (end < token_count(rw) && is_comment(rw.tokens[end])) ++end;
    return end < token_count(rw) && is_punct(rw.tokens[end], "{") ? end : -1;
}

// Whether a condition [first, core_end) that opens with a "(" needs parentheses of its own.
bool group_needs_parentheses(const Rewriter& rw, int first, int core_end) {
    int depth = 0;
    int k = first;
    for (; k < core_end; ++k) {
        const Token& t = rw.tokens[k];
        if (is_punct(t, "(") || is_punct(t, "[") || is_punct(t, "{")) ++depth;
        if ((is_punct(t, ")") || is_punct(t, "]") || is_punct(t, "}")) && --depth == 0) break;
    }
    const int g = next_significant(rw, k);
    return g < core_end && joins_operands(rw, g);
}

// For each "}" that closes a do block, true; decided before the rebuild moves tokens away.
std::vector<char> do_block_ends(const Rewriter& rw) {
    std::vector<char> ends(rw.tokens.size(), 0);
    std::vector<char> open;
    for (int k = 0; k < token_count(rw); ++k) {
        if (is_punct(rw.tokens[k], "{")) {
            const int p = prev_significant(rw, k);
            open.push_back(p >= 0 && is_identifier(rw.tokens[p], "do"));
        } else if (is_punct(rw.tokens[k], "}") && !open.empty()) {
            ends[k] = open.back();
            open.pop_back();
        }
    }
    return ends;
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
    // The keyword and do-block tests look back, so they are made first; everything else reads
    // forward, so tokens move into the output instead of being copied.
    const std::vector<char> keyword = condition_keywords(rw);
    const std::vector<char> do_end = do_block_ends(rw);
    std::vector<char> after_do(rw.tokens.size(), 0);
    for (int k = 0; k < token_count(rw); ++k) {
        const int p = prev_significant(rw, k);
        after_do[k] = keyword[k] && !is_identifier(rw.tokens[k], "if") && p >= 0 && do_end[p];
    }
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 8);
    int walked = 0;
    for (int i = 0; i < token_count(rw);) {
        if (!keyword[static_cast<std::size_t>(i)] || i < walked) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        const bool has_modifier =
            is_identifier(rw.tokens[i], "if") && i + 1 < token_count(rw) && is_if_modifier(rw.tokens[i + 1]);
        const int keyword_end = has_modifier ? i + 2 : i + 1;
        const int end = keyword_end < token_count(rw) ? condition_end(rw, keyword_end, after_do[i], walked) : -1;
        int core_end = end;
        while (core_end > keyword_end && is_comment(rw.tokens[core_end - 1])) --core_end;
        const bool skip = end < 0 || core_end == keyword_end ||
                          (is_punct(rw.tokens[keyword_end], "(") && !group_needs_parentheses(rw, keyword_end, core_end));
        if (skip) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        for (int k = i; k < keyword_end; ++k) out.push_back(std::move(rw.tokens[k]));
        write_condition(rw, keyword_end, core_end, end, out);
        i = end;
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace reference

TEST(Conditions, MatchGenerationsOfTheRebuildingPass) {
    const std::vector<std::string_view> pieces = {
        "if", "if", "w", "while", "constexpr", "ke", "{", "}", "do", "|| c",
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
