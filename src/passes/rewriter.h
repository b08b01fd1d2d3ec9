// The shared context of the rewriting passes and the token queries they are written in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/text_arena.h"
#include "lexer/token.h"

namespace plix {

// Bounds on what one run may generate. Some constructs repeat their operands (a chain writes
// its fallback once per link, an Elvis its left operand two or three times), so nesting them
// grows the text geometrically. A file's Rewriter and every fragment made for it share one
// budget, so no nesting escapes it; once a limit is hit the passes stop generating and the
// driver reports the failure instead of writing output.
struct GenerationBudget {
    std::size_t bytes_left = 0;  // created text still allowed
    int depth_left = 0;          // nested fragments and operand rewrites still allowed
    bool out_of_bytes = false;   // a created text would have exceeded the byte limit
    bool too_deep = false;       // nesting would have exceeded the depth limit

    bool exceeded() const { return out_of_bytes || too_deep; }
};

// What the defer pass has seen of a file so far, so that a file rewritten in pieces numbers
// its guards on and gets one runtime prelude, decided as for the whole file.
struct DeferTally {
    std::int32_t next_number = 0;        // number of the next _plix_defer_ guard
    bool wrote_guards = false;           // some defer became a guard
    bool mentions_scope_guard = false;   // a kept text already holds "struct ScopeGuard"
    bool calls_elvis_helpers = false;    // a text calls plix_runtime::elvis_...
    bool holds_elvis_helpers = false;    // a text already defines them
    bool meets_other_preludes = false;   // a local header is included, or #pragma once seen
};

struct Rewriter {
    TextArena texts;                   // the source and every created text the tokens show
    std::vector<Token> tokens;         // the stream being rewritten; ends with End as lexed
    bool uses_format = false;          // a std::format call was written (adds <format>)
    bool uses_cout = false;            // output through std::cout was written (adds <iostream>)
    std::int32_t chain_counter = 0;    // next number for a _plix_chain_ temporary
    DeferTally defer;                  // the defer pass's view of the file so far
    GenerationBudget* budget = nullptr;  // shared limits of the run; null: unlimited
    bool one_line = false;             // an embedded expression: created code writes no line break
    std::vector<Token> spare;          // empty; keeps the memory of the vector the last rebuild replaced
};

// ---- Generation budget ----------------------------------------------------------------------

// Takes `bytes` of created text from the budget. False, with the budget marked, when that
// would run past the limit or a limit was already hit; the caller then generates nothing.
bool charge_generated(const Rewriter& rw, std::size_t bytes);

// Whether a limit was hit; passes check it to skip work whose result will be dropped.
inline bool budget_exceeded(const Rewriter& rw) { return rw.budget != nullptr && rw.budget->exceeded(); }

// One level of nesting (a fragment, an operand rewritten on its own) for the lifetime of the
// object; `entered` is false, with the budget marked, when the depth limit is reached.
class NestingLevel {
public:
    explicit NestingLevel(GenerationBudget* budget);
    ~NestingLevel();
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool entered() const { return entered_; }

private:
    GenerationBudget* budget_;
    bool entered_;
};

// ---- Small token tests -------------------------------------------------------------------

inline int token_count(const Rewriter& rw) { return static_cast<int>(rw.tokens.size()); }

inline bool is_comment(const Token& t) {
    return t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment;
}
inline bool is_punct(const Token& t, std::string_view text) {
    return t.kind == TokenKind::Punct && t.text() == text;
}
inline bool is_identifier(const Token& t, std::string_view text) {
    return t.kind == TokenKind::Identifier && t.text() == text;
}
// ".", "->" or "::": what stands before a member or qualified name.
inline bool is_member_operator(const Token& t) {
    return t.kind == TokenKind::Punct && (t.text() == "." || t.text() == "->" || t.text() == "::");
}
// A member operator or "?.": the token after it is a member name, not a free word.
inline bool is_member_access(const Token& t) {
    return t.kind == TokenKind::NullSafe || is_member_operator(t);
}

// A token a pass makes up: no source position (line 0). Texts that are not literals come
// from the Rewriter's arena (`keep`); a leading that does not already end where the text
// begins is joined with it there.
inline Token make_created(Rewriter& rw, TokenKind kind, TokenText text, TokenText leading) {
    return joined_token(rw.texts, kind, leading, text, 0);
}

// The token with a new text after its leading, or a new leading before its text, joined in
// the Rewriter's arena when needed.
inline void set_text(Rewriter& rw, Token& t, TokenText text) { set_token_text(rw.texts, t, text); }
inline void set_leading(Rewriter& rw, Token& t, TokenText leading) { set_token_leading(rw.texts, t, leading); }

// The token with the parts as its new text, written once into the arena after a copy of its
// leading.
void set_text_joined(Rewriter& rw, Token& t, std::initializer_list<std::string_view> parts);

// A copy of `text` in the Rewriter's arena, for a created token.
inline TokenText keep(Rewriter& rw, std::string_view text) { return rw.texts.keep(text); }
inline TokenText keep(Rewriter& rw, std::string&& text) { return rw.texts.keep(std::move(text)); }

// The parts as one text in the Rewriter's arena.
inline TokenText keep_joined(Rewriter& rw, std::initializer_list<std::string_view> parts) {
    return rw.texts.keep_joined(parts);
}

// make_created for a text the pass has just built: it is copied once, with the leading before it.
inline Token make_created_from_string(Rewriter& rw, TokenKind kind, std::string&& text, TokenText leading) {
    if (leading.empty()) return Token::adjacent(kind, leading, keep(rw, std::move(text)), 0);
    const TokenText both = keep_joined(rw, {leading, text});
    return Token::adjacent(kind, TokenText::of_stable(both.substr(0, leading.size())),
                           TokenText::of_stable(both.substr(leading.size())), 0);
}

// Whether any token satisfies `test`: a pass with nothing to rewrite returns before it
// rebuilds anything.
template <class Test>
bool any_token(const Rewriter& rw, Test test) {
    for (const Token& t : rw.tokens) {
        if (test(t)) return true;
    }
    return false;
}

// ---- Queries: they read `tokens` and change nothing ---------------------------------------

// Nearest non-comment token before `i` (0..count), or -1.
int prev_significant(const Rewriter& rw, int i);

// Nearest non-comment token after `i` (-1..count-1), or the token count.
int next_significant(const Rewriter& rw, int i);

// Whether a leading holds a line feed. Leadings are mostly a blank or two, so a plain loop
// beats a library search.
inline bool holds_line_feed(std::string_view leading) {
    for (const char ch : leading) {
        if (ch == '\n') return true;
    }
    return false;
}

// Whether token `i`'s leading whitespace holds a line feed.
inline bool starts_line(const Rewriter& rw, int i) {
    return holds_line_feed(rw.tokens[static_cast<std::size_t>(i)].leading());
}

// Index of the "(" balancing the ")" at `close`, or -1.
int matching_open_paren(const Rewriter& rw, int close);

// First index after the expression that begins at `start`: a ";" (or "," when asked) outside
// brackets, an unmatched closer, End, or (when asked) a token after `start` that starts a line.
int expression_end(const Rewriter& rw, int start, bool stop_at_comma, bool stop_at_line_break);

// expression_end over any sequence of tokens with `int size() const` and
// `const Token& at(int) const`, for a pass that keeps part of its tokens elsewhere.
template <class Tokens>
int expression_end_over(const Tokens& seq, int start, bool stop_at_comma, bool stop_at_line_break) {
    const int count = seq.size();
    if (start >= count) return start;
    int depth = 0;
    for (int k = start; k < count; ++k) {
        const Token& t = seq.at(k);
        const char c = t.kind == TokenKind::Punct && t.text().size() == 1 ? t.text()[0] : '\0';
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return k;  // an unmatched closer ends the expression
            --depth;
        } else if (depth == 0 && (c == ';' || (c == ',' && stop_at_comma))) {
            return k;
        } else if (t.kind == TokenKind::End) {
            return k;
        }
        // A line break ends it whatever the depth; one before `start` does not count.
        if (stop_at_line_break && k > start && t.leading().find('\n') != std::string::npos) return k;
    }
    return count;
}

// ---- Continued lines ------------------------------------------------------------------------
// One rule decides when a statement that is still open goes on across a line break, for every
// construct whose expression may span lines. Inside open brackets a line break never ends
// anything. Outside them, the statement goes on when the line before ends with a binary
// operator or the new line begins with one (".", "->", "?", "?.", "??", ":" and "=>" count as
// well), when a "\" before the break splices the lines, and when the break was made by an
// earlier rewrite. A preprocessor line never continues a statement.

// The byte of a one-byte Punct token, or 0.
inline char punct_byte(const Token& t) {
    return t.kind == TokenKind::Punct && t.text().size() == 1 ? t.text()[0] : '\0';
}

// Whether a one-byte Punct is an operator byte that may stand at either end of a broken line.
// The lexer makes "&&", "==", "<<" and the like from one-byte tokens, so the bytes decide.
inline bool is_operator_byte(char c) {
    switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '^': case '&': case '|':
    case '<': case '>': case '=': case ',': case '?': case ':': case '.': case '!': case '~':
        return true;
    default:
        return false;
    }
}

inline bool is_plix_operator(const Token& t) {
    return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign || t.kind == TokenKind::NullSafe ||
           t.kind == TokenKind::Arrow2;
}

// Whether the same one-byte Punct stands right against `t` (no blank between): "++", "--".
inline bool doubled(const Token& first, const Token& second) {
    return punct_byte(first) != '\0' && punct_byte(first) == punct_byte(second) && second.leading().empty();
}

// Whether the significant token `k` ends a line with the statement still open: `a +`,
// `ready &&`, `std::`, `!`. A postfix "++" or "--" ends an operand.
template <class Tokens>
bool leaves_line_open_over(const Tokens& seq, int k) {
    const Token& t = seq.at(k);
    if (is_plix_operator(t)) return true;
    if (t.kind == TokenKind::Punct && (t.text() == "->" || t.text() == "::" || t.text() == "<=>")) return true;
    const char c = punct_byte(t);
    if (!is_operator_byte(c)) return false;
    if ((c == '+' || c == '-') && k > 0 && doubled(seq.at(k - 1), t)) return false;
    return true;
}

// Whether the significant token `k`, which begins a line, goes on with the line before:
// `+ extra`, `.size()`, `&& ok`, `!= end`, `? a`. A prefix "++", "--", "!" or "~" begins a
// new operand, and "::" a qualified name.
template <class Tokens>
bool continues_line_over(const Tokens& seq, int k) {
    const Token& t = seq.at(k);
    if (is_plix_operator(t)) return true;
    if (t.kind == TokenKind::Punct && (t.text() == "->" || t.text() == "<=>")) return true;
    const char c = punct_byte(t);
    if (!is_operator_byte(c) || c == '~') return false;
    const bool has_next = k + 1 < seq.size();
    if ((c == '+' || c == '-') && has_next && doubled(t, seq.at(k + 1))) return false;
    if (c == '!') return has_next && punct_byte(seq.at(k + 1)) == '=' && seq.at(k + 1).leading().empty();
    return true;
}

// Whether the statement goes on across the line break between the significant tokens
// `before` and `after`; `break_created` when every line feed between them was written by a pass.
template <class Tokens>
bool continues_across_over(const Tokens& seq, int before, int after, bool break_created) {
    const Token& next = seq.at(after);
    if (next.kind == TokenKind::End || punct_byte(next) == '#') return false;
    if (break_created) return true;
    if (punct_byte(seq.at(before)) == '\\') return true;  // a spliced line
    return leaves_line_open_over(seq, before) || continues_line_over(seq, after);
}

// Whether the line break before the significant token `k` leaves the statement going on.
bool line_continues(const Rewriter& rw, int k);

// Where an expression that may span lines ends, over any sequence with `int size() const` and
// `const Token& at(int) const`: at a ";" outside brackets (or a "," with `stop_at_comma`, a
// "{" with `stop_at_open_brace`), a closer that matches no bracket opened in the expression
// (a "}" of the enclosing block, also inside an unclosed "("), End, or the first token after a line
// break outside brackets that the statement does not go on across (a comment that opens the
// next line, if one does). The result is never part of the expression.
template <class Tokens>
int continued_expression_end_over(const Tokens& seq, int start, bool stop_at_comma, bool stop_at_open_brace) {
    const int count = seq.size();
    std::string open;            // the closers the open brackets wait for, innermost last
    int last_significant = -1;
    int first_after_break = -1;  // the token that carries the first line feed since `last_significant`
    bool source_break = false;   // some line feed since then is the author's, not a pass's
    for (int k = start; k < count; ++k) {
        const Token& t = seq.at(k);
        if (k > start && holds_line_feed(t.leading())) {
            if (first_after_break < 0) first_after_break = k;
            source_break = source_break || t.line != 0;
        }
        if (t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment) continue;
        if (open.empty() && first_after_break >= 0 && last_significant >= 0 &&
            !continues_across_over(seq, last_significant, k, !source_break)) {
            return first_after_break;
        }
        const char c = punct_byte(t);
        if (c == '{' && stop_at_open_brace && open.empty()) return k;
        if (c == '(' || c == '[' || c == '{') {
            open += c == '(' ? ')' : c == '[' ? ']' : '}';
        } else if (c == ')' || c == ']' || c == '}') {
            // A closer that no bracket of the expression waits for belongs to the code around it.
            if (open.empty() || open.back() != c) return k;
            open.pop_back();
        } else if (open.empty() && (c == ';' || (c == ',' && stop_at_comma))) {
            return k;
        } else if (t.kind == TokenKind::End) {
            return k;
        }
        last_significant = k;
        first_after_break = -1;
        source_break = false;
    }
    return count;
}

// continued_expression_end_over the Rewriter's tokens.
int continued_expression_end(const Rewriter& rw, int start, bool stop_at_comma, bool stop_at_open_brace);

// ---- Include lines and conditional blocks ------------------------------------------------
// Lines that passes add to a file (standard headers, the runtime prelude) go after its include
// lines. Only include lines count: the tokens the include-line pass and header insertion write,
// one per line, whose text begins with "#include"; never a string or a comment that holds it.
// An include line inside an #if, #ifdef or #ifndef block is seen by some configurations only,
// so added lines then go after the #endif that closes the outermost block holding the last
// include line. A block around the whole file (an include guard) does not count as one.

struct IncludeLayout {
    int anchor = -1;                 // added lines go right after this token; -1: at the start
    std::vector<int> unconditional;  // include lines that stand outside every conditional block
    bool include_guard = false;      // an #if or #ifndef block encloses the whole file
};

// Whether a token is an include line as described above.
inline bool is_include_line(const Token& t) {
    return t.kind == TokenKind::Identifier && t.text().size() >= 8 && t.text().substr(0, 8) == "#include";
}

IncludeLayout include_layout(const Rewriter& rw);

// Openers of the closing brackets, found once for a pass that asks for many operands.
struct BracketIndex {
    std::vector<int> opener;          // for a Punct ")", "]" or ">": its "(", "[" or "<", or -1
    std::vector<int> misfits_before;  // tokens before index k that cannot stand in template arguments
};
BracketIndex index_brackets(const Rewriter& rw);

// Finds the opener of a closing bracket for operand_start. Most groups are short, so a walk
// back of `short_walk` tokens finds their opener; the first walk that runs longer builds an
// index of the whole vector, once, so a pass that asks about many long groups stays linear.
// The answers describe the tokens as they were when the index was built: a pass that keeps
// asking must not change the tokens left of where it asks.
class OpenerFinder {
public:
    static constexpr int default_short_walk = 64;
    static constexpr int walk_only = 1 << 30;  // never builds the index

    explicit OpenerFinder(const Rewriter& rw, int short_walk = default_short_walk)
        : rw_(rw), short_walk_(short_walk) {}

    const Rewriter& rewriter() const { return rw_; }
    int paren(int close) const { return opener(close, "(", ")"); }
    int bracket(int close) const { return opener(close, "[", "]"); }
    int angle(int close) const { return opener(close, "<", ">"); }

    // Whether every token strictly between `open` and `close` fits a template argument list
    // (names, numbers, "::", ",", "*", "&", nested angle brackets, comments).
    bool only_template_arguments(int open, int close) const;

private:
    // The "(", "[" or "<" balancing the closer at `close`, counting Punct tokens of the pair
    // only, or -1.
    int opener(int close, std::string_view open_text, std::string_view close_text) const;
    const BracketIndex& index() const;

    const Rewriter& rw_;
    int short_walk_;
    mutable BracketIndex index_;  // built on first need
    mutable bool indexed_ = false;
};

// The postfix operand (a name, dollar name or literal with member steps, calls and subscripts)
// whose last significant token stands before the operator at `i`. `last` is always set to
// prev_significant(i); `start` only on success.
bool operand_start(const Rewriter& rw, int i, int& start, int& last);

// operand_start with the openers taken from `find`.
bool operand_start(const OpenerFinder& find, int i, int& start, int& last);

// Whether a statement may begin right after token `i` (true for negative `i`).
bool is_statement_boundary(const Rewriter& rw, int i);

// Whether token `i` is the print keyword `p` at the beginning of a statement.
bool is_print_keyword(const Rewriter& rw, int i);

// Source text of tokens [first, end): the first token's leading whitespace is left out.
std::string join_tokens(const Rewriter& rw, int first, int end);

// The same text appended to `out`.
void append_joined_tokens(const Rewriter& rw, int first, int end, std::string& out);

// The same text as a view of the tokens' own bytes, when they stand one after another in
// memory (each leading where the text before it ends, as consecutive source tokens do);
// false, and `out` untouched, otherwise.
bool joined_in_place(const Rewriter& rw, int first, int end, std::string_view& out);

// Blanks and tabs that open the line holding token `i` ("" for negative `i`).
std::string line_indent(const Rewriter& rw, int i);

// line_indent for a pass that asks at non-decreasing indices. Each question walks back from
// its index only as far as the tokens asked about before, so each token is looked at once at
// most, and a long line full of constructs is not walked back to its start every time.
struct IndentCursor {
    int unseen = 0;       // first token not looked at or passed over yet
    int line_start = -1;  // the answer for the tokens before `unseen`
    // The indentation last read and the leading it was read from. The bytes a view shows
    // never change, so while the line start shows the same leading the answer stands, and a
    // line indented by a megabyte of blanks is not searched again for every construct on it.
    const char* read_from = nullptr;
    std::size_t read_size = 0;
    std::string_view indent;
};

// The last token at or before `i` whose leading holds a line feed, or -1.
int line_start_at(const Rewriter& rw, IndentCursor& cursor, int i);

// Blanks and tabs after the last line feed of token `line_start`'s leading ("" for -1).
std::string_view indent_of_line(const Rewriter& rw, int line_start);

// The same text as line_indent(rw, i), as a view into that token's leading.
std::string_view indent_at(const Rewriter& rw, IndentCursor& cursor, int i);

// indent_of_line for the cursor's line start, read once per leading.
std::string_view indent_of_cursor_line(const Rewriter& rw, IndentCursor& cursor);

// `s` without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string trim(std::string_view s);

// The same, as a view into `s`.
std::string_view trim_view(std::string_view s);

// "\n" + indent + extra, kept in the arena: the leading of a created token that starts a line.
TokenText new_line_at(Rewriter& rw, std::string_view indent, std::string_view extra = {});

// A created token that opens a line: a line feed, `indent` and `extra` lead to `text`, all
// written into the arena in one piece (new_line_at and make_created would copy twice).
Token created_on_new_line(Rewriter& rw, TokenKind kind, std::string_view indent, std::string_view extra,
                          TokenText text);

// ---- Rebuild helpers ----------------------------------------------------------------------

// An empty output vector for a rebuild, with room for `count` tokens and some to spare, made
// from the memory the previous rebuild gave back: passes then do not fault in fresh pages for
// every vector, and the margin keeps a file with many rewrites from regrowing it.
std::vector<Token> start_rebuild(Rewriter& rw, std::size_t count);

// Makes `out` the token vector. The replaced tokens are destroyed; their vector's memory is
// kept in `spare` for the next rebuild.
void finish_rebuild(Rewriter& rw, std::vector<Token> out);

// A created token that goes right before the input token at `before`.
struct Insertion {
    int before;
    Token token;
};

// Inserts the tokens, sorted by `before` (several at one index keep their order). With room
// in the vector, one sweep from the back moves each token after the first insertion once to
// its final index; without, the tokens are rebuilt into a fresh vector.
void insert_tokens(Rewriter& rw, std::vector<Insertion>& insertions);

// Appends tokens [first, end) of `in`, moved, to `out`.
void append_moved(std::vector<Token>& in, int first, int end, std::vector<Token>& out);

// Moves tokens [first, end) so that they end before `dst_end` (at or after `end`), the last
// first, as their old and new places may overlap. Tokens that would not move stay untouched.
void move_towards_end(std::vector<Token>& tokens, int first, int end, int dst_end);

// What a rewrite puts in place of input tokens [first, resume): created `head` tokens, then
// input tokens [body_first, body_end) moved along (the first of them, if any, given
// `body_leading`), then created `tail` tokens.
struct Expansion {
    static constexpr int most_created = 5;  // on either side of the body
    int first = 0;
    std::array<Token, most_created> head;
    int head_count = 0;
    int body_first = 0;
    int body_end = 0;
    TokenText body_leading;
    std::array<Token, most_created> tail;
    int tail_count = 0;
    int resume = 0;

    void add_head(Token t) { head[static_cast<std::size_t>(head_count++)] = t; }
    void add_tail(Token t) { tail[static_cast<std::size_t>(tail_count++)] = t; }
};

// Applies `count` expansions, made by `expand(k)` for k = 0 .. count - 1 in input order and
// disjoint, so that the vector ends up with `size` tokens. With `in_place` (the vector has
// room for `size` and no kept token moves towards the front) the vector is written from its
// end backwards, and the tokens before the first expansion stay where they are; otherwise it
// is rebuilt. `expand` may take tokens it replaces out of the vector.
void apply_expansions(Rewriter& rw, int count, std::size_t size, bool in_place,
                      const std::function<Expansion(int)>& expand);

// Tokens [first, end) of the input become `token`.
struct Replacement {
    int first;
    int end;
    Token token;
};

// Merges replacements, sorted by `first` and disjoint, into `in` in one pass; every kept
// token is moved once. `in` is left in a moved-from state.
std::vector<Token> apply_replacements(std::vector<Token>& in, std::vector<Replacement>& reps);

}  // namespace plix
