// Conditions without parentheses: `if count > 0 {`, `w running {`, `if init; cond {` and the
// `w cond;` after a do block get their parentheses; `w` is still unexpanded. A condition may
// span lines and hold brackets of every kind, block lambdas included: the body's "{" is the
// first one outside the condition's own brackets.
//
// A first scan decides every condition and makes its parentheses while the tokens are in the
// cache; the only token it changes is a condition's first, which loses its leading to the "("
// and is never read again by a later decision. The parentheses then go in with one backward
// sweep over the vector it already has room for, so the tokens before the first condition
// never move and no second vector is filled.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

const Token& at(const Rewriter& rw, int i) { return rw.tokens[static_cast<std::size_t>(i)]; }

bool is_condition_word(const Token& t) {
    return is_identifier(t, "if") || is_identifier(t, "w") || is_identifier(t, "while");
}

bool is_condition_keyword(const Rewriter& rw, int i) {
    if (!is_condition_word(at(rw, i))) return false;
    const int p = prev_significant(rw, i);
    return p < 0 || !is_member_access(at(rw, p));
}

// `if constexpr`, `if consteval` and `if ke` (not yet expanded) are one keyword.
bool is_if_modifier(const Token& t) {
    return is_identifier(t, "constexpr") || is_identifier(t, "consteval") || is_identifier(t, "ke");
}

// Whether the token after a leading group can only go on with it as a binary operator, so
// that `(a) || b` is one condition; a token that may begin a statement (a name, "*", "-",
// "++") leaves `if (ok) stmt` alone.
bool only_binary_after_group(const Rewriter& rw, int g) {
    const Token& t = at(rw, g);
    if (t.kind == TokenKind::Elvis || t.kind == TokenKind::NullSafe) return true;
    if (t.kind == TokenKind::Punct && (t.text() == "->" || t.text() == "<=>")) return true;
    const char c = punct_byte(t);
    const bool has_next = g + 1 < token_count(rw);
    const bool doubled_here = has_next && at(rw, g + 1).leading().empty() && punct_byte(at(rw, g + 1)) == c;
    const bool equals_next = has_next && at(rw, g + 1).leading().empty() && punct_byte(at(rw, g + 1)) == '=';
    switch (c) {
        case '|': case '^': case '/': case '%': case '?': case '.': case '<': case '>': return true;
        case '&': return doubled_here;
        case '=': return doubled_here;
        case '!': return equals_next;
        default: return false;
    }
}

// The index after the group that opens at `open` (its closer's index + 1), counting all
// three kinds of bracket; `limit` if it does not close before it.
int group_end(const Rewriter& rw, int open, int limit) {
    int depth = 0;
    for (int k = open; k < limit; ++k) {
        const char c = punct_byte(at(rw, k));
        if (c == '(' || c == '[' || c == '{') ++depth;
        if ((c == ')' || c == ']' || c == '}') && --depth == 0) return k + 1;
    }
    return limit;
}

// Whether a condition that begins with a "(" at `first` needs parentheses: not when that
// group is the whole condition (`if (ready) {`), nor when what follows it may begin a
// statement; yes when a binary operator goes on with it (`(a) || b`).
bool leading_group_needs_parentheses(const Rewriter& rw, int first, int core_end) {
    const int after = group_end(rw, first, core_end);
    const int g = next_significant(rw, after - 1);
    if (g >= core_end) return false;
    return only_binary_after_group(rw, g);
}

// What the search found for one keyword.
struct Found {
    int end = -1;     // the body's "{" (or the ";" after a do block's condition), or -1
    int walked = 0;   // the first token the search did not read past
};

// The first significant token at or after `k`: a comment line between a condition and its
// brace on a later line does not hide the brace.
int skip_comments(const Rewriter& rw, int k) {
    while (k < token_count(rw) && is_comment(at(rw, k))) ++k;
    return k;
}

Found find_body_brace(const Rewriter& rw, int first) {
    const int count = token_count(rw);
    Found f;
    int end = continued_expression_end(rw, first, false, true);
    if (end < count && is_punct(at(rw, end), ";")) {
        // `if init; cond {`: the init-statement, then the condition.
        end = continued_expression_end(rw, end + 1, false, true);
    }
    f.walked = std::min(end, count);
    const int brace = skip_comments(rw, end);
    if (brace < count && is_punct(at(rw, brace), "{")) f.end = brace;
    return f;
}

Found find_do_condition_end(const Rewriter& rw, int first) {
    Found f;
    const int end = continued_expression_end(rw, first, false, false);
    f.walked = std::min(end, token_count(rw));
    if (end < token_count(rw) && is_punct(at(rw, end), ";")) f.end = end;
    return f;
}

// Wraps tokens [first, core_end) of a condition: the "(" goes before `first` with its leading,
// the ")" before `core_end`. Comments at the end of the condition stay after the ")", so a
// line comment before a brace on the next line stays a comment.
void add_parentheses(Rewriter& rw, int first, int core_end, std::vector<Insertion>& insertions) {
    Token& t = rw.tokens[static_cast<std::size_t>(first)];
    const TokenText leading = t.leading();
    t.drop_leading();
    insertions.push_back({first, make_created(rw, TokenKind::Punct, "(", leading)});
    insertions.push_back({core_end, make_created(rw, TokenKind::Punct, ")", "")});
}

// The open braces of the scan, each marked when it opens a do block, so that the `w` after
// its "}" is known to close a do-while loop.
struct BraceTracker {
    std::vector<char> opens_do;
    int closed_do = -1;  // the last "}" that closed a do block

    void visit(const Rewriter& rw, int k) {
        const char c = punct_byte(at(rw, k));
        if (c == '{') {
            const int p = prev_significant(rw, k);
            opens_do.push_back(p >= 0 && is_identifier(at(rw, p), "do") ? 1 : 0);
        } else if (c == '}' && !opens_do.empty()) {
            if (opens_do.back() != 0) closed_do = k;
            opens_do.pop_back();
        }
    }
};

// The parentheses of every condition, in token order. A search reads only tokens after its
// keyword; keywords inside what a search read stand inside a condition or a statement that
// is no condition, so the scan does not search from them again, and every token is read by
// one search at most.
std::vector<Insertion> condition_parentheses(Rewriter& rw) {
    std::vector<Insertion> insertions;
    BraceTracker braces;
    const int count = token_count(rw);
    int walked = 0;
    for (int i = 0; i < count; ++i) {
        braces.visit(rw, i);
        if (i < walked || !is_condition_keyword(rw, i)) continue;
        const bool has_modifier = is_identifier(at(rw, i), "if") && i + 1 < count && is_if_modifier(at(rw, i + 1));
        const int keyword_end = has_modifier ? i + 2 : i + 1;
        if (keyword_end >= count) continue;
        const int before = prev_significant(rw, i);
        const bool after_do = !is_identifier(at(rw, i), "if") && before >= 0 && before == braces.closed_do;
        const Found found = after_do ? find_do_condition_end(rw, keyword_end) : find_body_brace(rw, keyword_end);
        walked = found.walked;
        if (found.end < 0) continue;
        int core_end = found.end;
        while (core_end > keyword_end && is_comment(at(rw, core_end - 1))) --core_end;
        if (core_end == keyword_end) continue;
        if (is_punct(at(rw, keyword_end), "(") && !leading_group_needs_parentheses(rw, keyword_end, core_end)) continue;
        add_parentheses(rw, keyword_end, core_end, insertions);
    }
    return insertions;
}

}  // namespace

void parenthesize_conditions(Rewriter& rw) {
    std::vector<Insertion> insertions = condition_parentheses(rw);
    if (!insertions.empty()) insert_tokens(rw, insertions);
}

}  // namespace plix
