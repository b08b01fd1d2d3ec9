/*
 * Checks the pass that turns `=> expression;` bodies of functions and lambdas into braced ones.
 * Tables pair short sources with the exact expected text, covering where a body ends, when it gets
 * a `return`, and which arrows stay as they are. A second, simpler form of the pass lives in the
 * `reference` namespace: for each arrow it looks back for the parameter list, looks ahead for the
 * body's end, then builds the new tokens in a separate vector. Generated sources are run through
 * both forms, part of them under a small generation budget, and a last test pins what happens when
 * that budget is too small.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

std::string body_pass(const std::string& input) { return run_single_pass(plix::rewrite_expression_bodies, input); }

// A function's ";" moves into the new body, so the text ends in "}". A lambda that ran to the ";"
// of its declaration ends in "};", because that declaration still needs a terminator after the
// body has taken the first one.
TEST(ExpressionBodies, FunctionsAndLambdasGetBracedBodies) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"int twice(int num) => num * 2;", "int twice(int num)\n{\n    return num * 2;\n}"},
        {"{\n    auto twice = [](int num) => num * 2;\n}",
         "{\n    auto twice = [](int num)\n    {\n        return num * 2;\n    };\n}"},
        {"int size() const noexcept => count_;", "int size() const noexcept\n{\n    return count_;\n}"},
        {"int size() k => count_;", "int size() k\n{\n    return count_;\n}"},
        {"int area() o final => 4;", "int area() o final\n{\n    return 4;\n}"},
        {"Item& operator[](int idx) => items_[idx];",
         "Item& operator[](int idx)\n{\n    return items_[idx];\n}"},
        {"Item& op[](int idx) => items_[idx];", "Item& op[](int idx)\n{\n    return items_[idx];\n}"},
        {"auto inc = [&](int num) => num + 1;", "auto inc = [&](int num)\n{\n    return num + 1;\n};"},
        {"auto add = [step](int num) mutable => num + step;",
         "auto add = [step](int num) mutable\n{\n    return num + step;\n};"},
        {"auto pick = [](int num) => num > 0 ? num : 0;",
         "auto pick = [](int num)\n{\n    return num > 0 ? num : 0;\n};"},
        // A multi-line body keeps its inner layout; only its first token moves behind return.
        {"int sum(int a, int b) =>\n    a +\n    b;", "int sum(int a, int b)\n{\n    return a +\n    b;\n}"},
        // The arrow's trivia goes; a comment before it stays ahead of the new brace.
        {"int one() /* why */   => 1;", "int one() /* why */\n{\n    return 1;\n}"},
        {"int two() => /* c */ 2;", "int two()\n{\n    return /* c */ 2;\n}"},
        // Arrows inside a body are copied for the arrow-lambda pass.
        {"auto make() => run(=> 1);", "auto make()\n{\n    return run(=> 1);\n}"},
        // A function's body runs to the ";", commas and all.
        {"int last(int a) => g(a), 2;", "int last(int a)\n{\n    return g(a), 2;\n}"},
    };
    // The input goes into the trace, so a failing row of the table names itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(body_pass(c.input), c.expected);
    }
}

// A lambda inside a call has no ";" of its own: the body gets a created one, and the "," or closer
// that ended it stays behind the "}". In `f(a, 2), 3)` the first comma lies inside the body's own
// parentheses and is passed over, while the second ends the body.
TEST(ExpressionBodies, LambdaArgumentEndsAtTheEnclosingCall) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"std::sort(vals.begin(), vals.end(), [](int lhs, int rhs) => lhs > rhs);",
         "std::sort(vals.begin(), vals.end(), [](int lhs, int rhs)\n{\n    return lhs > rhs;\n});"},
        {"go([](int v) => v, Opt{1});", "go([](int v)\n{\n    return v;\n}, Opt{1});"},
        {"if (std::any_of(b, e, [](int num) => num > 0)) {",
         "if (std::any_of(b, e, [](int num)\n{\n    return num > 0;\n})) {"},
        {"run([](int a) => f(a, 2), 3);", "run([](int a)\n{\n    return f(a, 2);\n}, 3);"},
        {"take(m[[](int a) => a]);", "take(m[[](int a)\n{\n    return a;\n}]);"},
        // The first ";" ends the body wherever it stands, as for a statement.
        {"run([](int a) => f(a; b));", "run([](int a)\n{\n    return f(a;\n}; b));"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(body_pass(c.input), c.expected);
    }
}

// A printed body of one token goes out bare, as in `std::cout << val`. A longer one is put in
// parentheses, so that operators in the expression can't bind with the `<<` around it. Functions
// that give no value, such as `void`, constructors and destructors, get the bare statement without
// `return`. In the nested `sum(vals, ...)` row the inner body is indented from the new `return`
// line, not from the original one.
TEST(ExpressionBodies, BodiesHoldBracesFollowClausesAndPrint) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"Vec2 op+(k Vec2& rhs) k => Vec2{xx + rhs.xx, yy + rhs.yy};",
         "Vec2 op+(k Vec2& rhs) k\n{\n    return Vec2{xx + rhs.xx, yy + rhs.yy};\n}"},
        {"Point origin() => Point{0, 0};", "Point origin()\n{\n    return Point{0, 0};\n}"},
        {"run([](int a) => Opt{a});", "run([](int a)\n{\n    return Opt{a};\n});"},
        {"auto square(int val) -> int => val * val;", "auto square(int val) -> int\n{\n    return val * val;\n}"},
        {"auto tw(auto val) requires $integral<decltype(val)> => val * 2;",
         "auto tw(auto val) requires $integral<decltype(val)>\n{\n    return val * 2;\n}"},
        {"void show(int val) => p val;", "void show(int val)\n{\n    std::cout << val << std::endl;\n}"},
        {"go([](k Song& song) => p song.title);",
         "go([](k Song& song)\n{\n    std::cout << (song.title) << std::endl;\n});"},
        {"void bump() => ++count_;", "void bump()\n{\n    ++count_;\n}"},
        {"~Session() => close();", "~Session()\n{\n    close();\n}"},
        {"Session::~Session() => close();", "Session::~Session()\n{\n    close();\n}"},
        {"Box::Box(int id) => open(id);", "Box::Box(int id)\n{\n    open(id);\n}"},
        {"{ Box(int id) => open(id); }", "{ Box(int id)\n{\n    open(id);\n} }"},
        {"void Box::run() => go();", "void Box::run()\n{\n    go();\n}"},
        {"auto noop = [](int val) -> void => use(val);",
         "auto noop = [](int val) -> void\n{\n    use(val);\n};"},
        {"auto twice = []<class Num>(Num val) => val * 2;",
         "auto twice = []<class Num>(Num val)\n{\n    return val * 2;\n};"},
        {"steps{[](int val) => val + 1};", "steps{[](int val)\n{\n    return val + 1;\n}};"},
        {"go([](int lhs, int rhs) => $pair<int, int>(rhs, lhs), 3);",
         "go([](int lhs, int rhs)\n{\n    return $pair<int, int>(rhs, lhs);\n}, 3);"},
        {"go([](int lhs, int rhs) => lhs < rhs, 3 > 2);",  // a comparison is no template list
         "go([](int lhs, int rhs)\n{\n    return lhs < rhs;\n}, 3 > 2);"},
        {"int total() k => sum(vals, [](int acc, int val) => acc + val);",
         "int total() k\n{\n    return sum(vals, [](int acc, int val)\n    {\n        return acc + val;\n    });\n}"},
        {"int pick() => find([](int val) { r val > 0; });",
         "int pick()\n{\n    return find([](int val) { r val > 0; });\n}"},
        // On a preprocessor line the body stays on the line.
        {"#define GETTER(name) int name() k => name##_;\nint after;",
         "#define GETTER(name) int name() k { return name##_; }\nint after;"},
        {"#define SHOW(x) \\\n  void show() => p x;", "#define SHOW(x) \\\n  void show() { std::cout << x << std::endl; }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(body_pass(c.input), c.expected);
    }
}

// Each row fails a different requirement: a body that is not already braced, a ")" of a parameter
// list before the arrow, at least one token of body, and a ";" before the input ends. The text
// must come back byte for byte, so a refused arrow may not lose even its spacing.
TEST(ExpressionBodies, LeavesOtherArrowsUnchanged) {
    const char* const cases[] = {
        "auto f = [](int a) => { return a; };",
        "num => num + 1;",                        // no parameter list
        "schedule([count] => count + 1, 5);",     // a capture list, left for arrow lambdas
        "int none() => ;",
        "int open() => 1",
        "=> 1;",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(body_pass(input), input);
    }
}

// A direct form of the pass, kept as the reference: tables of the body stops for every
// token, and every token copied into a new vector. The pass, which finds the stops in one
// scan and moves tokens, must give the same tokens and charge the budget the same way.
namespace reference {

using plix::Rewriter;
using plix::Token;
using plix::TokenKind;

bool is_qualifier(const Token& t) {
    static constexpr std::array<std::string_view, 7> words = {"k", "o", "const", "override", "noexcept", "final",
                                                              "mutable"};
    return t.kind == TokenKind::Identifier && std::find(words.begin(), words.end(), t.text()) != words.end();
}

bool is_group_open(const Token& t) { return plix::is_punct(t, "(") || plix::is_punct(t, "["); }
bool is_group_close(const Token& t) { return plix::is_punct(t, ")") || plix::is_punct(t, "]"); }
// The "};" counts as a closer because the rewrite itself creates it as one token, which a later
// sweep then meets inside an outer body.
bool is_brace_close(const Token& t) { return plix::is_punct(t, "}") || plix::is_punct(t, "};"); }

// Whether the "<" at `open`, after a name, opens template arguments that a ">" closes over
// names, numbers, "::", ",", "*" and "&", followed by "(", "{" or "::"; its ">" in `close`.
bool template_arguments(const Rewriter& rw, int open, int& close) {
    // Without a name right before it, as in `1 < b`, the "<" is taken as a comparison.
    const int name = plix::prev_significant(rw, open);
    if (name < 0 || (rw.tokens[name].kind != TokenKind::Identifier && rw.tokens[name].kind != TokenKind::DollarIdent)) {
        return false;
    }
    int angle = 0;
    for (int j = open; j < plix::token_count(rw); ++j) {
        const Token& t = rw.tokens[j];
        if (plix::is_comment(t) || t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent ||
            t.kind == TokenKind::Number || plix::is_punct(t, ",") || plix::is_punct(t, "*") ||
            plix::is_punct(t, "&") || plix::is_punct(t, "::")) {
            continue;
        }
        if (plix::is_punct(t, "<")) {
            ++angle;
        } else if (plix::is_punct(t, ">")) {
            // Inner lists only lower the count; the ">" that brings it to zero decides by what
            // follows it. `$pair<int, int>(` is a list, but in `lhs < rhs, 3 > 2` the ">" is
            // followed by a number, so the comma there remains free to end the lambda's body.
            if (--angle > 0) continue;
            const int after = plix::next_significant(rw, j);
            // Set even when the answer is false, so a caller may use it only after a true result.
            close = j;
            return after < plix::token_count(rw) &&
                   (plix::is_punct(rw.tokens[after], "(") || plix::is_punct(rw.tokens[after], "{") ||
                    plix::is_punct(rw.tokens[after], "::"));
        } else {
            return false;
        }
    }
    return false;
}

// Where the body that begins at `from` ends: for a function its ";" outside the braces the
// body opens, for a lambda also a "," or closer outside its own brackets, and for both a "}"
// that closes braces around it, or End. The count when nothing ends it.
int body_stop(const Rewriter& rw, int from, bool lambda) {
    // `depth` counts "(" and "[" while `braces` counts "{", because the two matter differently: an
    // open "(" doesn't protect a ";", but an open "{" does. `template_until` is the index of the
    // ">" of the last accepted template list, and commas before it don't end the body.
    int depth = 0;
    int braces = 0;
    int template_until = 0;
    for (int k = from; k < plix::token_count(rw); ++k) {
        const Token& t = rw.tokens[k];
        if (t.kind == TokenKind::End) return k;
        if (plix::is_punct(t, ";") && braces <= 0) return k;
        if (plix::is_punct(t, "{")) ++braces;
        // The decrement is part of the test: in `Point{0, 0};` the "}" brings the count from 1 to
        // 0 and the scan goes on, whereas a "}" with nothing open belongs to the surroundings and
        // stops it.
        if (is_brace_close(t) && --braces < 0) return k;
        // This runs before `depth` is updated below, so the ")" of a call in the body is still
        // seen at depth 1. For `f(a, 2), 3)` the first comma and the ")" are passed at depth 1,
        // then the next comma stops the scan at depth 0. With the updates first, the body would
        // end at its own ")".
        if (lambda && depth == 0 && braces == 0 && (is_group_close(t) || (plix::is_punct(t, ",") && k >= template_until))) {
            return k;
        }
        if (is_group_open(t)) ++depth;
        if (is_group_close(t)) --depth;
        int close = 0;
        // A "<" nested in an accepted list lies before `template_until` and isn't examined again,
        // so it can't replace the outer ">" with an earlier one.
        if (lambda && plix::is_punct(t, "<") && k >= template_until && template_arguments(rw, k, close)) {
            template_until = close;
        }
    }
    return plix::token_count(rw);
}

// The ")" before the arrow at `arrow`, past qualifiers and up to two trailing clauses
// (`-> type`, `requires ...`); -1 if none. `void_result` for `-> void`.
int parameters_close(const Rewriter& rw, int arrow, bool& void_result) {
    // Walks backwards over qualifiers and gives a negative index when the tokens run out, which is
    // why the callers test `p >= 0`.
    auto skip = [&](int p) {
        while (p >= 0 && is_qualifier(rw.tokens[p])) p = plix::prev_significant(rw, p);
        return p;
    };
    int p = skip(plix::prev_significant(rw, arrow));
    void_result = false;
    // Each round starts on the last token of a clause and ends before its keyword. For `tw(auto
    // val) requires $integral<decltype(val)> =>` it starts at ">", goes back through the nested
    // brackets to `requires` at depth 0, and the next `p` is the ")" of the parameters.
    for (int clause = 0; clause < 2 && p >= 0 && !plix::is_punct(rw.tokens[p], ")"); ++clause) {
        int depth = 0;
        int found = -1;
        int steps = 0;
        // A clause longer than 256 significant tokens counts as not found, which leaves the arrow
        // alone and bounds the cost of looking back.
        for (int j = p; j >= 0 && steps < 256 && found < 0; j = plix::prev_significant(rw, j), ++steps) {
            const Token& t = rw.tokens[j];
            if (depth == 0 && (plix::is_punct(t, "->") || plix::is_identifier(t, "requires"))) {
                found = j;
                break;
            }
            // Reaching another `=>` means the tokens between are that arrow's body, not a clause
            // of this one.
            if (t.kind == TokenKind::Arrow2) return -1;
            // This refuses `[count] => count + 1`, where the walk begins on the "]" of a capture
            // list with no parameters after it.
            if (plix::is_punct(t, "]") && depth == 0) return -1;
            if (plix::is_punct(t, ")") || plix::is_punct(t, "]") || plix::is_punct(t, ">")) {
                ++depth;
            } else if (plix::is_punct(t, "(") || plix::is_punct(t, "[") || plix::is_punct(t, "<")) {
                // Going backwards, an opener without a closer seen before it means the walk has
                // left the construct that holds the arrow.
                if (--depth < 0) return -1;
            } else if (plix::is_punct(t, ";") || plix::is_punct(t, "{") || plix::is_punct(t, "}") ||
                       plix::is_punct(t, "=") || (plix::is_punct(t, ",") && depth == 0)) {
                return -1;
            }
        }
        if (found < 0) return -1;
        // True only if `void` is the whole type: for `-> void*` the clause ends in "*", so the
        // body keeps its `return`.
        if (plix::is_identifier(rw.tokens[p], "void") && plix::is_punct(rw.tokens[found], "->") &&
            plix::prev_significant(rw, p) == found) {
            void_result = true;
        }
        p = skip(plix::prev_significant(rw, found));
    }
    return p >= 0 && plix::is_punct(rw.tokens[p], ")") ? p : -1;
}

bool closes_lambda_parameters(const Rewriter& rw, int close) {
    const int open = plix::matching_open_paren(rw, close);
    // An opening at index 0 has nothing before it, hence no capture list either.
    if (open <= 0) return false;
    int bracket = plix::prev_significant(rw, open);
    // In `[]<class Num>(Num val)` a template list stands between the captures and the parameters,
    // so the matching "<" is found first and the "]" is looked for before it.
    if (bracket >= 0 && plix::is_punct(rw.tokens[bracket], ">")) {
        int depth = 0;
        int angle = -1;
        for (int k = bracket; k >= 0 && angle < 0; --k) {
            if (plix::is_punct(rw.tokens[k], ";") || plix::is_punct(rw.tokens[k], "{") || plix::is_punct(rw.tokens[k], "}")) break;
            if (plix::is_punct(rw.tokens[k], ">")) ++depth;
            if (plix::is_punct(rw.tokens[k], "<") && --depth == 0) angle = k;
        }
        bracket = angle < 0 ? -1 : plix::prev_significant(rw, angle);
    }
    if (bracket < 0 || !plix::is_punct(rw.tokens[bracket], "]")) return false;
    // An empty "[]" is ambiguous: after `op` or `operator` it names a subscript function,
    // elsewhere it is a capture list. In `m[[](int a) => a]` the token before the pair is another
    // "[", so it is a lambda. With anything between the brackets, as in `[&]`, no such check is
    // needed.
    const int opening = plix::prev_significant(rw, bracket);
    if (opening < 0 || !plix::is_punct(rw.tokens[opening], "[")) return true;
    const int name = plix::prev_significant(rw, opening);
    return name < 0 ||
           !(plix::is_identifier(rw.tokens[name], "op") || plix::is_identifier(rw.tokens[name], "operator"));
}

// `void f()`, `~Name()`, `Name::Name()` or a name with no type before it.
bool returns_nothing(const Rewriter& rw, int close) {
    const int open = plix::matching_open_paren(rw, close);
    const int name = open < 0 ? -1 : plix::prev_significant(rw, open);
    if (name < 0 || rw.tokens[name].kind != TokenKind::Identifier) return false;
    if (plix::is_identifier(rw.tokens[name], "op") || plix::is_identifier(rw.tokens[name], "operator")) return false;
    int k = plix::prev_significant(rw, name);
    if (k >= 0 && plix::is_punct(rw.tokens[k], "~")) return true;
    bool qualified = false;
    // Steps back through the qualifiers. `Box::Box` matches its own name and is a constructor; in
    // `void Box::run()` the name differs, so the loop moves on and leaves `k` at `void`.
    while (k >= 0 && plix::is_punct(rw.tokens[k], "::")) {
        const int q = plix::prev_significant(rw, k);
        if (q < 0) break;
        if (rw.tokens[q].kind == TokenKind::Identifier && rw.tokens[q].text().view() == rw.tokens[name].text().view()) return true;
        qualified = true;
        k = plix::prev_significant(rw, q);
    }
    if (k >= 0 && plix::is_identifier(rw.tokens[k], "void")) return true;
    // Must come before the tests below: a qualified name with no `void` and no match, like
    // `Box::run()` at the start of the input, would otherwise pass for a constructor and lose its
    // `return`.
    if (qualified) return false;
    if (k < 0) return true;
    const Token& t = rw.tokens[k];
    // With one of these before it the name has no return type, as for `{ Box(int id) => open(id);
    // }`.
    return plix::is_punct(t, ";") || plix::is_punct(t, "{") || plix::is_punct(t, "}") || plix::is_punct(t, ":") ||
           plix::is_identifier(t, "explicit") || plix::is_identifier(t, "inline") ||
           plix::is_identifier(t, "constexpr") || plix::is_identifier(t, "ke");
}

// One sweep of the direct form; false when it rewrote nothing.
bool rewrite_sweep(Rewriter& rw) {
    plix::IndentCursor cursor;
    std::vector<Token> out;
    bool rewrote = false;
    for (int i = 0; i < plix::token_count(rw);) {
        // Stays -1 for a token that is to be copied as it is; a rewrite needs a usable end.
        int end = -1;
        bool lambda = false;
        int body_first = i + 1;
        bool print = false;
        bool statement = false;
        if (rw.tokens[i].kind == TokenKind::Arrow2) {
            bool void_result = false;
            const int p = parameters_close(rw, i, void_result);
            const int first = plix::next_significant(rw, i);
            if (p >= 0 && first < plix::token_count(rw) && !plix::is_punct(rw.tokens[first], "{")) {
                lambda = closes_lambda_parameters(rw, p);
                print = plix::is_identifier(rw.tokens[first], "p");
                statement = !print && (void_result || (!lambda && returns_nothing(rw, p)));
                body_first = print ? first + 1 : i + 1;
                end = body_stop(rw, body_first, lambda);
                // Refuses a body that runs to the end of the input, an empty one, and a function's
                // that meets a "}" before its ";". In `int none() => ;` the stop is the token
                // after the arrow, so `end` equals `body_first`.
                if (end >= plix::token_count(rw) || end <= body_first || rw.tokens[end].kind == TokenKind::End ||
                    (!lambda && !plix::is_punct(rw.tokens[end], ";"))) {
                    end = -1;
                }
            }
        }
        // Once the budget is exceeded, the remaining tokens are still copied one by one, so
        // nothing of the source is lost.
        if (end < 0 || plix::budget_exceeded(rw)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const std::string indent(plix::indent_at(rw, cursor, i));
        // Charged before anything is built: three copies of the indentation, for the lines of "{",
        // the statement and "}", plus 32 bytes for the fixed text. An indentation of 4 costs 44.
        // On refusal the arrow is copied and the sweep goes on.
        if (!plix::charge_generated(rw, 3 * indent.size() + 32)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        rewrote = true;
        if (print) rw.uses_cout = true;
        const bool own_semicolon = plix::is_punct(rw.tokens[end], ";");
        // Counts comments as tokens too, so a name with a comment beside it is printed in
        // parentheses.
        const bool single = end - body_first == 1;
        out.push_back(plix::make_created(rw, TokenKind::Punct, "{", plix::keep(rw, "\n" + indent)));
        if (print) {
            out.push_back(plix::make_created(rw, TokenKind::Identifier, "std::cout <<", plix::keep(rw, "\n" + indent + "    ")));
            if (!single) out.push_back(plix::make_created(rw, TokenKind::Punct, "(", " "));
        } else if (!statement) {
            out.push_back(plix::make_created(rw, TokenKind::Identifier, "return", plix::keep(rw, "\n" + indent + "    ")));
        }
        out.push_back(rw.tokens[body_first]);
        // Replaces what stood between the arrow and the body. A bare statement opens its own line,
        // a token behind the created "(" gets nothing, and one behind `return` or a bare
        // `std::cout <<` gets a single space.
        const std::string first_leading = statement ? "\n" + indent + "    " : print && !single ? "" : " ";
        plix::set_leading(rw, out.back(), plix::keep(rw, first_leading));
        // Arrows among these tokens are copied without being looked at; the next sweep finds them.
        for (int k = body_first + 1; k < end; ++k) out.push_back(rw.tokens[k]);
        if (print) {
            if (!single) out.push_back(plix::make_created(rw, TokenKind::Punct, ")", ""));
            out.push_back(plix::make_created(rw, TokenKind::Identifier, " << std::endl", ""));
        }
        if (own_semicolon) {
            out.push_back(rw.tokens[end]);
            out.back().drop_leading();
        } else {
            out.push_back(plix::make_created(rw, TokenKind::Punct, ";", ""));
        }
        // The ";" has just gone into the body, so a lambda gets a second one here to end the
        // statement around it.
        const plix::TokenText close = lambda && own_semicolon ? plix::TokenText("};") : plix::TokenText("}");
        out.push_back(plix::make_created(rw, TokenKind::Punct, close, plix::keep(rw, "\n" + indent)));
        // A "," or closer that ended the body was not written above, so the loop resumes on it and
        // copies it; a ";" that was used is stepped over.
        i = own_semicolon ? end + 1 : end;
    }
    // Replaced only now, since the indices from the helpers refer to the old list throughout the
    // sweep.
    rw.tokens = std::move(out);
    return rewrote;
}

// Sweeps until one rewrites nothing: arrows inside a rewritten body get theirs in the next.
void rewrite_expression_bodies(Rewriter& rw) {
    // The work happens in the condition. A source with one arrow takes two sweeps, the second
    // finding nothing; an arrow inside another's body takes three. The cap of 64 bounds the loop
    // on deep nesting.
    for (int sweep = 0; sweep < 64 && rewrite_sweep(rw); ++sweep) {
    }
}

}  // namespace reference

// Joins pieces that mostly don't form valid code. Whole heads ending in `=>` are among them
// because single tokens would rarely line up into a parameter list before an arrow. About one
// piece in three is followed by no space, so neighbours can also fuse into other tokens.
std::string random_body_source(std::mt19937& rng, int pieces) {
    static const std::vector<std::string_view> words = {
        "(", ")", "(", ")", "[", "]", ",", ",", ";", ";", "{", "}", "=>", "k", "const", "op", "operator", "aa",
        "bb", "1", "/*c*/", "// c\n", "\n", "\n    ", "\t", "", "<", ">", "[](aa) =>", "[&](aa, bb) mutable =>",
        "int ff(aa) =>", "ff() k o =>", "op[](aa) =>", "operator[](aa) =>", "[aa] /*c*/ (bb) =>", "g(aa,",
        "void", "~", "::", "p", "-> int", "requires", "[]<class Tt>(Tt vv) =>", "};", "ff<aa, bb>"};
    std::string out;
    for (int k = 0; k < pieces; ++k) {
        out += words[rng() % words.size()];
        out += rng() % 3 == 0 ? "" : " ";
    }
    return out;
}

TEST(ExpressionBodies, MatchesTheTableAlgorithmOnGeneratedInput) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 4000; ++run) {
        // Lengths cycle from 1 to 48 pieces, so short sources, where a difference is easiest to
        // read, come up throughout.
        const std::string source = random_body_source(rng, 1 + run % 48);
        // Every third run under a budget that some of the arrows exhaust.
        const std::size_t bytes = run % 3 == 0 ? rng() % 200 : 1u << 30;
        const plix::GenerationBudget budget{bytes, 8, false, false};
        // Odd runs leave no spare capacity, so the pass builds a new vector; even runs give it
        // room to rewrite the vector in place.
        plix::test::expect_same_as_reference(reference::rewrite_expression_bodies, plix::rewrite_expression_bodies, source, run % 2 == 1, &budget);
        // Stops at the first source that differs instead of reporting thousands.
        if (::testing::Test::HasFailure()) return;
    }
}

// Over the generation budget the run fails, so the pass builds nothing more and marks it.
TEST(ExpressionBodies, StopsAtTheGenerationBudget) {
    // The rewrite would be charged 3 * 60 + 32 = 212 bytes against a budget of 150, so it is
    // refused before a token is made and the output must equal the input.
    const std::string input = "{\n" + std::string(60, ' ') + "int one() => 1;\n}";
    const auto run = plix::test::run_pass_with_budget(plix::rewrite_expression_bodies, input, 150);  // less than three copies of the indentation
    EXPECT_TRUE(run.out_of_bytes);
    EXPECT_EQ(run.output, input);
}

}  // namespace
