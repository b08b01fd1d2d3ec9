// Conditions without parentheses: `if count > 0 {` and `w running {` get their parentheses.
// The condition must stand on one line and be followed by a brace; `w` is still unexpanded.
//
// A first scan decides every condition and makes its parentheses while the tokens are in the
// cache; the only token it changes is a condition's first, which loses its leading to the "("
// and is never read again by a later decision. The parentheses then go in with one backward
// sweep over the vector it already has room for, so the tokens before the first condition
// never move and no second vector is filled.
#include <string>
#include <utility>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

bool is_condition_word(const Token& t) {
    return is_identifier(t, "if") || is_identifier(t, "w") || is_identifier(t, "while");
}

bool is_condition_keyword(const Rewriter& rw, int i) {
    if (!is_condition_word(rw.tokens[static_cast<std::size_t>(i)])) return false;
    const int p = prev_significant(rw, i);
    return p < 0 || !is_member_access(rw.tokens[static_cast<std::size_t>(p)]);
}

// `if constexpr`, `if consteval` and `if ke` (not yet expanded) are one keyword.
bool is_if_modifier(const Token& t) {
    return is_identifier(t, "constexpr") || is_identifier(t, "consteval") || is_identifier(t, "ke");
}

bool ends_brace_search(const Token& t) {
    return is_punct(t, "{") || is_punct(t, ";") || t.kind == TokenKind::End;
}

// The first token at or after an index that ends the search for a body brace: a "{", a ";",
// End or a token that starts a line (the count if none). The last answer is remembered: no
// stop lies in [from, found), so a long line of keywords without braces is walked once.
struct StopSearch {
    int from = 0;
    int found = -1;  // -1: nothing remembered
};

int search_stop(const Rewriter& rw, StopSearch& search, int from) {
    if (search.found >= 0 && search.from <= from && from <= search.found) return search.found;
    const int count = token_count(rw);
    int j = from;
    while (j < count) {
        const Token& t = rw.tokens[static_cast<std::size_t>(j)];
        if (ends_brace_search(t) || t.leading().find('\n') != std::string::npos) break;
        ++j;
    }
    search = {from, j};
    return j;
}

// Index of the body's "{" for a condition that begins at `first`, or -1. The first token may
// begin a new line; a later one that does ends the search, unless it is the brace itself.
int body_brace(const Rewriter& rw, int first, StopSearch& search) {
    if (first >= token_count(rw)) return -1;
    const int j = ends_brace_search(rw.tokens[static_cast<std::size_t>(first)]) ? first
                                                                                 : search_stop(rw, search, first + 1);
    return j < token_count(rw) && is_punct(rw.tokens[static_cast<std::size_t>(j)], "{") ? j : -1;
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

// The parentheses of every condition, in token order. A condition's search reads only tokens
// after its first, up to its brace, and the next keyword comes after that brace.
std::vector<Insertion> condition_parentheses(Rewriter& rw) {
    std::vector<Insertion> insertions;
    StopSearch search;
    const int count = token_count(rw);
    for (int i = 0; i < count; ++i) {
        if (!is_condition_keyword(rw, i)) continue;
        const bool has_modifier = is_identifier(rw.tokens[static_cast<std::size_t>(i)], "if") && i + 1 < count &&
                                  is_if_modifier(rw.tokens[static_cast<std::size_t>(i) + 1]);
        const int keyword_end = has_modifier ? i + 2 : i + 1;
        const int brace = body_brace(rw, keyword_end, search);
        if (brace < 0) continue;
        int core_end = brace;
        while (core_end > keyword_end && is_comment(rw.tokens[static_cast<std::size_t>(core_end) - 1])) --core_end;
        if (core_end == keyword_end || is_punct(rw.tokens[static_cast<std::size_t>(keyword_end)], "(")) continue;
        add_parentheses(rw, keyword_end, core_end, insertions);
        i = brace;  // the brace is no keyword; the scan goes on after it
    }
    return insertions;
}

}  // namespace

void parenthesize_conditions(Rewriter& rw) {
    std::vector<Insertion> insertions = condition_parentheses(rw);
    if (!insertions.empty()) insert_tokens(rw, insertions);
}

}  // namespace plix
