// Token queries shared by the passes. Each is a bounded walk over the vector by index.
#include "passes/rewriter.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "lexer/token_memory.h"

namespace plix {

// Looks strictly before `i`, so `i` may itself be a comment or equal the token count. The result
// is -1 when nothing but comments precedes, which callers read as the start of the file.
int prev_significant(const Rewriter& rw, int i) {
    for (int k = i - 1; k >= 0; --k) {
        if (!is_comment(rw.tokens[k])) return k;
    }
    return -1;
}

// Returns the token count, not -1, when nothing but comments follows. Passing -1 searches from
// token 0, as has_include_guard does.
int next_significant(const Rewriter& rw, int i) {
    const int count = token_count(rw);
    for (int k = i + 1; k < count; ++k) {
        if (!is_comment(rw.tokens[k])) return k;
    }
    return count;
}

// `close` must index a ")", because that token brings the depth to 1. In `f(a(b))` with tokens 0
// to 6, starting at 6 gives depth 1, then 2 at token 5, 1 at token 3 and 0 at token 1, which is
// returned.
int matching_open_paren(const Rewriter& rw, int close) {
    int depth = 0;
    for (int k = close; k >= 0; --k) {
        const Token& t = rw.tokens[k];
        if (is_punct(t, ")")) {
            ++depth;
        } else if (is_punct(t, "(") && --depth == 0) {
            return k;
        }
    }
    return -1;
}

namespace {

bool is_literal_kind(TokenKind kind) {
    return kind == TokenKind::Number || kind == TokenKind::StringLit || kind == TokenKind::CharLit ||
           kind == TokenKind::RawString || kind == TokenKind::InterpString;
}

// Words that may stand before a parenthesised group without calling it.
bool is_keyword_before_group(const Token& t) {
    // Without this list the walk in find_operand_start would take `return (x)` for a call and pull
    // the keyword into the operand.
    static constexpr std::array<std::string_view, 10> words = {
        "return", "throw", "case", "co_return", "co_yield", "co_await", "new", "delete", "else", "do"};
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view w : words) {
        if (t.text() == w) return true;
    }
    return false;
}

// Whether a "::" after token `q` (-1: none) is a global qualifier rather than a step of a
// qualified name: nothing, a punctuator that cannot end a name or a group, or a keyword
// stands before it, as in `x = ::gp` or `return ::getenv(...)`.
bool opens_global_name(const Rewriter& rw, int q) {
    if (q < 0) return true;
    const Token& t = rw.tokens[q];
    // A ")", "]" or ">" can end the thing that "::" selects from, as in `Box<int>::make`, so after
    // these the "::" is a step of the name.
    if (t.kind == TokenKind::Punct) return t.text() != ")" && t.text() != "]" && t.text() != ">";
    return is_keyword_before_group(t);
}

// Whether a token may stand inside the template argument list of a call such as
// lookup<ns::User, 2>(1): names, numbers, "::", ",", "*", "&" and nested angle brackets.
bool fits_template_arguments(const Token& t) {
    // Parentheses, string literals and operators such as "&&" do not fit, which is how a
    // comparison is told from a template argument list. Both branches of only_template_arguments
    // rest on this one test, directly or through the counts of index_brackets.
    return is_comment(t) || t.kind == TokenKind::Identifier || t.kind == TokenKind::Number ||
           is_punct(t, "::") || is_punct(t, ",") || is_punct(t, "*") || is_punct(t, "&") ||
           is_punct(t, "<") || is_punct(t, ">");
}

}  // namespace

// Tests the tokens strictly between `open` and `close`.
bool OpenerFinder::only_template_arguments(int open, int close) const {
    if (close - open > short_walk_) {
        const BracketIndex& found = index();
        // misfits_before[k] counts the misfits among the tokens before k, so the difference covers
        // open + 1 to close - 1. With open 4 and close 9 it is entry 9 minus entry 5, that is
        // tokens 5 to 8.
        return found.misfits_before[close] - found.misfits_before[open + 1] == 0;
    }
    for (int k = open + 1; k < close; ++k) {
        if (!fits_template_arguments(rw_.tokens[k])) return false;
    }
    return true;
}

// Tries a short walk back first and turns to the index only when that walk runs out, so near
// brackets cost no index. `close` must be on a closer. With a short walk of 16 and close 50,
// tokens 50 down to 35 are read.
int OpenerFinder::opener(int close, std::string_view open_text, std::string_view close_text) const {
    const int stop = std::max(-1, close - short_walk_);
    int depth = 0;
    for (int k = close; k > stop; --k) {
        const Token& t = rw_.tokens[k];
        if (is_punct(t, close_text)) {
            ++depth;
        } else if (is_punct(t, open_text) && --depth == 0) {
            return k;
        }
    }
    // A stop of -1 means the walk went through token 0, so the closer has no opener and the index
    // could add nothing.
    return stop < 0 ? -1 : index().opener[close];
}

// Built at the first need and then kept for the life of the finder. It describes the tokens as
// they were at that moment, so a finder must not be used further once tokens are added, removed or
// moved.
const BracketIndex& OpenerFinder::index() const {
    if (!indexed_) {
        index_ = index_brackets(rw_);
        indexed_ = true;
    }
    return index_;
}

namespace {

// For the ">" at `close` directly before a call's "(": the name that opens its template
// argument list (as in lookup<User>(1)), or -1 when the list holds anything else or no name
// precedes its "<".
int template_callee(const OpenerFinder& find, int close) {
    const int open = find.angle(close);
    // In `a < b && c > (d)` the "&&" does not fit, so the result is -1 and the group is not taken
    // for the call of a template.
    if (open < 0 || !find.only_template_arguments(open, close)) return -1;
    const int name = prev_significant(find.rewriter(), open);
    if (name < 0) return -1;
    const TokenKind kind = find.rewriter().tokens[name].kind;
    return kind == TokenKind::Identifier || kind == TokenKind::DollarIdent ? name : -1;
}

}  // namespace

namespace {

// The Rewriter's tokens as a sequence for expression_end_over.
struct TokenSequence {
    const Rewriter& rw;
    int size() const { return token_count(rw); }
    const Token& at(int k) const { return rw.tokens[static_cast<std::size_t>(k)]; }
};

}  // namespace

int expression_end(const Rewriter& rw, int start, bool stop_at_comma, bool stop_at_line_break) {
    return expression_end_over(TokenSequence{rw}, start, stop_at_comma, stop_at_line_break);
}

bool line_continues(const Rewriter& rw, int k) {
    const int before = prev_significant(rw, k);
    if (before < 0) return false;
    // Stays true unless a token after `before`, up to and including `k`, has a nonzero line and a
    // line feed in its leading text. The comments in between are checked too, since the break may
    // stand before a comment rather than before `k`.
    bool created = true;
    for (int j = before + 1; j <= k; ++j) {
        const Token& t = rw.tokens[static_cast<std::size_t>(j)];
        if (t.line != 0 && holds_line_feed(t.leading())) created = false;
    }
    return continues_across_over(TokenSequence{rw}, before, k, created);
}

int continued_expression_end(const Rewriter& rw, int start, bool stop_at_comma, bool stop_at_open_brace) {
    return continued_expression_end_over(TokenSequence{rw}, start, stop_at_comma, stop_at_open_brace);
}

namespace {

// The directive word of a preprocessor line that begins at token `k` ("if", "endif", ...), or "".
std::string_view directive_at(const Rewriter& rw, int k) {
    const Token& t = rw.tokens[static_cast<std::size_t>(k)];
    // A "#" counts only as the first token of its line, or as token 0, and its word must stand on
    // that same line. A "#" in the middle of a macro body therefore yields "", which matches none
    // of the words the callers test for.
    if (!is_punct(t, "#") || (k > 0 && !holds_line_feed(t.leading()))) return {};
    if (k + 1 >= token_count(rw)) return {};
    const Token& word = rw.tokens[static_cast<std::size_t>(k) + 1];
    if (word.kind != TokenKind::Identifier || holds_line_feed(word.leading())) return {};
    return word.text();
}

// "else" and "elif" are absent because they continue a block and leave the nesting depth as it is.
bool opens_block(std::string_view word) { return word == "if" || word == "ifdef" || word == "ifndef"; }

// The last token on the line of token `k`.
int line_end(const Rewriter& rw, int k) {
    // A line break belongs to the leading text of the token after it, so the search starts at k +
    // 1 and steps back one at the end. The End token is never counted as part of the line.
    int j = k + 1;
    while (j < token_count(rw) && !holds_line_feed(rw.tokens[static_cast<std::size_t>(j)].leading()) &&
           rw.tokens[static_cast<std::size_t>(j)].kind != TokenKind::End) {
        ++j;
    }
    return j - 1;
}

// Whether the file's first significant token opens an #if or #ifndef block whose #endif line
// is followed by nothing but comments.
bool has_include_guard(const Rewriter& rw) {
    const int first = next_significant(rw, -1);
    if (first >= token_count(rw)) return false;
    const std::string_view word = directive_at(rw, first);
    // An #ifdef block does not qualify as a guard, though opens_block counts it for nesting.
    if (word != "if" && word != "ifndef") return false;
    int depth = 0;
    for (int k = first; k < token_count(rw); ++k) {
        const std::string_view w = directive_at(rw, k);
        if (opens_block(w)) {
            ++depth;
        } else if (w == "endif" && --depth == 0) {
            // Reached at the #endif that brings the depth back to 0. For #ifndef, #if, #endif,
            // #endif the depth runs 1, 2, 1, 0, so the inner #endif is passed over and the last
            // one decides.
            const int after = next_significant(rw, line_end(rw, k));
            return after >= token_count(rw) || rw.tokens[static_cast<std::size_t>(after)].kind == TokenKind::End;
        }
    }
    return false;
}

}  // namespace

// One pass gathers the include lines outside conditional blocks and the token that ends the last
// include or the block around it. Without any include line the anchor is -1 and the list is empty.
IncludeLayout include_layout(const Rewriter& rw) {
    IncludeLayout layout;
    layout.include_guard = has_include_guard(rw);
    // With a guard the whole file sits one block deep, so depth 1 is the normal level there and an
    // include at that depth still counts as unconditional.
    const int base = layout.include_guard ? 1 : 0;  // depth of the file's own lines
    std::vector<int> open;                           // the "#" of each open block
    int last_include = -1;
    int holding_block = -1;  // the "#" of the outermost block around the last include line, or -1
    int block_end = -1;      // the last token of the #endif line that closes it, once seen
    for (int k = 0; k < token_count(rw); ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (is_include_line(t)) {
            last_include = k;
            const bool conditional = static_cast<int>(open.size()) > base;
            // open[base] is the outermost block that is not the guard. Choosing it over the
            // innermost one puts the anchor behind all the conditional nesting around the include.
            holding_block = conditional ? open[static_cast<std::size_t>(base)] : -1;
            // An end noted for an earlier include's block must not serve for this include.
            block_end = -1;
            if (!conditional) layout.unconditional.push_back(k);
            continue;
        }
        if (t.kind != TokenKind::Punct) continue;
        const std::string_view word = directive_at(rw, k);
        if (opens_block(word)) {
            open.push_back(k);
        } else if (word == "endif" && !open.empty()) {
            // Comparing the position of the opening "#" picks the #endif of that very block; those
            // of nested or unrelated blocks leave block_end alone.
            if (open.back() == holding_block) block_end = line_end(rw, k);
            open.pop_back();
        }
    }
    // For `#if X`, an include and `#endif` without a guard, the anchor is the last token of the
    // #endif line, so text put after it is unconditional. If the block is never closed, the
    // include line itself is the anchor.
    layout.anchor = holding_block >= 0 && block_end >= 0 ? block_end : last_include;
    return layout;
}

// The walk goes back from the operator over names joined by member operators, call groups
// and subscripts. `from` is the first index of the part already taken: where the walk meets
// a token that cannot continue the operand (an operator, an opening bracket, a comma, a
// keyword before a group), the operand begins there.
namespace {

// Returns false when nothing stands before the operator or a closing bracket cannot be resolved.
// For `x = a.b(1)?.c`, with "?." at token 8, `last` is the ")" at 7; the walk goes to "(" at 5,
// `b` at 4 and `a` at 2, and stops there because "=" is no member operator, giving `start` 2.
bool find_operand_start(const OpenerFinder& find, int i, int& start, int& last) {
    const Rewriter& rw = find.rewriter();
    last = prev_significant(rw, i);
    if (last < 0) return false;
    int k = last;
    int from = last;
    for (;;) {
        const Token& t = rw.tokens[k];
        if (t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent) {
            const int p = prev_significant(rw, k);
            if (p < 0 || !is_member_operator(rw.tokens[p])) {
                start = k;
                return true;
            }
            const int q = prev_significant(rw, p);
            if (is_punct(rw.tokens[p], "::") && opens_global_name(rw, q)) {
                start = p;  // ::name: the global qualifier belongs to the operand
                return true;
            }
            if (q < 0) {
                start = k;  // a member operator at the very beginning is not part of it
                return true;
            }
            if (is_punct(rw.tokens[p], "::") && is_punct(rw.tokens[q], ">")) {
                // Box<int>::make: the ">" closes a template argument list.
                const int open = find.angle(q);
                const int before = open < 0 ? -1 : prev_significant(rw, open);
                if (before < 0) {
                    start = p;  // no usable "<": the operand begins after the ">"
                    return true;
                }
                // Going on from the name before "<" handles it like any other name, so
                // `ns::Box<int>::make` is followed back to `ns`.
                from = open;
                k = before;
                continue;
            }
            // If the token at `q` turns out to be neither a name, a closing bracket nor a literal,
            // the next turn ends with `from`, which leaves the member operator out of the operand.
            from = k;
            k = q;
            continue;
        }
        if (is_punct(t, ")")) {
            const int open = find.paren(k);
            if (open < 0) return false;
            const int before = prev_significant(rw, open);
            // `return (a)` begins at its "(", while `f(a)` goes on to `f`.
            if (before < 0 || is_keyword_before_group(rw.tokens[before])) {
                start = open;  // a group with nothing callable before it
                return true;
            }
            if (is_punct(rw.tokens[before], ">")) {
                // A callee means `lookup<User>(1)`, and the walk resumes at `lookup`, so a chain
                // such as `db.lookup<User>(1)` is followed to `db`. With -1 the ">" is a
                // comparison: the code below steps onto it and the operand begins at the "(".
                const int callee = template_callee(find, before);
                if (callee >= 0) {
                    from = callee;
                    k = callee;
                    continue;
                }
            }
            // Whatever stands before the group decides on the next turn: a name or another closing
            // bracket extends the operand, as in `f(1)(2)`, and an operator ends it at this "(".
            from = open;
            k = before;
            continue;
        }
        if (is_punct(t, "]")) {
            const int open = find.bracket(k);
            if (open < 0) return false;
            const int before = prev_significant(rw, open);
            // A subscript needs something to index, so brackets at the very beginning give no
            // operand.
            if (before < 0) return false;
            from = open;
            k = before;
            continue;
        }
        if (k == last) {
            start = k;  // the operator directly follows this token: it is the operand
            return true;
        }
        if (is_literal_kind(t.kind)) {
            start = k;  // "text".size() begins with its literal
            return true;
        }
        start = from;  // an operator or opener before the operand: it begins after it
        return true;
    }
}

}  // namespace

// For a single query: the finder lives only for this call. A pass with many queries over unchanged
// tokens can use the overload below, where one finder and its index serve them all.
bool operand_start(const Rewriter& rw, int i, int& start, int& last) {
    return find_operand_start(OpenerFinder(rw, OpenerFinder::walk_only), i, start, last);
}

bool operand_start(const OpenerFinder& find, int i, int& start, int& last) {
    return find_operand_start(find, i, start, last);
}

// Fills both tables in one pass. opener[k] stays -1 for a token that is no closer and for a closer
// without an opener. misfits_before has one entry more than there are tokens, so the count for the
// whole vector can be read as well.
BracketIndex index_brackets(const Rewriter& rw) {
    const int count = token_count(rw);
    BracketIndex index;
    index.opener.assign(static_cast<std::size_t>(count), -1);
    index.misfits_before.assign(static_cast<std::size_t>(count) + 1, 0);
    // A closer balances the nearest opener whose span between is balanced: the top of a stack.
    std::vector<int> parens, brackets, angles;
    // Each kind of bracket has its own stack and ignores the others, as the walk in
    // OpenerFinder::opener does, so both give the same answer.
    auto match = [&](std::vector<int>& open, int k) {
        if (open.empty()) return;
        index.opener[static_cast<std::size_t>(k)] = open.back();
        open.pop_back();
    };
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        // For `f < 2 > ( 1 )` the entries are 0, 0, 0, 0, 0, 1, 1, 2, since the two parentheses
        // are the misfits.
        index.misfits_before[static_cast<std::size_t>(k) + 1] =
            index.misfits_before[static_cast<std::size_t>(k)] + (fits_template_arguments(t) ? 0 : 1);
        if (t.kind != TokenKind::Punct || t.text().size() != 1) continue;
        switch (t.text()[0]) {
            case '(': parens.push_back(k); break;
            case ')': match(parens, k); break;
            case '[': brackets.push_back(k); break;
            case ']': match(brackets, k); break;
            // A "<" used as a comparison is stacked too, so `a < b; c > d` yields a pair.
            // only_template_arguments then rejects it because of the ";".
            case '<': angles.push_back(k); break;
            case '>': match(angles, k); break;
            default: break;
        }
    }
    return index;
}

// `i` is the token before the place in question, with -1 for the start of the file. A ")" is no
// boundary here, though is_print_keyword accepts one.
bool is_statement_boundary(const Rewriter& rw, int i) {
    if (i < 0) return true;
    const Token& t = rw.tokens[i];
    if (t.kind == TokenKind::Punct) {
        return t.text() == ";" || t.text() == "{" || t.text() == "}" || t.text() == ":";
    }
    return is_identifier(t, "else") || is_identifier(t, "do");
}

// Decides from the tokens before `i` alone. A `p` that is a member, as in `a.p`, is an ordinary
// name even at the start of a line.
bool is_print_keyword(const Rewriter& rw, int i) {
    if (!is_identifier(rw.tokens[i], "p")) return false;
    const int p = prev_significant(rw, i);
    if (p < 0) return true;
    const Token& before = rw.tokens[p];
    if (before.kind == TokenKind::NullSafe) return false;
    if (before.kind == TokenKind::Punct) {
        if (is_member_operator(before)) return false;
        // The ")" admits `if (x) p y;`, where the statement follows a condition.
        if (before.text() == ";" || before.text() == "{" || before.text() == "}" || before.text() == ":" ||
            before.text() == ")") {
            return true;
        }
    }
    // "el" still stands unexpanded when the print pass runs.
    if (is_identifier(before, "else") || is_identifier(before, "el") || is_identifier(before, "do") ||
        is_identifier(before, "defer")) {
        return true;
    }
    // After any other token the keyword must begin its line, so the variable in `int p = 3;` stays
    // a variable.
    return starts_line(rw, i);
}

// The leading text of the first token is left out, while the spacing between tokens is kept. `a`,
// ` +` and ` b` give "a + b" with a reserved size of 1 + 2 + 2 = 5.
std::string join_tokens(const Rewriter& rw, int first, int end) {
    if (first >= end) return std::string();
    std::size_t size = rw.tokens[first].text().size();
    for (int k = first + 1; k < end; ++k) size += rw.tokens[k].leading().size() + rw.tokens[k].text().size();
    std::string out;
    out.reserve(size);
    append_joined_tokens(rw, first, end, out);
    return out;
}

void append_joined_tokens(const Rewriter& rw, int first, int end, std::string& out) {
    if (first >= end) return;
    out.append(rw.tokens[static_cast<std::size_t>(first)].text().view());
    for (int k = first + 1; k < end; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        // One append covers both parts, which needs every token to hold its text directly behind
        // its leading text in one buffer. set_text_joined and created_on_new_line lay their tokens
        // out that way.
        out.append(t.leading().data(), t.leading().size() + t.text().size());  // adjacent in memory
    }
}

// Gives the same text as join_tokens without a copy when the tokens still lie end to end in one
// buffer. On false `out` is left as it was and the caller has to join a copy. The view refers to
// the tokens' own storage.
bool joined_in_place(const Rewriter& rw, int first, int end, std::string_view& out) {
    if (first >= end) {
        out = std::string_view();
        return true;
    }
    const TokenText first_text = rw.tokens[static_cast<std::size_t>(first)].text();
    const char* const begin = first_text.data();
    const char* at = begin + first_text.size();
    for (int k = first + 1; k < end; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        // A token whose text was replaced or created usually lies elsewhere, and one such gap
        // rules out a single view.
        if (t.leading().data() != at) return false;
        at = t.text().data() + t.text().size();
    }
    out = std::string_view(begin, static_cast<std::size_t>(at - begin));
    return true;
}

// Walks back to the nearest token with a line feed before it and takes what follows the last one,
// so blank lines do not count: "\n\n    " gives four spaces. On the first line of the file the
// result is empty.
std::string line_indent(const Rewriter& rw, int i) {
    for (int k = i; k >= 0; --k) {
        const std::string_view leading = rw.tokens[k].leading();
        const std::size_t nl = leading.rfind('\n');
        if (nl != std::string::npos) return std::string(leading.substr(nl + 1));
    }
    return std::string();
}

// Reads only the tokens not seen by earlier calls, so a pass that moves forward reads each token
// at most once. With unseen 10, line_start 7 and i 12, tokens 12 to 10 are tested; if none starts
// a line, 7 still holds and unseen becomes 13. Calls must come with rising `i`, since an earlier
// index gets the latest line start.
int line_start_at(const Rewriter& rw, IndentCursor& cursor, int i) {
    for (int k = i; k >= cursor.unseen; --k) {
        if (starts_line(rw, k)) {
            cursor.line_start = k;
            break;
        }
    }
    cursor.unseen = std::max(cursor.unseen, i + 1);
    return cursor.line_start;
}

std::string_view indent_of_line(const Rewriter& rw, int line_start) {
    if (line_start < 0) return std::string_view();
    const std::string_view leading = rw.tokens[static_cast<std::size_t>(line_start)].leading();
    // Without a line feed rfind returns npos, and npos + 1 wraps to 0, so the whole leading text
    // is the indent.
    return leading.substr(leading.rfind('\n') + 1);
}

std::string_view indent_of_cursor_line(const Rewriter& rw, IndentCursor& cursor) {
    if (cursor.line_start < 0) return std::string_view();
    const TokenText leading = rw.tokens[static_cast<std::size_t>(cursor.line_start)].leading();
    // The cached indent holds as long as the line's first token keeps the same leading text. A
    // pass may replace that text without moving the cursor, and the changed address or size then
    // forces a new read.
    if (leading.data() != cursor.read_from || leading.size() != cursor.read_size) {
        cursor.indent = indent_of_line(rw, cursor.line_start);
        cursor.read_from = leading.data();
        cursor.read_size = leading.size();
    }
    return cursor.indent;
}

std::string_view indent_at(const Rewriter& rw, IndentCursor& cursor, int i) {
    line_start_at(rw, cursor, i);
    return indent_of_cursor_line(rw, cursor);
}

// The result is a view into `s` and lives no longer than its characters. Text made of blanks alone
// gives an empty view.
std::string_view trim_view(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

// Leading text and new text are stored as one string and then split, which keeps them adjacent as
// append_joined_tokens requires. With leading "  " and parts "x" and "y" the string is "  xy", cut
// at 2. The token is not changed until the join is done.
void set_text_joined(Rewriter& rw, Token& t, std::initializer_list<std::string_view> parts) {
    const TokenText leading = t.leading();
    const TokenText both = rw.texts.keep_joined(leading, parts);
    t.set_adjacent(TokenText::of_stable(both.substr(0, leading.size())), TokenText::of_stable(both.substr(leading.size())));
}

TokenText new_line_at(Rewriter& rw, std::string_view indent, std::string_view extra) {
    std::string leading;
    leading.reserve(1 + indent.size() + extra.size());
    leading += '\n';
    leading += indent;
    leading += extra;
    return keep(rw, leading);
}

Token created_on_new_line(Rewriter& rw, TokenKind kind, std::string_view indent, std::string_view extra,
                          TokenText text) {
    const TokenText both = keep_joined(rw, {"\n", indent, extra, text});
    // The 1 is the line feed. With an indent of 2 and an extra of 4 characters the token's text
    // begins at offset 7.
    const std::size_t leading = 1 + indent.size() + extra.size();
    return Token::adjacent(kind, TokenText::of_stable(both.substr(0, leading)),
                           TokenText::of_stable(both.substr(leading)), 0);
}

// Returns false once the budget is exceeded, and callers must then not produce the text. A null
// budget allows everything.
bool charge_generated(const Rewriter& rw, std::size_t bytes) {
    GenerationBudget* budget = rw.budget;
    if (budget == nullptr) return true;
    if (budget->exceeded()) return false;
    // Comparing before subtracting keeps bytes_left from wrapping. With 10 bytes left a charge of
    // 12 is refused, the overrun is recorded and the 10 remain.
    if (bytes > budget->bytes_left) {
        budget->out_of_bytes = true;
        return false;
    }
    budget->bytes_left -= bytes;
    return true;
}

// Takes one level for the lifetime of the object. With depth_left 1 the first object brings it to
// 0, and a second one inside it is refused and sets too_deep.
NestingLevel::NestingLevel(GenerationBudget* budget) : budget_(budget), entered_(true) {
    if (budget_ == nullptr) return;
    if (budget_->exceeded() || budget_->depth_left == 0) {
        if (budget_->depth_left == 0) budget_->too_deep = true;
        entered_ = false;
        return;
    }
    --budget_->depth_left;
}

NestingLevel::~NestingLevel() {
    // A refused level took nothing, so giving one back would raise the limit.
    if (budget_ != nullptr && entered_) ++budget_->depth_left;
}

// Reuses the buffer of the spare vector. The reserve adds an eighth and 16 tokens, so 800 tokens
// reserve room for 916 and later insertions may fit in place. finish_rebuild has to follow, as it
// installs the result and refills the spare.
std::vector<Token> start_rebuild(Rewriter& rw, std::size_t count) {
    std::vector<Token> out = std::move(rw.spare);
    out.clear();
    reserve_tokens(out, count + count / 8 + 16);
    return out;
}

void finish_rebuild(Rewriter& rw, std::vector<Token> out) {
    // The old vector keeps its capacity as the next spare, so successive rebuilds alternate
    // between two buffers.
    rw.spare = std::move(rw.tokens);
    rw.spare.clear();
    rw.tokens = std::move(out);
}

// `insertions` must be in rising order of `before`, and those with the same position come out in
// list order. Their tokens are moved out, so the list is used up.
void insert_tokens(Rewriter& rw, std::vector<Insertion>& insertions) {
    const std::size_t count = rw.tokens.size();
    const std::size_t total = count + insertions.size();
    // The tokens between two insertions move as one run.
    if (rw.tokens.capacity() < total) {
        // The vector would have to grow anyway, so the tokens go into the spare buffer, which may
        // already be large enough.
        std::vector<Token> out = start_rebuild(rw, total);
        int next = 0;
        for (Insertion& ins : insertions) {
            append_moved(rw.tokens, next, ins.before, out);
            next = std::max(next, ins.before);
            out.push_back(std::move(ins.token));
        }
        append_moved(rw.tokens, next, static_cast<int>(count), out);
        finish_rebuild(rw, std::move(out));
        return;
    }
    rw.tokens.resize(total);
    std::size_t write = total;
    std::size_t read = count;
    const auto at = [&](std::size_t k) { return rw.tokens.begin() + static_cast<std::ptrdiff_t>(k); };
    // For `p a + b;` with insertions before 1, 4 and 4, five tokens become eight. The ";" moves
    // from 4 to 7, the last two insertions land at 6 and 5, `a + b` moves to 2 through 4 and the
    // first insertion lands at 1, while `p` never moves.
    for (std::size_t n = insertions.size(); n-- > 0;) {
        const std::size_t before = std::min(read, static_cast<std::size_t>(insertions[n].before));
        std::move_backward(at(before), at(read), at(write));
        write -= read - before;
        read = before;
        rw.tokens[--write] = std::move(insertions[n].token);
    }
}

void append_moved(std::vector<Token>& in, int first, int end, std::vector<Token>& out) {
    // Several insertions at one position lead to empty runs, which end here.
    if (first >= end) return;
    out.insert(out.end(), std::make_move_iterator(in.begin() + first), std::make_move_iterator(in.begin() + end));
}

void move_towards_end(std::vector<Token>& tokens, int first, int end, int dst_end) {
    // std::move_backward does not allow the destination to end where the source ends, and nothing
    // needs to move then.
    if (dst_end == end) return;
    std::move_backward(tokens.begin() + first, tokens.begin() + end, tokens.begin() + dst_end);
}

namespace {

// Each expansion replaces the input from `first` to `resume` with its head, the kept body and its
// tail. Input in that range outside the body is dropped.
void rebuild_with_expansions(Rewriter& rw, int count, std::size_t size, const std::function<Expansion(int)>& expand) {
    std::vector<Token> out = start_rebuild(rw, size);
    int next = 0;  // first input token not yet moved or dropped
    for (int k = 0; k < count; ++k) {
        Expansion e = expand(k);
        append_moved(rw.tokens, next, e.first, out);
        for (int h = 0; h < e.head_count; ++h) out.push_back(std::move(e.head[static_cast<std::size_t>(h)]));
        // With an empty body, body_first names no token of this expansion, so its leading text
        // must stay untouched.
        if (e.body_first < e.body_end) set_leading(rw, rw.tokens[e.body_first], e.body_leading);
        append_moved(rw.tokens, e.body_first, e.body_end, out);
        for (int t = 0; t < e.tail_count; ++t) out.push_back(std::move(e.tail[static_cast<std::size_t>(t)]));
        next = e.resume;
    }
    append_moved(rw.tokens, next, token_count(rw), out);
    finish_rebuild(rw, std::move(out));
}

// Every kept token moves towards the end, so none lands on a token not yet moved.
void expand_from_the_back(Rewriter& rw, int count, std::size_t size, const std::function<Expansion(int)>& expand) {
    // Take 10 tokens and one expansion with first 4, body 5 to 7, resume 8, a head of 2 and a tail
    // of 1, so size is 11. Tokens 8 and 9 move to 9 and 10, the tail goes to 8, the body to 6 and
    // 7, the head to 4 and 5. `dst` meets `first` at 4, so the tokens before it are already in
    // place.
    std::vector<Token>& tokens = rw.tokens;
    int src_end = token_count(rw);  // input tokens from here on are placed
    tokens.resize(size);
    int dst = token_count(rw);      // slots from here on are written
    for (int k = count - 1; k >= 0; --k) {
        Expansion e = expand(k);
        move_towards_end(tokens, e.resume, src_end, dst);
        dst -= src_end - e.resume;
        for (int t = e.tail_count; t-- > 0;) tokens[--dst] = std::move(e.tail[static_cast<std::size_t>(t)]);
        move_towards_end(tokens, e.body_first, e.body_end, dst);
        dst -= e.body_end - e.body_first;
        // The body is already at its new place, so its first token is now at `dst`.
        if (e.body_first < e.body_end) set_leading(rw, tokens[dst], e.body_leading);
        for (int h = e.head_count; h-- > 0;) tokens[--dst] = std::move(e.head[static_cast<std::size_t>(h)]);
        src_end = e.first;  // what stood before the body in the input is dropped
    }
}

}  // namespace

// In place, `size` must be the exact final token count; for a rebuild it only sizes the buffer.
// `expand` is called with rising indices in a rebuild and falling ones in place, so it must not
// depend on the order, nor read tokens that belong to a neighbouring expansion. The expansions
// must be sorted and must not overlap.
void apply_expansions(Rewriter& rw, int count, std::size_t size, bool in_place,
                      const std::function<Expansion(int)>& expand) {
    if (in_place) {
        expand_from_the_back(rw, count, size, expand);
    } else {
        rebuild_with_expansions(rw, count, size, expand);
    }
}

// Puts one token in place of each range from `first` to `end` (exclusive). The ranges must be
// sorted and disjoint. A replacement of 2 to 5 in 8 tokens leaves 2 + 1 + 3 = 6. The tokens of
// `in` are moved from, so the caller goes on with the returned vector.
std::vector<Token> apply_replacements(std::vector<Token>& in, std::vector<Replacement>& reps) {
    std::vector<Token> out;
    out.reserve(in.size());
    std::size_t next = 0;
    for (Replacement& r : reps) {
        for (; next < static_cast<std::size_t>(r.first); ++next) out.push_back(std::move(in[next]));
        out.push_back(std::move(r.token));
        next = static_cast<std::size_t>(r.end);
    }
    for (; next < in.size(); ++next) out.push_back(std::move(in[next]));
    return out;
}

}  // namespace plix
