/*
 * Checks the token queries and small helpers that rewriting passes build on, mostly by tokenizing
 * a short input and comparing an index or a stretch of text with a written-out answer. Expected
 * indices count every token of the input, comments and the closing End token included, so they
 * have to be recounted when an input changes. Two tests compare a faster lookup with the plain
 * backward walk on random token sequences instead, one for indentation and one for operand starts.
 * The last tests follow a generation budget through charges for bytes and through nesting levels
 * that are returned at the end of a scope.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "lexer/lexer.h"
#include "passes/rewriter.h"
#include "support/test_support.h"

namespace {

using plix::Rewriter;
using plix::TokenKind;

// Callers mostly pass literals, so the string behind `text` is gone once the calling statement
// ends, while the tokens are read long after it. That is why the texts go through rw.texts, which
// travels with the tokens in the returned Rewriter.
Rewriter rewriter_over(const std::string& text) {
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, text);
    return rw;
}

// Index of the n-th token (from 0) whose text is `text`.
int index_of(const Rewriter& rw, const std::string& text, int nth = 0) {
    for (int k = 0; k < plix::token_count(rw); ++k) {
        // `nth` is decremented only on a text match, because && skips the right side otherwise.
        // With nth = 1 the first match compares 1 with 0 and leaves 0, and the second match is
        // returned. The whole token text has to match, so "p" does not find "ptr".
        if (rw.tokens[k].text() == text && nth-- == 0) return k;
    }
    // ADD_FAILURE is used because the fatal ASSERT macros need a void function. The test goes on
    // with -1, so a further failure after this one can be a mere consequence.
    ADD_FAILURE() << "no token " << text;
    return -1;
}

// The tokens are a = 0, the two comments = 1 and 2, b = 3 and End = 4, so the count is 5. Going
// back from the first token gives -1, and starting at -1 lets a forward search include token 0.
TEST(RewriterQueries, NeighboursSkipComments) {
    const Rewriter rw = rewriter_over("a /* x */ // y\n b");
    EXPECT_EQ(plix::prev_significant(rw, 0), -1);
    EXPECT_EQ(plix::prev_significant(rw, 3), 0);
    EXPECT_EQ(plix::next_significant(rw, 0), 3);
    EXPECT_EQ(plix::next_significant(rw, -1), 0);
    EXPECT_EQ(plix::next_significant(rw, 3), 4);  // End is significant
    EXPECT_EQ(plix::next_significant(rw, 4), 5);  // past the last: the count
    EXPECT_TRUE(plix::starts_line(rw, 3));
    EXPECT_FALSE(plix::starts_line(rw, 1));
}

// The tokens are f0 (1 a2 ,3 (4 b5 )6 )7 )8. The second ")" is token 7 and skips the inner pair 4
// to 6 to reach 1, and the last one has no partner left, which gives -1.
TEST(RewriterQueries, MatchingOpenParen) {
    const Rewriter rw = rewriter_over("f(a, (b)) )");
    EXPECT_EQ(plix::matching_open_paren(rw, index_of(rw, ")", 1)), 1);
    EXPECT_EQ(plix::matching_open_paren(rw, index_of(rw, ")", 0)), index_of(rw, "(", 1));
    EXPECT_EQ(plix::matching_open_paren(rw, index_of(rw, ")", 2)), -1);
}

// The result is the index of the first token that no longer belongs to the expression. In "x +
// f(a, b); y" that is the ";" at 8, and in "{ a; b } ;" it is 5 because the ";" inside the braces
// is nested. The line break flag also acts inside brackets: "g(a\nb)" ends at 3 with it and at
// End, 5, without it. A start at or past the token count comes back unchanged.
TEST(RewriterQueries, ExpressionEnd) {
    const struct {
        std::string input;
        int start;
        bool comma, line_break;
        int expected;  // index; -1 means the token count
    } cases[] = {
        {"x + f(a, b); y", 0, false, false, 8},
        {"a, b", 0, true, false, 1},
        {"a, b", 0, false, false, 3},  // End
        {"g(a\nb)", 0, false, true, 3},
        {"g(a\nb)", 0, false, false, 5},
        {") x", 0, false, false, 0},
        {"a ] b", 0, false, false, 1},
        {"{ a; b } ;", 0, false, false, 5},
        {"x", 2, false, false, 2},
        {"x", 5, false, false, 5},
        {"\nx y", 0, false, true, 2},  // a line break before the start does not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Rewriter rw = rewriter_over(c.input);
        const int expected = c.expected < 0 ? plix::token_count(rw) : c.expected;
        EXPECT_EQ(plix::expression_end(rw, c.start, c.comma, c.line_break), expected);
    }
}

// The text of an expression that may span lines, from its first token to where it ends.
std::string continued_expression(const std::string& input, bool comma = false, bool brace = false) {
    const Rewriter rw = rewriter_over(input);
    // The end index is exclusive, and join_tokens keeps the blanks and line breaks between the
    // tokens, so the expected strings also pin down the layout inside the expression.
    return plix::join_tokens(rw, 0, plix::continued_expression_end(rw, 0, comma, brace));
}

// Whether a line goes on depends on both sides of the break. "base + 5" is complete, but the "+"
// opening the next line cannot start a statement, so the expression continues. "++" can belong to
// either side: before `count` it starts a new operand, after `count` it finishes the old one, and
// both cases end at the break.
TEST(ContinuedLines, ALineGoesOnAfterAnOpenEndOrBeforeAnOperator) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"base + 5\n    + extra;", "base + 5\n    + extra"},
        {"ready &&\n   counted", "ready &&\n   counted"},
        {"items\n    .size()\n    ->x\n    ?.y\n    ?? z;", "items\n    .size()\n    ->x\n    ?.y\n    ?? z"},
        {"ok\n  ? a\n  : b;", "ok\n  ? a\n  : b"},
        {"std::\n  string", "std::\n  string"},
        {"total\nnext;", "total"},                              // a new statement
        {"total\n(void)next;", "total"},                        // an opening group starts a statement
        {"total\n++count;", "total"},                          // a prefix operator opens an operand
        {"total\n!done;", "total"},
        {"count++\nnext;", "count++"},                          // a postfix one closes it
        {"first\n  && second\n  != third;", "first\n  && second\n  != third"},
        {"total\n::global();", "total"},                       // "::" opens a qualified name
        {"make(1,\n  2)\nnext;", "make(1,\n  2)"},               // inside brackets nothing ends
        {"f([] {\n  run();\n})\nnext;", "f([] {\n  run();\n})"},
        {"a // why\n  + b;", "a // why\n  + b"},                // a comment at the end of a line
        {"a + // why\n  b;", "a + // why\n  b"},
        {"a\n// note\n+ b;", "a\n// note\n+ b"},                // a comment line between
        {"a\n// note\nb;", "a"},                                // ends before the comment line
        {"a +\n\n\n  b;", "a +\n\n\n  b"},                      // blank lines
        {"a +\n#if X\n  b\n#endif\n;", "a +"},                  // a preprocessor line never goes on
        {"a \\\n b", "a \\\n b"},                                // a spliced line
        {"a + b }", "a + b"},                                   // an unmatched closer
        {"f(a + b } next;", "f(a + b"},                         // a brace of the block around it
        {"g[a) b;", "g[a"},
        {"a ?? b, c", "a ?? b, c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(continued_expression(c.input), c.expected);
    }
    // With the comma flag a comma ends the expression only outside brackets, so the one between
    // the arguments of f is passed over.
    EXPECT_EQ(continued_expression("a, b", true), "a");
    EXPECT_EQ(continued_expression("f(a, b), c", true), "f(a, b)");
    // With the brace flag a "{" at the outer level ends the expression, as the body after a
    // condition does. The lambda body in the next case lies inside the parentheses of the call and
    // is passed over. Without the flag, "Range{1, 2}" is walked through like any other bracket
    // group.
    EXPECT_EQ(continued_expression("ready &&\n ok { go(); }", false, true), "ready &&\n ok");
    EXPECT_EQ(continued_expression("any(v, [](int x) { r x; }) { go(); }", false, true),
              "any(v, [](int x) { r x; })");
    EXPECT_EQ(continued_expression("Range{1, 2}.width();"), "Range{1, 2}.width()");
}

// In both inputs token 4 is `y` with the leading "\n    ". The first one comes from make_created
// and the expression runs on to the ";" at 5; the second one comes from the source and the
// expression ends before it, at 4.
TEST(ContinuedLines, ABreakThatAPassMadeNeverEndsTheStatement) {
    Rewriter rw = rewriter_over("use(x) y;");
    // The blank before `y` becomes a line feed written by a pass.
    rw.tokens[4] = plix::make_created(rw, TokenKind::Identifier, "y", "\n    ");
    EXPECT_EQ(plix::continued_expression_end(rw, 0, false, false), 5);
    EXPECT_TRUE(plix::line_continues(rw, 4));
    Rewriter source = rewriter_over("use(x)\n    y;");
    EXPECT_EQ(plix::continued_expression_end(source, 0, false, false), 4);
    EXPECT_FALSE(plix::line_continues(source, 4));
}

// The operand text before the first "??" of `input`, or "<fail>".
std::string operand_before_elvis(const std::string& input) {
    const Rewriter rw = rewriter_over(input);
    int op = -1;
    for (int k = 0; k < plix::token_count(rw); ++k) {
        if (rw.tokens[k].kind == TokenKind::Elvis) {
            op = k;
            break;
        }
    }
    // No token index and no "not found" result equals -7, so a call that reports success without
    // setting `last` fails the comparison with prev_significant below.
    int start = -7;
    int last = -7;
    if (!plix::operand_start(rw, op, start, last)) return "<fail>";
    EXPECT_EQ(last, plix::prev_significant(rw, op));
    return plix::join_tokens(rw, start, last + 1);
}

TEST(RewriterQueries, OperandStartTakesPostfixOperands) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"cfg.user ?? x", "cfg.user"},
        {"find(id)[2] ?? x", "find(id)[2]"},
        {"ns::Type::value ?? x", "ns::Type::value"},
        {"42 ?? x", "42"},
        {"a.b->c::d ?? x", "a.b->c::d"},
        {"a./* why */b ?? x", "a./* why */b"},
        {"f(a)(b) ?? x", "f(a)(b)"},
        {"m[i][j] ?? x", "m[i][j]"},
        {"\"text\".size() ?? x", "\"text\".size()"},
        {"$env.home ?? x", "$env.home"},
        {".member ?? x", "member"},
        {"y = + ?? x", "+"},  // the operator directly follows a punctuator
        {"?? x", "<fail>"},
        {"f(a ?? x", "a"},
        {"a) ?? x", "<fail>"},
        {"a] ?? x", "<fail>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(operand_before_elvis(c.input), c.expected);
    }
}

// A name before "(" normally belongs to the operand as a call, so `return`, `throw` and `else`
// have to be told apart from names or "return (x)" would be taken whole. A ">" joins the operand
// when it closes a template argument list, as in "lookup<User>(1)"; in "a > (1)" there is no "<"
// and it is a comparison.
TEST(RewriterQueries, OperandStartStopsAfterPunctuatorsAndKeywords) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"x = (a) ?? b", "(a)"},
        {"((a) ?? b)", "(a)"},
        {"f(x, (a) ?? b)", "(a)"},
        {"-(a) ?? b", "(a)"},
        {"(a) ?? b", "(a)"},
        {"x = (a).b ?? c", "(a).b"},
        {"Box<int>::make() ?? b", "Box<int>::make()"},
        {"x = ns::Box<a, b>::make() ?? c", "ns::Box<a, b>::make()"},
        {"x > y::make() ?? b", "y::make()"},
        {"lookup<User>(1) ?? b", "lookup<User>(1)"},
        {"db.lookup<ns::User, 2>(1) ?? b", "db.lookup<ns::User, 2>(1)"},
        {"a > (1) ?? b", "(1)"},
        {"return (x) ?? y", "(x)"},
        {"throw (x) ?? y", "(x)"},
        {"else (x) ?? y", "(x)"},
        {"return x ?? y", "x"},
        {"a ?? (b) ?? c", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(operand_before_elvis(c.input), c.expected);
    }
}

TEST(RewriterQueries, OperandStartOnTheSecondOperatorOfAChain) {
    const Rewriter rw = rewriter_over("a ?? (b) ?? c");
    int start = -1;
    int last = -1;
    ASSERT_TRUE(plix::operand_start(rw, index_of(rw, "??", 1), start, last));
    EXPECT_EQ(plix::join_tokens(rw, start, last + 1), "(b)");
}

// `last` is written before the failure is known and becomes -1, as nothing stands before token 0.
// Callers can therefore rely on `start` keeping its value after a failure, but not on `last`.
TEST(RewriterQueries, FailureLeavesStartUntouched) {
    const Rewriter rw = rewriter_over("?? x");
    int start = 99;
    int last = 99;
    EXPECT_FALSE(plix::operand_start(rw, 0, start, last));
    EXPECT_EQ(start, 99);
    EXPECT_EQ(last, -1);
}

// Tokens 0 to 5 run from ";" to `do`, and -1 stands for the beginning of the input. The "::" at 8
// is one token and does not count as ":".
TEST(RewriterQueries, StatementBoundary) {
    const Rewriter rw = rewriter_over("; { } : else do x ) ::");
    EXPECT_TRUE(plix::is_statement_boundary(rw, -1));
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(plix::is_statement_boundary(rw, k)) << k;
    for (int k = 6; k < 9; ++k) EXPECT_FALSE(plix::is_statement_boundary(rw, k)) << k;
}

// A ")" is no statement boundary for is_statement_boundary, yet "if (ok) p x;" holds a keyword, so
// is_print_keyword accepts more than boundaries. A line start is enough too: "int\np x;" is a
// statement while "int p;" declares a variable.
TEST(RewriterQueries, PrintKeyword) {
    const struct {
        std::string input;
        bool expected;  // for the first "p" of the input
    } cases[] = {
        {"p x;", true},       {"{ p x }", true},     {"else p x;", true},   {"el p x;", true},
        {"do p x;", true},    {"defer p x;", true},  {"if (ok) p x;", true}, {"a: p x;", true},
        {"int\np x;", true},  {"obj.p x;", false},   {"obj?.p", false},     {"ptr->p", false},
        {"ns::p", false},     {"int p;", false},     {"x = p;", false},     {"/* c */ p x;", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Rewriter rw = rewriter_over(c.input);
        EXPECT_EQ(plix::is_print_keyword(rw, index_of(rw, "p")), c.expected);
    }
}

// The cursor walks back only to the tokens asked about before; asked at non-decreasing
// indices, with repeats and gaps, it must give what line_indent walks back to find, also
// when the line start it found was given a new leading in between (its indentation is
// kept, and must not outlive that leading).
TEST(RewriterQueries, IndentCursorAgreesWithLineIndent) {
    const std::vector<std::string_view> pieces = {"aa", "(", ")", "\n", "\n  ", "\n\t ", "\r\n ", "/* c */", "bb"};
    // Each leading contains a line feed, so the changed token still starts its line and only the
    // indentation differs. The last one has a blank before the line feed, which must not count as
    // indentation.
    const std::vector<plix::TokenText> new_leadings = {"\n", "\n    ", "\n\t", " \n  "};
    std::mt19937 rng(11);
    for (int run = 0; run < 500; ++run) {
        const std::string text = plix::test::random_source(rng, pieces, static_cast<int>(rng() % 40));
        SCOPED_TRACE(text);
        Rewriter rw = rewriter_over(text);
        plix::IndentCursor cursor;
        // A step of 0 asks for the same index again and a step of 2 leaves a gap. The index never
        // goes back, which the cursor requires.
        for (int i = 0; i < plix::token_count(rw); i += static_cast<int>(rng() % 3)) {
            ASSERT_EQ(plix::indent_at(rw, cursor, i), plix::line_indent(rw, i)) << i;
            // A negative line_start is no token index, and the cast below would turn it into a
            // huge one.
            if (cursor.line_start >= 0 && rng() % 4 == 0) {
                plix::set_leading(rw, rw.tokens[static_cast<std::size_t>(cursor.line_start)],
                                  new_leadings[rng() % new_leadings.size()]);
                // Asking for the same index again shows a stale indentation at once, since the
                // cursor has no reason to move on to another line.
                ASSERT_EQ(plix::indent_at(rw, cursor, i), plix::line_indent(rw, i)) << i << " after a new leading";
            }
        }
    }
}

TEST(RewriterQueries, JoinIndentAndTrim) {
    const Rewriter rw = rewriter_over("a  +\n b");
    EXPECT_EQ(plix::join_tokens(rw, 0, 3), "a  +\n b");
    EXPECT_EQ(plix::join_tokens(rw, 2, 2), "");
    // A range whose end lies before its start is treated as empty.
    EXPECT_EQ(plix::join_tokens(rw, 2, 1), "");

    const Rewriter lines = rewriter_over("first x\n\t  second y");
    EXPECT_EQ(plix::line_indent(lines, 1), "");
    // Token 3 does not start a line, so the walk goes back to `second` at 2 and takes what follows
    // the line feed in its leading. Token 1 finds its line start at token 0, which has no leading.
    EXPECT_EQ(plix::line_indent(lines, 3), "\t  ");
    EXPECT_EQ(plix::line_indent(lines, 2), "\t  ");
    EXPECT_EQ(plix::line_indent(lines, -1), "");

    EXPECT_EQ(plix::trim(" \t\r\nx y \n"), "x y");
    // Blanks, tabs, carriage returns and line feeds are trimmed, but a vertical tab stays, unlike
    // with std::isspace.
    EXPECT_EQ(plix::trim("\v"), "\v");
    EXPECT_EQ(plix::trim(" \n "), "");
    EXPECT_EQ(plix::trim(""), "");
}

TEST(RewriterHelpers, ApplyReplacementsMergesInOrder) {
    Rewriter rw = rewriter_over("a b c d e");
    std::vector<plix::Replacement> reps;
    reps.push_back({1, 3, plix::make_created(rw, TokenKind::Identifier, "X", " ")});
    reps.push_back({4, 5, plix::make_created(rw, TokenKind::Identifier, "Y", " ")});
    rw.tokens = plix::apply_replacements(rw.tokens, reps);
    std::string out;
    for (const auto& t : rw.tokens) out += t.leading() + t.text();
    EXPECT_EQ(out, "a X d Y");
    EXPECT_EQ(rw.tokens[1].line, 0);
    EXPECT_EQ(rw.tokens[2].line, 1);
}

}  // namespace

namespace {

// The index gives every operand exactly as the backward walks do, on unbalanced input too.
TEST(RewriterQueries, OperandStartThroughTheFinderAgreesWithTheWalk) {
    const char* pieces[] = {"a", "b.", "->", "::", "(", ")", "[", "]", "<", ">", ",", "=", "return", "42",
                            "\"s\"", "?? ", "/* c */", "lookup", "Box", "*", "&", "+", " ", "\n"};
    std::mt19937 rng(7);
    for (int run = 0; run < 2000; ++run) {
        std::string text;
        const int length = static_cast<int>(rng() % 40);
        // The blank after each piece keeps neighbours from merging, so "<" followed by "=" stays
        // two tokens.
        for (int k = 0; k < length; ++k) text += std::string(pieces[rng() % std::size(pieces)]) + " ";
        SCOPED_TRACE(text);
        const Rewriter rw = rewriter_over(text);
        // Short walks of 0 and 3 tokens send most groups to the index; the default walk
        // answers these short inputs by itself.
        for (const int short_walk : {0, 3, plix::OpenerFinder::default_short_walk}) {
            const plix::OpenerFinder finder(rw, short_walk);
            // Each token is tried as if it were the operator, End included, so the two ways are
            // also compared at places where no operand exists.
            for (int i = 0; i <= plix::token_count(rw) - 1; ++i) {
                // Both ways start from the same values, so an output that a failed lookup leaves
                // untouched compares equal, and one written by just one of them shows up.
                int start_walk = -5, last_walk = -5, start_index = -5, last_index = -5;
                const bool walk = plix::operand_start(rw, i, start_walk, last_walk);
                const bool indexed = plix::operand_start(finder, i, start_index, last_index);
                ASSERT_EQ(walk, indexed) << i << " with a walk of " << short_walk;
                ASSERT_EQ(start_walk, start_index) << i;
                ASSERT_EQ(last_walk, last_index) << i;
            }
        }
    }
}

}  // namespace

namespace {

// The 1000 bytes charged before the budget is attached do not count against it. Then 6 of 10 are
// used, and 5 more would make 11 and are refused. The last charge of 1 would fit by size, but the
// refusal is permanent.
TEST(GenerationBudget, ChargesUntilTheLimitAndThenRefusesEverything) {
    plix::GenerationBudget budget;
    budget.bytes_left = 10;
    budget.depth_left = 1;
    Rewriter rw;
    EXPECT_TRUE(plix::charge_generated(rw, 1000));  // no budget: unlimited
    rw.budget = &budget;
    EXPECT_TRUE(plix::charge_generated(rw, 6));
    EXPECT_FALSE(plix::charge_generated(rw, 5));
    EXPECT_TRUE(budget.out_of_bytes);
    EXPECT_TRUE(plix::budget_exceeded(rw));
    EXPECT_FALSE(plix::charge_generated(rw, 1));  // once hit, nothing more is allowed
}

// Each level takes one from depth_left when constructed and returns it when destroyed. Using up
// both levels is allowed and does not count as exceeded. The third level is refused at 0 and must
// return nothing, or depth_left would end at 3, while too_deep stays set after the scope. Without
// a budget a level can be entered freely.
TEST(GenerationBudget, NestingLevelsAreGivenBack) {
    plix::GenerationBudget budget;
    budget.bytes_left = 100;
    budget.depth_left = 2;
    {
        const plix::NestingLevel outer(&budget);
        const plix::NestingLevel inner(&budget);
        EXPECT_TRUE(outer.entered() && inner.entered());
        EXPECT_EQ(budget.depth_left, 0);
    }
    EXPECT_EQ(budget.depth_left, 2);
    EXPECT_FALSE(budget.exceeded());
    {
        const plix::NestingLevel first(&budget);
        const plix::NestingLevel second(&budget);
        const plix::NestingLevel third(&budget);
        EXPECT_FALSE(third.entered());
    }
    EXPECT_TRUE(budget.too_deep);
    EXPECT_EQ(budget.depth_left, 2);
    EXPECT_TRUE(plix::NestingLevel(nullptr).entered());
}

}  // namespace
