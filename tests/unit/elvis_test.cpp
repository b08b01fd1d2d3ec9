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
        {"cfg ??= load();", "((cfg) ? (cfg) : (cfg = (load())));"},
        {"user ?? return;", "if (!(user)) return;"},
        {"user ?? return -1;", "if (!(user)) return -1;"},
        {"item ?? continue;", "if (!(item)) continue;"},
        {"item ?? break;", "if (!(item)) break;"},
        {"user ?? fail(code);", "if (!(user)) fail(code);"},
        {"{ user ?? fail(code, f(x)); }", "{ if (!(user)) fail(code, f(x)); }"},
        {"else user ?? fail(code);", "else if (!(user)) fail(code);"},
        {"  cfg.user ?? return;", "  if (!(cfg.user)) return;"},
        {"x = find(id)[2] ?? 0;", "x = plix_runtime::elvis_value(find(id)[2], [&]() -> decltype(auto) { return (0); });"},
        {"x = table[2] ?? 0;", "x = ((table[2]) ? (table[2]) : (0));"},
    });
}

TEST(Elvis, NestsFromTheRight) {
    expect_cases({
        {"first ?? second ?? third", "((first) ? (first) : (((second) ? (second) : (third))))"},
        {"left ?? pick(mid ?? right)", "((left) ? (left) : (pick(((mid) ? (mid) : (right)))))"},
        {"pick(left ?? right, other)", "pick(((left) ? (left) : (right)), other)"},
        {"cache ??= other ?? spare;", "((cache) ? (cache) : (cache = (((other) ? (other) : (spare)))));"},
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
        {"total = base ?? fallback\n+ extra;", "total = ((base) ? (base) : (fallback\n+ extra));"},
        {"total = base ?? fallback\nnext = 1;", "total = ((base) ? (base) : (fallback))\nnext = 1;"},
        {"cache ??= build(left,\n right);", "((cache) ? (cache) : (cache = (build(left,\n right))));"},
        {"cache ??= other", "((cache) ? (cache) : (cache = (other)))"},
        {"item ?? return", "if (!(item)) return ;"},
        {"item ?? return value", "if (!(item)) return value;"},
        {"level = item ?? log(msg);", "level = ((item) ? (item) : (log(msg)));"},
        {"item ?? break", "((item) ? (item) : (break))"},
        {"item ?? log.warn(msg);", "if (!(item)) log.warn(msg);"},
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
        {"total = base ?? fallback // why\n+ extra;", "total = ((base) ? (base) : (fallback // why\n+ extra));"},
        {"total = base ?? fallback // why\nnext = 1;", "total = ((base) ? (base) : (fallback)) // why\nnext = 1;"},
        {"x = a1 ?? b1 /* one */ /* two */;", "x = ((a1) ? (a1) : (b1)) /* one */ /* two */;"},
        {"x = a1 ?? /* lead */ b1;", "x = ((a1) ? (a1) : (/* lead */ b1));"},
    });
}

TEST(Elvis, RewritesElvisInsideLeftOperandFirst) {
    expect_cases({
        {"pick(left ?? right) ?? other",
         "plix_runtime::elvis_value(pick(((left) ? (left) : (right))), [&]() -> decltype(auto) { return (other); })"},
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

TEST(Elvis, AssignsOnlyWhenTheLeftTestsFalse) {
    expect_cases({
        {"cache ??= std::make_unique<Cache>();", "((cache) ? (cache) : (cache = (std::make_unique<Cache>())));"},
        {"use(cache ??= make());", "use(((cache) ? (cache) : (cache = (make()))));"},
        {"cfg.name ??= \"anon\";", "((cfg.name) ? (cfg.name) : (cfg.name = (\"anon\")));"},
        {"cache ??= make() // why\n;", "((cache) ? (cache) : (cache = (make()))) // why\n;"},
        {"slot(key) ??= make();",
         "plix_runtime::elvis_assign(slot(key), [&]() -> decltype(auto) { return (make()); });"},
    });
}

TEST(Elvis, EvaluatesLeftOperandWithEffectsOnce) {
    expect_cases({
        {"x = next_token() ?? fallback;",
         "x = plix_runtime::elvis_value(next_token(), [&]() -> decltype(auto) { return (fallback); });"},
        {"x = queue.pop_front() ?? spare;",
         "x = plix_runtime::elvis_value(queue.pop_front(), [&]() -> decltype(auto) { return (spare); });"},
        {"x = items[at++] ?? 0;", "x = plix_runtime::elvis_value(items[at++], [&]() -> decltype(auto) { return (0); });"},
        {"x = items[at = 2] ?? 0;",
         "x = plix_runtime::elvis_value(items[at = 2], [&]() -> decltype(auto) { return (0); });"},
        {"x = cfg->user.name ?? 0;", "x = ((cfg->user.name) ? (cfg->user.name) : (0));"},
        {"x = items[at + 1] ?? 0;", "x = ((items[at + 1]) ? (items[at + 1]) : (0));"},
    });
}

TEST(Elvis, GuardFollowedByElseKeepsItsIf) {
    expect_cases({
        {"if (ok) cfg ?? return -1;\nelse return 0;", "if (ok) { if (!(cfg)) return -1; }\nelse return 0;"},
        {"if (ok) cfg ?? return;\nelse return;", "if (ok) { if (!(cfg)) return; }\nelse return;"},
        {"if (ok) item ?? break; /* c */ else f();", "if (ok) { if (!(item)) break; } /* c */ else f();"},
        {"if (ok) cfg ?? return -1 // why\n; else return 0;", "if (ok) { if (!(cfg)) return -1 // why\n; } else return 0;"},
        {"{ svc ?? warn(1); } else f();", "{ if (!(svc)) warn(1); } else f();"},
        {"if (ok) cfg ?? return -1;\nnext();", "if (ok) if (!(cfg)) return -1;\nnext();"},
    });
}

TEST(Elvis, TakesAnyCallAtTheStartOfAStatementAsGuard) {
    expect_cases({
        {"svc ?? log.warn(\"no service\");", "if (!(svc)) log.warn(\"no service\");"},
        {"svc ?? $abort();", "if (!(svc)) $abort();"},
        {"svc ?? ns::stop(1);", "if (!(svc)) ns::stop(1);"},
        {"svc ?? conn->close();", "if (!(svc)) conn->close();"},
        {"svc ?? pool.get(1).release(2) /* c */;", "if (!(svc)) pool.get(1).release(2);"},
        {"level = svc ?? log.warn(msg);", "level = ((svc) ? (svc) : (log.warn(msg)));"},
        {"svc ?? log.warn(msg) + 1;", "((svc) ? (svc) : (log.warn(msg) + 1));"},
        {"svc ?? log.level;", "((svc) ? (svc) : (log.level));"},
    });
}

TEST(Elvis, RightOperandsGoOnAcrossLines) {
    expect_cases({
        {"use(cfg ?? make(1,\n    2));", "use(((cfg) ? (cfg) : (make(1,\n    2))));"},
        {"auto port = env_port ?? // default\n    8080;", "auto port = ((env_port) ? (env_port) : (// default\n    8080));"},
        {"return base ?? 5\n    + extra;", "return ((base) ? (base) : (5\n    + extra));"},
        {"x = base ?? 5 +\n\n    extra;", "x = ((base) ? (base) : (5 +\n\n    extra));"},
        {"x = base ?? 5\n#if X\n+ 1;", "x = ((base) ? (base) : (5))\n#if X\n+ 1;"},
        {"cfg ?? return first\n    + second;", "if (!(cfg)) return first\n    + second;"},
        {"cfg ?? return first\nnext();", "if (!(cfg)) return first;\nnext();"},
        {"cfg ?? return -1 // why\n;", "if (!(cfg)) return -1 // why\n;"},
    });
    // A line break that an earlier pass wrote never ends the operand.
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "x = chosen ?? pick\n(1);");
    rw.tokens[5].line = 0;  // the "(" on the second line, as a created token
    plix::rewrite_elvis(rw);
    EXPECT_EQ(plix::test::concat_leading_and_text(rw.tokens), "x = ((chosen) ? (chosen) : (pick\n(1)));");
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

bool reference_is_name(const Token& t) { return t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent; }

// Whether the left operand holds a call ("(" after a name, ")", "]" or ">"), "++", "--" or "=".
bool reference_has_effects(const Rewriter& rw, int start, int last) {
    using namespace plix;
    for (int k = start; k <= last; ++k) {
        const Token& t = rw.tokens[k];
        if (is_punct(t, "=")) return true;
        if ((is_punct(t, "+") || is_punct(t, "-")) && k < last && rw.tokens[k + 1].text() == t.text() &&
            rw.tokens[k + 1].leading().empty()) {
            return true;
        }
        if (is_punct(t, "(") && k > start) {
            const Token& before = rw.tokens[prev_significant(rw, k)];
            if (reference_is_name(before) || is_punct(before, ")") || is_punct(before, "]") || is_punct(before, ">")) {
                return true;
            }
        }
    }
    return false;
}

// The ")" that balances the "(" at `open`, counting parentheses only, or -1.
int reference_balancing_paren(const Rewriter& rw, int open) {
    int depth = 0;
    for (int q = open; q < plix::token_count(rw); ++q) {
        if (plix::is_punct(rw.tokens[q], "(")) ++depth;
        if (plix::is_punct(rw.tokens[q], ")") && --depth == 0) return q;
    }
    return -1;
}

// The ";" ending a call statement that begins with the name at `j` (names joined by member
// operators and calls, ending in a call), or -1; `close` gets its last ")".
int reference_call_semicolon(const Rewriter& rw, int j, int& close) {
    using namespace plix;
    const int count = token_count(rw);
    for (int pos = j;;) {
        if (pos >= count || !reference_is_name(rw.tokens[pos])) return -1;
        int k = next_significant(rw, pos);
        while (k < count && is_punct(rw.tokens[k], "(")) {
            close = reference_balancing_paren(rw, k);
            if (close < 0) return -1;
            k = next_significant(rw, close);
            if (k < count && is_punct(rw.tokens[k], ";")) return k;
        }
        if (k >= count || !is_member_operator(rw.tokens[k])) return -1;
        pos = next_significant(rw, k);
    }
}

int reference_without_comments(const Rewriter& rw, int first, int end) {
    while (end > first && plix::is_comment(rw.tokens[end - 1])) --end;
    return end;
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
        const bool once = reference_has_effects(rw, start, last);
        const int count = token_count(rw);
        const int m = n + 1;
        std::string text;
        int end = 0;
        if (rw.tokens[n].kind == TokenKind::ElvisAssign) {
            end = reference_without_comments(rw, m, expression_end(rw, m, false, false));
            const std::string right = join_tokens(rw, m, end);
            text = once ? "plix_runtime::elvis_assign(" + left + ", [&]() -> decltype(auto) { return (" + right + "); })"
                        : "((" + left + ") ? (" + left + ") : (" + left + " = (" + right + ")))";
        } else {
            int j = m;
            while (j < count && is_comment(rw.tokens[j])) ++j;
            const int k = j < count ? next_significant(rw, j) : count;
            const bool semi_next = k < count && is_punct(rw.tokens[k], ";");
            bool guard = false;
            if (j < count && is_identifier(rw.tokens[j], "return")) {
                if (semi_next) {
                    text = "if (!(" + left + ")) return;";
                    end = k + 1;
                } else {
                    const int e = continued_expression_end(rw, k, false, false);
                    const bool semi = e < count && is_punct(rw.tokens[e], ";");
                    const int value_end = reference_without_comments(rw, k, e);
                    const int after = next_significant(rw, e);
                    if (semi && value_end < e && after < count && is_identifier(rw.tokens[after], "else")) {
                        text = "if (!(" + left + ")) return " + join_tokens(rw, k, e + 1);
                        end = e + 1;
                    } else if (semi && value_end < e) {
                        text = "if (!(" + left + ")) return " + join_tokens(rw, k, value_end);
                        end = value_end;
                    } else {
                        text = "if (!(" + left + ")) return " + join_tokens(rw, k, value_end) + ";";
                        end = semi ? e + 1 : value_end;
                    }
                }
                guard = true;
            } else if (j < count && (is_identifier(rw.tokens[j], "break") || is_identifier(rw.tokens[j], "continue")) &&
                       semi_next) {
                text = "if (!(" + left + ")) " + std::string(rw.tokens[j].text()) + ";";
                end = k + 1;
                guard = true;
            } else if (is_statement_boundary(rw, prev_significant(rw, start))) {
                int close = -1;
                const int s = reference_call_semicolon(rw, j, close);
                if (s >= 0) {
                    text = "if (!(" + left + ")) " + join_tokens(rw, j, close + 1) + ";";
                    end = s + 1;
                    guard = true;
                }
            }
            if (guard) {
                const int after = next_significant(rw, end - 1);
                if (after < count && is_identifier(rw.tokens[after], "else")) text = "{ " + text + " }";
            } else {
                end = reference_without_comments(rw, m, continued_expression_end(rw, m, true, false));
                const std::string right = join_tokens(rw, m, end);
                text = once ? "plix_runtime::elvis_value(" + left + ", [&]() -> decltype(auto) { return (" + right + "); })"
                            : "((" + left + ") ? (" + left + ") : (" + right + "))";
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
    auto once = [](const std::string& left) {
        return "x = plix_runtime::elvis_value(" + left + ", [&]() -> decltype(auto) { return (0); });";
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x = " + call + " ?? 0;", once(call)},
        {"x = " + lookup + " ?? 0;", once(lookup)},
        {"x = " + make + " ?? 0;", once(make)},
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
