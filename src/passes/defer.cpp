// Defer: `defer stmt;` and `defer { ... }` become a plix_runtime::ScopeGuard whose lambda runs
// the deferred code when the scope ends; the file then carries the guard's definition once.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

// The definition the generated guards rely on: 20 lines, no final line feed.
constexpr char runtime_prelude[] =
    "namespace plix_runtime\n"
    "{\n"
    "template<class F>\n"
    "struct ScopeGuard\n"
    "{\n"
    "    F func;\n"
    "    ScopeGuard(F fn)\n"
    "        : func(static_cast<F&&>(fn))\n"
    "    {\n"
    "    }\n"
    "    ~ScopeGuard()\n"
    "    {\n"
    "        func();\n"
    "    }\n"
    "    ScopeGuard(const ScopeGuard&) = delete;\n"
    "    ScopeGuard& operator=(const ScopeGuard&) = delete;\n"
    "};\n"
    "template<class F>\n"
    "ScopeGuard(F) -> ScopeGuard<F>;\n"
    "}";

// "defer" as a statement word, not a member named defer (obj.defer, ptr->defer, Ns::defer).
bool is_defer_keyword(const Rewriter& rw, int i) {
    if (!is_identifier(rw.tokens[i], "defer")) return false;
    const int p = prev_significant(rw, i);
    return p < 0 || !is_member_access(rw.tokens[p]);
}

// Whether a token closes a brace: "}", or the "};" with which an earlier pass ends a lambda
// that ends its statement.
bool closes_brace(const Token& t) {
    const TokenText text = t.text();
    return t.kind == TokenKind::Punct && !text.empty() && text[0] == '}' && (text.size() == 1 || text == "};");
}

// Index of the "}" that closes each "{" (one stack walk), -1 for a "{" left open.
std::vector<int> closing_braces(const Rewriter& rw) {
    std::vector<int> close_of(rw.tokens.size(), -1);
    std::vector<int> open;
    for (int k = 0; k < token_count(rw); ++k) {
        if (is_punct(rw.tokens[k], "{")) {
            open.push_back(k);
        } else if (closes_brace(rw.tokens[k]) && !open.empty()) {
            close_of[open.back()] = k;
            open.pop_back();
        }
    }
    return close_of;
}

// Closing braces of the blocks after defers, asked at increasing indices. A block that closes
// is consumed, so the sweep goes on past its "}" and no token is walked over twice; the first
// block that never closes has every brace indexed by one stack walk instead, so later blocks
// are not walked to the end again.
struct BraceMatcher {
    bool indexed = false;
    std::vector<int> close_of;  // filled once `indexed`
};

// Index of the "}" that closes the "{" at `open`, or -1 when the vector ends first.
int closing_brace(const Rewriter& rw, BraceMatcher& braces, int open) {
    if (braces.indexed) return braces.close_of[static_cast<std::size_t>(open)];
    int depth = 0;
    for (int k = open; k < token_count(rw); ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (is_punct(t, "{")) {
            ++depth;
        } else if (closes_brace(t) && --depth == 0) {
            return k;
        }
    }
    braces.close_of = closing_braces(rw);
    braces.indexed = true;
    return -1;
}

// Where the statement of `defer stmt;` ends, for defers asked about at any index: for every
// token, the first ";" at or after it outside brackets and braces, or the unmatched closer or
// End that comes first. Most statements are short, so a walk of `short_walk` tokens finds
// their end; the first walk that runs longer builds the answer for every token by one walk
// from the back, so every later answer costs one look and a file of long statements stays
// linear.
struct StatementEnds {
    static constexpr int short_walk = 256;
    bool built = false;
    std::vector<int> stop;  // per token once built; the token count past the end
};

void build_statement_ends(const Rewriter& rw, StatementEnds& ends) {
    const int count = token_count(rw);
    std::vector<int> closer_of(static_cast<std::size_t>(count), -1);
    std::vector<int> open;
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        const char c = punct_byte(t);
        if (c == '(' || c == '[' || c == '{') {
            open.push_back(k);
        } else if ((c == ')' || c == ']' || closes_brace(t)) && !open.empty()) {
            closer_of[static_cast<std::size_t>(open.back())] = k;
            open.pop_back();
        }
    }
    ends.stop.assign(static_cast<std::size_t>(count) + 1, count);
    for (int k = count - 1; k >= 0; --k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        const char c = punct_byte(t);
        int& stop = ends.stop[static_cast<std::size_t>(k)];
        if (c == ';' || c == ')' || c == ']' || closes_brace(t) || t.kind == TokenKind::End) {
            stop = k;
        } else if (c == '(' || c == '[' || c == '{') {
            const int close = closer_of[static_cast<std::size_t>(k)];
            stop = close < 0 ? count : ends.stop[static_cast<std::size_t>(close) + 1];
        } else {
            stop = ends.stop[static_cast<std::size_t>(k) + 1];
        }
    }
    ends.built = true;
}

// The statement end from `from` by a walk of at most `limit` tokens, or -1 when the walk
// would go on. Any closer closes the innermost open bracket, whatever its kind, as the
// stack of build_statement_ends pairs them.
int walk_to_statement_end(const Rewriter& rw, int from, int limit) {
    const int count = token_count(rw);
    const int stop = count - from > limit ? from + limit : count;
    int depth = 0;
    for (int k = from; k < stop; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        const char c = punct_byte(t);
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || closes_brace(t)) {
            if (depth == 0) return k;
            --depth;
        } else if (depth == 0 && (c == ';' || t.kind == TokenKind::End)) {
            return k;
        }
    }
    return stop == count ? count : -1;
}

// The ";" that ends the statement beginning at `from`, or where the search stopped instead.
int statement_end(const Rewriter& rw, StatementEnds& ends, int from) {
    if (!ends.built) {
        const int end = walk_to_statement_end(rw, from, StatementEnds::short_walk);
        if (end >= 0) return end;
        build_statement_ends(rw, ends);
    }
    return ends.stop[static_cast<std::size_t>(from)];
}

// Moves the spaces that open each line by `delta` columns, never below column 0, as bytes go
// by piece after piece; tabs are neither counted nor changed. Raw strings are data and pass
// through as they are.
struct Reindenter {
    int delta = 0;
    bool after_line_feed = false;  // the last byte written was a line feed

    void append(std::string& out, std::string_view piece) {
        std::size_t at = 0;
        while (at < piece.size()) {
            if (after_line_feed) {
                int spaces = 0;
                for (; at < piece.size() && piece[at] == ' '; ++at) ++spaces;
                out.append(static_cast<std::size_t>(std::max(0, spaces + delta)), ' ');
                after_line_feed = false;
                continue;
            }
            const std::size_t line_feed = piece.find('\n', at);
            const std::size_t line_end = line_feed == std::string_view::npos ? piece.size() : line_feed + 1;
            out.append(piece.substr(at, line_end - at));
            at = line_end;
            after_line_feed = line_feed != std::string_view::npos;
        }
    }
    // A leading that ends with its line feed: the text after it opens the line without a
    // space, so the moved indentation goes into the leading.
    void end_leading(std::string& out, std::string_view text) {
        if (!after_line_feed || (!text.empty() && text[0] == ' ')) return;
        out.append(static_cast<std::size_t>(std::max(0, delta)), ' ');
        after_line_feed = false;
    }
    void append_verbatim(std::string& out, std::string_view piece) {
        out.append(piece);
        if (!piece.empty()) after_line_feed = piece.back() == '\n';
    }
};

// Whether a token's text is data that keeps its bytes when the code around it moves.
bool is_literal_text(const Token& t) {
    return t.kind == TokenKind::RawString || t.kind == TokenKind::StringLit || t.kind == TokenKind::CharLit;
}

// Bytes the guard adds around its lambda body: seven lines carry the indentation.
std::size_t guard_overhead(std::string_view indent) { return 7 * indent.size() + 64; }

// The source text of tokens [first, end) as join_tokens writes it: a view of their bytes when
// each leading begins where the text before it ends (consecutive source tokens), otherwise a
// copy in `scratch`.
std::string_view joined_text(const Rewriter& rw, int first, int end, std::string& scratch) {
    std::string_view joined;
    if (joined_in_place(rw, first, end, joined)) return joined;
    scratch.clear();
    append_joined_tokens(rw, first, end, scratch);
    return scratch;
}

// The decimal digits of a guard's number.
struct GuardNumber {
    char digits[16];
    std::size_t size;
};

GuardNumber guard_number(std::int32_t number) {
    GuardNumber out{};
    out.size = static_cast<std::size_t>(std::to_chars(out.digits, out.digits + sizeof out.digits, number).ptr - out.digits);
    return out;
}

// The parts of a guard that depend only on its indentation I, kept while consecutive defers
// share it, so that a guard is written in a few pieces:
// "plix_runtime::ScopeGuard _plix_defer_<number>" head <lambda body> close, where the lambda
// body of `defer stmt;` is expression_open stmt expression_close, and that of a block the block.
struct GuardFrame {
    std::string indent;            // I
    std::string head;              // "\n" I "{\n" I "    [&]()\n" I "    "
    std::string expression_open;   // "{\n" I "        "
    std::string expression_close;  // ";\n" I "    }" "\n" I "};"
    std::string close;             // "\n" I "};"
    bool ready = false;
};

void assign_joined(std::string& out, std::initializer_list<std::string_view> parts) {
    out.clear();
    for (const std::string_view part : parts) out.append(part);
}

const GuardFrame& frame_for(GuardFrame& frame, std::string_view indent) {
    if (frame.ready && frame.indent == indent) return frame;
    frame.indent.assign(indent);
    assign_joined(frame.head, {"\n", indent, "{\n", indent, "    [&]()\n", indent, "    "});
    assign_joined(frame.expression_open, {"{\n", indent, "        "});
    assign_joined(frame.close, {"\n", indent, "};"});
    assign_joined(frame.expression_close, {";\n", indent, "    }", frame.close});
    frame.ready = true;
    return frame;
}

// A created token: `leading`, then the parts as its text, written once into the arena.
Token joined_created(Rewriter& rw, TokenText leading, std::initializer_list<std::string_view> parts) {
    const TokenText both = rw.texts.keep_joined(leading, parts);
    return Token::adjacent(TokenKind::Identifier, TokenText::of_stable(both.substr(0, leading.size())),
                           TokenText::of_stable(both.substr(leading.size())), 0);
}

constexpr std::string_view guard_declaration = "plix_runtime::ScopeGuard _plix_defer_";

// Reused text buffers of the plan: a joined statement or block, the parts of the guards at
// the current indentation.
struct Scratch {
    std::string joined;
    GuardFrame frame;
};

// One defer that becomes a guard: tokens [first, end) give way to `head`, the deferred code
// and `tail`. The deferred code is input tokens [body_first, body_end), moved along so that
// each keeps its source line: the first takes `first_leading`, and the lines of a block move
// by `delta` columns. A guard whose code the tokens cannot carry as they stand has it all in
// `head` (`body_first == body_end`, no tail).
struct GuardSite {
    int first = 0;
    int end = 0;
    Token head;
    int body_first = 0;
    int body_end = 0;
    TokenText first_leading;
    int delta = 0;
    bool has_tail = false;
    Token tail;
};

struct DeferForm {
    bool matched = false;
    GuardSite site;
};

Token guard_head(Rewriter& rw, TokenText leading, std::int32_t number, const GuardFrame& frame,
                 std::string_view rest) {
    const GuardNumber n = guard_number(number);
    return joined_created(rw, leading, {guard_declaration, std::string_view(n.digits, n.size), frame.head, rest});
}

// defer { ... }  ->  the block, re-indented to sit four columns deeper than the defer line
DeferForm match_block_form(Rewriter& rw, int i, int open, BraceMatcher& braces, std::int32_t number,
                           std::string_view indent, std::string_view open_indent, Scratch& scratch) {
    DeferForm form;
    const int close = closing_brace(rw, braces, open);
    if (close < 0) return form;
    const int delta = static_cast<int>(indent.size()) + 4 - static_cast<int>(open_indent.size());
    const std::string_view body = joined_text(rw, open, close + 1, scratch.joined);
    // A deep defer line over a shallow block adds `delta` spaces to every line of it.
    const auto lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    const std::size_t grown = body.size() + lines * static_cast<std::size_t>(std::max(0, delta));
    if (!charge_generated(rw, grown + guard_overhead(indent))) return form;  // the run fails
    const GuardFrame& frame = frame_for(scratch.frame, indent);
    form.matched = true;
    GuardSite& site = form.site;
    site.first = i;
    site.end = close + 1;  // a ";" after the block stays
    site.head = guard_head(rw, rw.tokens[static_cast<std::size_t>(i)].leading(), number, frame, "");
    site.body_first = open;
    site.body_end = close + 1;
    site.first_leading = TokenText();
    site.delta = delta;
    site.has_tail = true;
    site.tail = make_created(rw, TokenKind::Identifier, keep(rw, frame.close), "");
    return form;
}

// defer stmt;  ->  the statement alone in a block. It ends at the first ";" outside brackets
// and braces, so lambdas and braced lists may stand in it; a closer of the enclosing block,
// or the end, before any ";" leaves the defer as it is.
DeferForm match_expression_form(Rewriter& rw, int i, StatementEnds& ends, std::int32_t number,
                                std::string_view indent, Scratch& scratch) {
    DeferForm form;
    if (i + 1 >= token_count(rw)) return form;
    const int k = statement_end(rw, ends, i + 1);
    if (k >= token_count(rw) || !is_punct(rw.tokens[k], ";") || k == i + 1) return form;
    const std::string_view joined = joined_text(rw, i + 1, k, scratch.joined);
    const std::string_view expr = trim_view(joined);
    if (!charge_generated(rw, expr.size() + 3 * indent.size() + guard_overhead(indent))) return form;
    const GuardFrame& frame = frame_for(scratch.frame, indent);
    form.matched = true;
    GuardSite& site = form.site;
    site.first = i;
    site.end = k + 1;  // the ";" is consumed
    const TokenText leading = rw.tokens[static_cast<std::size_t>(i)].leading();
    if (expr.size() != joined.size()) {
        // Blanks that trimming removes from inside a token's text: the guard is one text.
        site.head = guard_head(rw, leading, number, frame,
                               keep_joined(rw, {frame.expression_open, expr, frame.expression_close}));
        site.body_first = site.body_end = i + 1;
        return form;
    }
    site.head = guard_head(rw, leading, number, frame, "{");
    site.body_first = i + 1;
    site.body_end = k;
    site.first_leading = keep_joined(rw, {"\n", indent, "        "});
    site.has_tail = true;
    site.tail = make_created(rw, TokenKind::Identifier, keep(rw, frame.expression_close), "");
    return form;
}

// Whether "struct ScopeGuard" occurs in `text`. The search looks for its "G", which texts
// rarely hold, and compares around it; a search for its first letter would stop at every "s".
bool mentions_scope_guard(std::string_view text) {
    constexpr std::string_view name = "struct ScopeGuard";
    constexpr std::size_t g_at = name.find('G');
    if (text.size() < name.size()) return false;
    const std::string_view g_range = text.substr(g_at, text.size() - name.size() + 1);
    for (std::size_t at = g_range.find('G'); at != std::string_view::npos; at = g_range.find('G', at + 1)) {
        if (text.compare(at, name.size(), name) == 0) return true;
    }
    return false;
}

// What the read-only sweep decided.
struct DeferPlan {
    std::vector<GuardSite> guards;      // in token order, disjoint
    bool mentions_scope_guard = false;  // a kept token already holds "struct ScopeGuard"
};

void note_kept_token(DeferPlan& plan, const Token& t) {
    if (t.text().size() >= 17 && mentions_scope_guard(t.text())) plan.mentions_scope_guard = true;
}

// Decides every guard without changing a token, so the look-back member check and the lazily
// read indentation see the tokens as they are. The budget is charged per defer, in order.
DeferPlan plan_guards(Rewriter& rw) {
    DeferPlan plan;
    BraceMatcher braces;
    StatementEnds ends;
    IndentCursor cursor;
    Scratch scratch;
    std::int32_t defer_counter = rw.defer.next_number;  // numbering goes on across a file's pieces
    const int count = token_count(rw);  // the plan adds and removes no token
    for (int i = 0; i < count;) {
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        // Past the generation budget the run fails, so nothing more is built.
        if (!is_identifier(t, "defer") || !is_defer_keyword(rw, i) || budget_exceeded(rw)) {
            note_kept_token(plan, t);
            ++i;
            continue;
        }
        const std::string_view indent = indent_at(rw, cursor, i);
        const int j = next_significant(rw, i);
        const bool block = j < token_count(rw) && is_punct(rw.tokens[static_cast<std::size_t>(j)], "{");
        DeferForm form = block ? match_block_form(rw, i, j, braces, defer_counter, indent,
                                                  indent_at(rw, cursor, j), scratch)
                               : match_expression_form(rw, i, ends, defer_counter, indent, scratch);
        if (!form.matched) {
            note_kept_token(plan, t);
            ++i;
            continue;
        }
        ++defer_counter;
        for (int k = form.site.body_first; k < form.site.body_end; ++k) note_kept_token(plan, rw.tokens[k]);
        if (mentions_scope_guard(form.site.head.text())) plan.mentions_scope_guard = true;
        i = form.site.end;
        plan.guards.push_back(form.site);
    }
    rw.defer.next_number = defer_counter;
    return plan;
}

// Moves the lines of the deferred code of `site` by its delta, in place: the tokens are read
// by no other guard. The first token's leading is left to the guard, which replaces it.
void reindent_deferred_code(Rewriter& rw, const GuardSite& site) {
    if (site.delta == 0) return;
    Reindenter lines{site.delta, false};
    std::string buffer;
    for (int k = site.body_first; k < site.body_end; ++k) {
        Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (k != site.body_first) {
            buffer.clear();
            lines.append(buffer, t.leading());
            lines.end_leading(buffer, t.text());
            if (buffer != t.leading().view()) set_leading(rw, t, keep(rw, buffer));
        }
        buffer.clear();
        if (is_literal_text(t)) {
            lines.append_verbatim(buffer, t.text());
        } else {
            lines.append(buffer, t.text());
            if (buffer != t.text().view()) set_text(rw, t, keep(rw, buffer));
        }
    }
}

// Whether the deferred code holds an include line: inside a guard it is no include line of
// the file, so the guard is written as one text, where later passes do not find it.
bool holds_include_line(const Rewriter& rw, const GuardSite& site) {
    for (int k = site.body_first; k < site.body_end; ++k) {
        if (is_include_line(rw.tokens[static_cast<std::size_t>(k)])) return true;
    }
    return false;
}

// The guard of `site` as one token: its head, the deferred code (already re-indented) and
// its tail, written out.
Token whole_guard(Rewriter& rw, const GuardSite& site) {
    std::string whole(site.head.text().view());
    for (int k = site.body_first; k < site.body_end; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        whole.append(k == site.body_first ? site.first_leading.view() : t.leading().view()).append(t.text().view());
    }
    if (site.has_tail) whole.append(site.tail.leading().view()).append(site.tail.text().view());
    return make_created(rw, TokenKind::Identifier, keep(rw, std::move(whole)), site.head.leading());
}

// What replaces the defer of `site`: the guard's head, the deferred code moved along, its tail.
Expansion guard_expansion(Rewriter& rw, const GuardSite& site) {
    const bool one_text = holds_include_line(rw, site);
    reindent_deferred_code(rw, site);
    Expansion e;
    e.first = site.first;
    e.resume = site.end;
    if (one_text) {
        e.add_head(whole_guard(rw, site));
        e.body_first = e.body_end = site.end;
        return e;
    }
    e.add_head(site.head);
    e.body_first = site.body_first;
    e.body_end = site.body_end;
    e.body_leading = site.first_leading;
    if (site.has_tail) e.add_tail(site.tail);
    return e;
}

// Writes each guard in place of its defer. The vector grows in place when it has room and no
// kept token moves towards the front; otherwise it is rebuilt.
void write_guards(Rewriter& rw, const DeferPlan& plan) {
    std::vector<Expansion> expansions;
    expansions.reserve(plan.guards.size());
    std::ptrdiff_t shift = 0;  // how far the tokens after the last expansion move
    bool only_forward = true;
    for (const GuardSite& site : plan.guards) {
        expansions.push_back(guard_expansion(rw, site));
        const Expansion& e = expansions.back();
        const std::ptrdiff_t before_body = e.head_count - (e.body_first - e.first);
        if (shift + before_body < 0) only_forward = false;
        shift += before_body + e.tail_count - (e.resume - e.body_end);
        if (shift < 0) only_forward = false;
    }
    const std::size_t size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(rw.tokens.size()) + shift);
    apply_expansions(rw, static_cast<int>(expansions.size()), size, only_forward && rw.tokens.capacity() >= size,
                     [&](int k) { return expansions[static_cast<std::size_t>(k)]; });
}

// ---- The runtime prelude -------------------------------------------------------------------
// The guards need ScopeGuard; a left operand of "??" or "??=" that is evaluated once needs
// the Elvis helpers. Each part is added once per file, where the file asks for it. A part
// that two transpiled files of one program may both hold (a header and the file including it)
// stands inside a macro guard, so the second copy is skipped.

constexpr std::string_view scope_guard_macro_open =
    "#ifndef PLIX_RUNTIME_SCOPE_GUARD\n"
    "#define PLIX_RUNTIME_SCOPE_GUARD\n";

constexpr std::string_view macro_close = "\n#endif";

// The Elvis helpers: `elvis_value` gives the left operand when it tests true, else the
// fallback's result, with the type a conditional expression of the two would have;
// `elvis_assign` gives the left operand a new value when it tests false. The left operand is
// evaluated once and the fallback only when it is needed.
constexpr std::string_view elvis_helpers =
    "#ifndef PLIX_RUNTIME_ELVIS\n"
    "#define PLIX_RUNTIME_ELVIS\n"
    "namespace plix_runtime\n"
    "{\n"
    "template<class T>\n"
    "T elvis_operand() noexcept;\n"
    "template<class T, class F>\n"
    "auto elvis_value(T&& left, F&& fallback)\n"
    "    -> decltype(true ? elvis_operand<T>() : static_cast<F&&>(fallback)())\n"
    "{\n"
    "    if (left) return static_cast<T&&>(left);\n"
    "    return static_cast<F&&>(fallback)();\n"
    "}\n"
    "template<class T, class F>\n"
    "T&& elvis_assign(T&& left, F&& make)\n"
    "{\n"
    "    if (!left) left = static_cast<F&&>(make)();\n"
    "    return static_cast<T&&>(left);\n"
    "}\n"
    "}\n"
    "#endif";

bool mentions(std::string_view text, std::string_view part) {
    return text.size() >= part.size() && text.find(part) != std::string_view::npos;
}

// Whether the tokens include a local header or make the file a header (#pragma once): the
// file may then share a program's translation unit with another transpiled file.
bool names_local_header_or_pragma_once(const Rewriter& rw) {
    const int count = token_count(rw);
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (is_include_line(t) && t.text().size() > 9 && t.text()[9] == '"') return true;
        if (!is_punct(t, "#") || k + 1 >= count) continue;
        const Token& word = rw.tokens[static_cast<std::size_t>(k) + 1];
        if (is_identifier(word, "pragma") && k + 2 < count && is_identifier(rw.tokens[static_cast<std::size_t>(k) + 2], "once")) {
            return true;
        }
        if (is_identifier(word, "include") && k + 2 < count &&
            rw.tokens[static_cast<std::size_t>(k) + 2].kind == TokenKind::StringLit) {
            return true;
        }
    }
    return false;
}

// Inserts the parts asked for as one token after the place include_layout names.
// `meets_others`: the tokens seen so far name a local header or hold #pragma once.
void insert_prelude_parts(Rewriter& rw, bool scope_guard, bool helpers, bool meets_others) {
    if (!scope_guard && !helpers) return;
    const IncludeLayout layout = include_layout(rw);
    std::string text;
    if (scope_guard) {
        // The file may share a program's translation unit with another transpiled file.
        const bool guarded = layout.include_guard || meets_others;
        if (guarded) text += scope_guard_macro_open;
        text += runtime_prelude;
        if (guarded) text += macro_close;
    }
    if (helpers) {
        if (!text.empty()) text += '\n';
        text += elvis_helpers;
    }
    const bool after_include = layout.anchor >= 0;
    if (!after_include) text += '\n';
    const Token prelude = make_created(rw, TokenKind::Identifier, keep(rw, std::move(text)),
                                       after_include ? TokenText("\n") : TokenText());
    rw.tokens.insert(rw.tokens.begin() + layout.anchor + 1, prelude);
}

// Notes which texts call an Elvis helper and whether one already holds the helpers, and with
// `scope_guard_too` whether one holds "struct ScopeGuard"; one sweep for all three.
void note_texts(const Rewriter& rw, DeferTally& tally, bool scope_guard_too) {
    for (const Token& t : rw.tokens) {
        if (t.text().size() < 17) continue;
        if (scope_guard_too && mentions_scope_guard(t.text())) tally.mentions_scope_guard = true;
        if (t.text().size() < 20) continue;
        if (mentions(t.text(), "#define PLIX_RUNTIME_ELVIS")) tally.holds_elvis_helpers = true;
        tally.calls_elvis_helpers = tally.calls_elvis_helpers || mentions(t.text(), "plix_runtime::elvis_");
    }
}

}  // namespace

void rewrite_defer_statements(Rewriter& rw) {
    DeferTally& tally = rw.defer;
    // Most files have no defer at all: one look at each token's kind and size tells. Without
    // a defer every token is a kept one, and the sweep for the helpers looks at them instead
    // of the plan.
    const bool has_defer = any_token(rw, [](const Token& t) { return is_identifier(t, "defer"); });
    if (has_defer) {
        const DeferPlan plan = plan_guards(rw);
        tally.mentions_scope_guard = tally.mentions_scope_guard || plan.mentions_scope_guard;
        if (!plan.guards.empty()) {
            write_guards(rw, plan);
            tally.wrote_guards = true;
        }
    }
    note_texts(rw, tally, !has_defer);
    tally.meets_other_preludes = tally.meets_other_preludes || names_local_header_or_pragma_once(rw);
}

void insert_defer_prelude(Rewriter& rw) {
    const DeferTally& tally = rw.defer;
    insert_prelude_parts(rw, tally.wrote_guards && !tally.mentions_scope_guard,
                         tally.calls_elvis_helpers && !tally.holds_elvis_helpers, tally.meets_other_preludes);
}

void rewrite_defer(Rewriter& rw) {
    rewrite_defer_statements(rw);
    insert_defer_prelude(rw);
}

void insert_runtime_prelude(Rewriter& rw) {
    for (const Token& t : rw.tokens) {
        if (mentions_scope_guard(t.text())) return;
    }
    insert_prelude_parts(rw, true, false, names_local_header_or_pragma_once(rw));
}

}  // namespace plix
