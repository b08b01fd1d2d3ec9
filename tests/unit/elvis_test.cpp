#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::Rewriter;
using plix::Token;
using plix::TokenKind;
using plix::test::run_single_pass;

using Case = plix::test::PassCase;

void expect_cases(const std::vector<Case>& cases) { plix::test::expect_pass_cases(plix::rewrite_elvis, cases); }

TEST(Elvis, WritesEachForm) {
    expect_cases({
        {"port = cfg ?? 80;", "port = ((cfg) ? (cfg) : (80));"},
        {"cfg ??= load();", "cfg = (cfg) ? (cfg) : (load());"},
        {"user ?? return;", "if (!(user)) return;"},
        {"user ?? return -1;", "if (!(user)) return -1;"},
        {"item ?? continue;", "if (!(item)) continue;"},
        {"item ?? break;", "if (!(item)) break;"},
        {"user ?? fail(code);", "if (!(user)) fail(code);"},
        {"{ user ?? fail(code, f(x)); }", "{ if (!(user)) fail(code, f(x)); }"},
        {"else user ?? fail(code);", "else if (!(user)) fail(code);"},
        {"  cfg.user ?? return;", "  if (!(cfg.user)) return;"},
        {"x = find(id)[2] ?? 0;", "x = ((find(id)[2]) ? (find(id)[2]) : (0));"},
    });
}

TEST(Elvis, NestsFromTheRight) {
    expect_cases({
        {"first ?? second ?? third", "((first) ? (first) : (((second) ? (second) : (third))))"},
        {"left ?? pick(mid ?? right)", "((left) ? (left) : (pick(((mid) ? (mid) : (right)))))"},
        {"pick(left ?? right, other)", "pick(((left) ? (left) : (right)), other)"},
        {"cache ??= other ?? spare;", "cache = (cache) ? (cache) : (((other) ? (other) : (spare)));"},
    });
}

TEST(Elvis, NestsLongRunsCompletely) {
    const int operators = 5000;
    std::string source = "x0";
    for (int k = 1; k <= operators; ++k) source += " ?? x" + std::to_string(k);
    std::string expected = "x" + std::to_string(operators);
    for (int k = operators - 1; k >= 0; --k) {
        const std::string name = "x" + std::to_string(k);
        expected = "((" + name + ") ? (" + name + ") : (" + expected + "))";
    }
    EXPECT_EQ(run_single_pass(plix::rewrite_elvis, source + ";"), expected + ";");
}

TEST(Elvis, EndsOperandsAtTheirStopTokens) {
    expect_cases({
        {"total = base ?? fallback\n+ extra;", "total = ((base) ? (base) : (fallback))\n+ extra;"},
        {"cache ??= build(left,\n right);", "cache = (cache) ? (cache) : (build(left,\n right));"},
        {"cache ??= other", "cache = (cache) ? (cache) : (other)"},
        {"item ?? return", "if (!(item)) return ;"},
        {"item ?? return value", "if (!(item)) return value;"},
        {"level = item ?? log(msg);", "level = ((item) ? (item) : (log(msg)));"},
        {"item ?? break", "((item) ? (item) : (break))"},
        {"item ?? log.warn(msg);", "((item) ? (item) : (log.warn(msg)));"},
        {"item ?? fail(code) + 1;", "((item) ? (item) : (fail(code) + 1));"},
        {"item ?? fail(code", "((item) ? (item) : (fail(code))"},
        {"item ?? fail(code) /* why */ ;", "if (!(item)) fail(code);"},
        {"item ?? fail(code) // why\n;", "if (!(item)) fail(code);"},
        {"item ?? fail(code) /* why */ + 1;", "((item) ? (item) : (fail(code) /* why */ + 1));"},
        {"(item ?? other)", "(((item) ? (item) : (other)))"},
    });
}

TEST(Elvis, KeepsOperatorWithoutLeftOperand) {
    expect_cases({
        {"?? x", "?? x"},
        {"  ??= x;", "  ??= x;"},
        {"/* c */ ?? x ?? y", "/* c */ ?? ((x) ? (x) : (y))"},
    });
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "?? x");
    plix::rewrite_elvis(rw);
    EXPECT_EQ(rw.tokens[0].kind, TokenKind::Punct);
    EXPECT_EQ(rw.tokens[0].text(), "??");
}

TEST(Elvis, WritesTrailingCommentAfterCreatedText) {
    expect_cases({
        {"total = base ?? fallback // why\n+ extra;", "total = ((base) ? (base) : (fallback)) // why\n+ extra;"},
        {"x = a1 ?? b1 /* one */ /* two */;", "x = ((a1) ? (a1) : (b1)) /* one */ /* two */;"},
        {"x = a1 ?? /* lead */ b1;", "x = ((a1) ? (a1) : (/* lead */ b1));"},
    });
}

TEST(Elvis, RewritesElvisInsideLeftOperandFirst) {
    expect_cases({
        {"pick(left ?? right) ?? other",
         "((pick(((left) ? (left) : (right)))) ? (pick(((left) ? (left) : (right)))) : (other))"},
        {"table[key ?? 0] ?? return;", "if (!(table[((key) ? (key) : (0))])) return;"},
    });
}

TEST(Elvis, CreatedTokenTakesLeadingOfLeftOperand) {
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "x =\n    cfg.port ?? 80;");
    plix::rewrite_elvis(rw);
    ASSERT_EQ(rw.tokens.size(), 5u);  // x = <created> ; End
    EXPECT_EQ(rw.tokens[2].kind, TokenKind::Identifier);
    EXPECT_EQ(rw.tokens[2].leading(), "\n    ");
    EXPECT_EQ(rw.tokens[2].line, 0);
    EXPECT_FALSE(rw.uses_format);
    EXPECT_EQ(rw.chain_counter, 0);
}

// ---- The plain loop: search from the end, splice, search again. ---------------------------
// Quadratic, but a direct reading of the rules; the pass must give the same text.

bool is_elvis_operator(const Token& t) { return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign; }

void reference_elvis(Rewriter& rw);

std::string reference_left_text(const Rewriter& rw, int start, int last) {
    bool nested = false;
    for (int k = start; k <= last; ++k) nested = nested || is_elvis_operator(rw.tokens[k]);
    if (!nested) return plix::join_tokens(rw, start, last + 1);
    Rewriter operand;
    for (int k = start; k <= last; ++k) operand.tokens.push_back(rw.tokens[k]);
    operand.tokens.push_back(plix::Token::adjacent(TokenKind::End, "", "", 0));
    reference_elvis(operand);
    return plix::join_tokens(operand, 0, plix::token_count(operand) - 1);
}

void reference_elvis(Rewriter& rw) {
    using namespace plix;
    for (;;) {
        int n = token_count(rw) - 1;
        while (n >= 0 && !is_elvis_operator(rw.tokens[n])) --n;
        if (n < 0) return;
        int start = 0;
        int last = 0;
        if (!operand_start(rw, n, start, last)) {
            rw.tokens[n].kind = TokenKind::Punct;
            continue;
        }
        const std::string left = reference_left_text(rw, start, last);
        const int count = token_count(rw);
        const int m = n + 1;
        std::string text;
        int end = 0;
        if (rw.tokens[n].kind == TokenKind::ElvisAssign) {
            const int e = expression_end(rw, m, false, false);
            const bool semi = e < count && is_punct(rw.tokens[e], ";");
            text = left + " = (" + left + ") ? (" + left + ") : (" + join_tokens(rw, m, e) + ")" + (semi ? ";" : "");
            end = semi ? e + 1 : e;
        } else {
            int j = m;
            while (j < count && is_comment(rw.tokens[j])) ++j;
            const int k = j < count ? next_significant(rw, j) : count;
            const bool semi_next = k < count && is_punct(rw.tokens[k], ";");
            bool done = false;
            if (j < count && is_identifier(rw.tokens[j], "return")) {
                if (semi_next) {
                    text = "if (!(" + left + ")) return;";
                    end = k + 1;
                } else {
                    const int e = expression_end(rw, k, false, false);
                    text = "if (!(" + left + ")) return " + join_tokens(rw, k, e) + ";";
                    end = e < count && is_punct(rw.tokens[e], ";") ? e + 1 : e;
                }
                done = true;
            } else if (j < count && (is_identifier(rw.tokens[j], "break") || is_identifier(rw.tokens[j], "continue")) &&
                       semi_next) {
                text = "if (!(" + left + ")) " + std::string(rw.tokens[j].text()) + ";";
                end = k + 1;
                done = true;
            } else if (j < count && rw.tokens[j].kind == TokenKind::Identifier &&
                       is_statement_boundary(rw, prev_significant(rw, start)) && k < count && is_punct(rw.tokens[k], "(")) {
                int depth = 0;
                int c = -1;
                for (int q = k; q < count; ++q) {
                    if (is_punct(rw.tokens[q], "(")) ++depth;
                    if (is_punct(rw.tokens[q], ")") && --depth == 0) {
                        c = q;
                        break;
                    }
                }
                const int s = c < 0 ? count : next_significant(rw, c);
                if (s < count && is_punct(rw.tokens[s], ";")) {
                    text = "if (!(" + left + ")) " + join_tokens(rw, j, c + 1) + ";";
                    end = s + 1;
                    done = true;
                }
            }
            if (!done) {
                const int e2 = expression_end(rw, m, true, true);
                int r = e2;
                while (r > m && is_comment(rw.tokens[r - 1])) --r;
                text = "((" + left + ") ? (" + left + ") : (" + join_tokens(rw, m, r) + "))";
                end = r;
            }
        }
        Token created = make_created(rw, TokenKind::Identifier, plix::keep(rw, text), rw.tokens[start].leading());
        rw.tokens.erase(rw.tokens.begin() + start, rw.tokens.begin() + end);
        rw.tokens.insert(rw.tokens.begin() + start, std::move(created));
    }
}

std::string random_elvis_source(std::mt19937& rng, int pieces) {
    static const std::vector<std::string_view> words = {
        "aa", "bb", "f", "(", ")", "??", "??", "??=", ";", ";", ",", "\n", "return", "break", "continue",
        "/*c*/", "// c\n", "[", "]", "{", "}", ".", "->", "1", "-", "else", ":", "  "};
    return plix::test::random_source(rng, words, pieces);
}

TEST(Elvis, MatchesTheSpliceLoopOnGeneratedInput) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 3000; ++run) {
        const std::string source = random_elvis_source(rng, 1 + run % 40);
        SCOPED_TRACE(source);
        Rewriter expected;
        expected.tokens = plix::tokenize_text(expected.texts, source);
        reference_elvis(expected);
        ASSERT_EQ(run_single_pass(plix::rewrite_elvis, source), plix::test::concat_leading_and_text(expected.tokens));
    }
}

// Long inputs with few operators and many brackets: left operands span groups longer than
// the pass walks back over before it looks its openers up in an index.
TEST(Elvis, MatchesTheSpliceLoopOnLongGroups) {
    static const std::vector<std::string_view> words = {
        "aa", "f", "(", "(", ")", ")", "[", "]", "<", ">", "::", ",", "1", ".", "??", ";", "\n", "/*c*/", "return"};
    std::mt19937 rng(20261221);
    for (int run = 0; run < 300; ++run) {
        const std::string source = plix::test::random_source(rng, words, 100 + run % 200);
        SCOPED_TRACE(source);
        Rewriter expected;
        expected.tokens = plix::tokenize_text(expected.texts, source);
        reference_elvis(expected);
        ASSERT_EQ(run_single_pass(plix::rewrite_elvis, source), plix::test::concat_leading_and_text(expected.tokens));
    }
}

TEST(Elvis, FindsLeftOperandsAcrossLongGroups) {
    std::string args = "a0";
    for (int k = 1; k < 80; ++k) args += ", a" + std::to_string(k);
    std::string types = "A0";
    for (int k = 1; k < 80; ++k) types += ", A" + std::to_string(k);
    const std::string call = "f(" + args + ")";
    const std::string lookup = "lookup<" + types + ">(1)";
    const std::string make = "Box<" + types + ">::make()";
    const std::string group = "(" + args + ")";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x = " + call + " ?? 0;", "x = ((" + call + ") ? (" + call + ") : (0));"},
        {"x = " + lookup + " ?? 0;", "x = ((" + lookup + ") ? (" + lookup + ") : (0));"},
        {"x = " + make + " ?? 0;", "x = ((" + make + ") ? (" + make + ") : (0));"},
        {"x = t[" + args + "] ?? 0;", "x = ((t[" + args + "]) ? (t[" + args + "]) : (0));"},
        // A ">" before the group opens no template list: the group alone is the operand.
        {"x = " + group + ";\ny = b > " + group + " ?? 0;",
         "x = " + group + ";\ny = b > ((" + group + ") ? (" + group + ") : (0));"},
        {"x = " + args + ") ?? 0;", "x = " + args + ") ?? 0;"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_single_pass(plix::rewrite_elvis, input), expected);
    }
}

}  // namespace
