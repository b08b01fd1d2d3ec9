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

// Index of the "}" that closes each "{" (one stack walk), -1 for a "{" left open.
std::vector<int> closing_braces(const Rewriter& rw) {
    std::vector<int> close_of(rw.tokens.size(), -1);
    std::vector<int> open;
    for (int k = 0; k < token_count(rw); ++k) {
        if (is_punct(rw.tokens[k], "{")) {
            open.push_back(k);
        } else if (is_punct(rw.tokens[k], "}") && !open.empty()) {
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
        } else if (is_punct(t, "}") && --depth == 0) {
            return k;
        }
    }
    braces.close_of = closing_braces(rw);
    braces.indexed = true;
    return -1;
}

// First ";" or End at or after an index, asked at non-decreasing indices: an answer that
// still lies ahead is the answer again, so each token is looked at once.
struct SemicolonFinder {
    int found = -1;  // the last answer
};

// Index of the first ";" or End at or after `from`; the token count if there is none.
int next_semicolon(const Rewriter& rw, SemicolonFinder& finder, int from) {
    if (from <= finder.found) return finder.found;
    int k = from;
    for (; k < token_count(rw); ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (is_punct(t, ";") || t.kind == TokenKind::End) break;
    }
    finder.found = k;
    return k;
}

// `body` with the spaces that open each line after the first moved by `delta` columns, never
// below column 0, appended to `out`; tabs are neither counted nor changed.
void append_reindented(std::string& out, std::string_view body, int delta) {
    if (delta == 0) {
        out += body;
        return;
    }
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t line_feed = body.find('\n', at);
        const std::size_t line_end = line_feed == std::string_view::npos ? body.size() : line_feed + 1;
        out.append(body.substr(at, line_end - at));  // up to and with the line feed
        at = line_end;
        if (line_feed == std::string_view::npos) break;
        int spaces = 0;
        for (; at < body.size() && body[at] == ' '; ++at) ++spaces;
        out.append(static_cast<std::size_t>(std::max(0, spaces + delta)), ' ');
    }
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

Token expression_guard(Rewriter& rw, TokenText leading, std::int32_t number, const GuardFrame& frame,
                       std::string_view statement) {
    const GuardNumber n = guard_number(number);
    return joined_created(rw, leading,
                          {guard_declaration, std::string_view(n.digits, n.size), frame.head, frame.expression_open,
                           statement, frame.expression_close});
}

Token block_guard(Rewriter& rw, TokenText leading, std::int32_t number, const GuardFrame& frame,
                  std::string_view block) {
    const GuardNumber n = guard_number(number);
    return joined_created(rw, leading,
                          {guard_declaration, std::string_view(n.digits, n.size), frame.head, block, frame.close});
}

// Reused text buffers of the plan: a joined statement or block, a re-indented block, the
// parts of the guards at the current indentation.
struct Scratch {
    std::string joined;
    std::string reindented;
    GuardFrame frame;
};

struct DeferForm {
    bool matched = false;
    Token guard;   // the guard's declaration, the lambda holding the deferred code, with the defer's leading
    int next = 0;  // first token after the consumed statement
};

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
    std::string_view block = body;
    if (delta != 0) {
        scratch.reindented.clear();
        append_reindented(scratch.reindented, body, delta);
        block = scratch.reindented;
    }
    form.matched = true;
    form.guard = block_guard(rw, rw.tokens[static_cast<std::size_t>(i)].leading(), number,
                             frame_for(scratch.frame, indent), block);
    form.next = close + 1;  // a ";" after the block stays
    return form;
}

// defer stmt;  ->  the statement alone in a block; the first ";" ends it, brackets or not
DeferForm match_expression_form(Rewriter& rw, int i, SemicolonFinder& semicolons, std::int32_t number,
                                std::string_view indent, Scratch& scratch) {
    DeferForm form;
    if (i + 1 >= token_count(rw)) return form;
    const int k = next_semicolon(rw, semicolons, i + 1);
    if (k >= token_count(rw) || !is_punct(rw.tokens[k], ";") || k == i + 1) return form;
    const std::string_view expr = trim_view(joined_text(rw, i + 1, k, scratch.joined));
    if (!charge_generated(rw, expr.size() + 3 * indent.size() + guard_overhead(indent))) return form;
    form.matched = true;
    form.guard = expression_guard(rw, rw.tokens[static_cast<std::size_t>(i)].leading(), number,
                                  frame_for(scratch.frame, indent), expr);
    form.next = k + 1;  // the ";" is consumed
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

bool begins_with_include(std::string_view text) {
    return text.size() >= 8 && text.compare(0, 8, "#include") == 0;
}

// One defer that becomes a guard: tokens [first, end) give way to `guard`.
struct GuardSite {
    int first;
    int end;
    Token guard;
};

// What the read-only sweep decided, about the tokens the rewritten vector will hold.
struct DeferPlan {
    std::vector<GuardSite> guards;      // in token order, disjoint
    bool mentions_scope_guard = false;  // a kept token or a guard already holds "struct ScopeGuard"
    int last_include = -1;              // last kept token whose text begins with "#include"
};

void note_long_kept_token(DeferPlan& plan, TokenText text, int k) {
    if (mentions_scope_guard(text)) plan.mentions_scope_guard = true;
    if (begins_with_include(text)) plan.last_include = k;
}

// Both tests want eight bytes or more, which most tokens do not have.
void note_kept_token(DeferPlan& plan, const Token& t, int k) {
    if (t.text().size() >= 8) note_long_kept_token(plan, t.text(), k);
}

// Decides every guard without changing a token, so the look-back member check and the lazily
// read indentation see the tokens as they are. The budget is charged per defer, in order.
DeferPlan plan_guards(Rewriter& rw) {
    DeferPlan plan;
    BraceMatcher braces;
    SemicolonFinder semicolons;
    IndentCursor cursor;
    Scratch scratch;
    std::int32_t defer_counter = 0;
    const int count = token_count(rw);  // the plan adds and removes no token
    for (int i = 0; i < count;) {
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        if (!is_identifier(t, "defer")) {  // the test is_defer_keyword begins with, kept inline
            note_kept_token(plan, t, i);
            ++i;
            continue;
        }
        // Past the generation budget the run fails, so nothing more is built.
        if (!is_defer_keyword(rw, i) || budget_exceeded(rw)) {
            note_kept_token(plan, rw.tokens[static_cast<std::size_t>(i)], i);
            ++i;
            continue;
        }
        const std::string_view indent = indent_at(rw, cursor, i);
        const int j = next_significant(rw, i);
        const bool block = j < token_count(rw) && is_punct(rw.tokens[static_cast<std::size_t>(j)], "{");
        DeferForm form = block ? match_block_form(rw, i, j, braces, defer_counter, indent,
                                                  indent_at(rw, cursor, j), scratch)
                               : match_expression_form(rw, i, semicolons, defer_counter, indent, scratch);
        if (!form.matched) {
            note_kept_token(plan, rw.tokens[static_cast<std::size_t>(i)], i);
            ++i;
            continue;
        }
        ++defer_counter;
        if (mentions_scope_guard(form.guard.text())) plan.mentions_scope_guard = true;
        plan.guards.push_back({i, form.next, form.guard});
        i = form.next;
    }
    return plan;
}

// The prelude token: after the last include line, or first in the file with a line feed.
Token prelude_token(Rewriter& rw, bool after_include) {
    return after_include ? make_created(rw, TokenKind::Identifier, runtime_prelude, "\n")
                         : make_created(rw, TokenKind::Identifier, keep_joined(rw, {runtime_prelude, "\n"}), "");
}

// Writes each guard in place of its defer and the prelude where insert_runtime_prelude would
// put it, compacting the vector in place: each guard takes the room of three or more tokens,
// so the write position never passes the read position, the tokens before the first change
// stay where they are, and the vector does not shift for the prelude.
void write_guards(Rewriter& rw, const DeferPlan& plan) {
    std::vector<Token>& tokens = rw.tokens;
    bool prelude_pending = !plan.mentions_scope_guard;
    // The prelude follows the last include, a kept token, so it never falls inside a guard.
    const std::size_t prelude_at = static_cast<std::size_t>(plan.last_include + 1);
    std::size_t write = 0;
    std::size_t read = 0;
    auto keep_until = [&](std::size_t end) {
        if (write != read) std::copy(tokens.begin() + static_cast<std::ptrdiff_t>(read), tokens.begin() + static_cast<std::ptrdiff_t>(end),
                                     tokens.begin() + static_cast<std::ptrdiff_t>(write));
        write += end - read;  // nothing before has shrunk when write == read: already in place
        read = end;
    };
    for (const GuardSite& site : plan.guards) {
        const auto first = static_cast<std::size_t>(site.first);
        if (prelude_pending && prelude_at <= first) {
            keep_until(prelude_at);
            if (write == read) {
                // No guard before it: the tokens up to this defer move one place to the right,
                // onto the consumed defer token, to make room.
                std::copy_backward(tokens.begin() + static_cast<std::ptrdiff_t>(prelude_at),
                                   tokens.begin() + static_cast<std::ptrdiff_t>(first),
                                   tokens.begin() + static_cast<std::ptrdiff_t>(first) + 1);
                tokens[prelude_at] = prelude_token(rw, plan.last_include >= 0);
                read = first;
                write = first + 1;
            } else {
                tokens[write++] = prelude_token(rw, plan.last_include >= 0);
            }
            prelude_pending = false;
        }
        keep_until(first);
        tokens[write++] = site.guard;
        read = static_cast<std::size_t>(site.end);
    }
    if (prelude_pending) {
        // After the last guard: the guards before it have left room.
        keep_until(prelude_at);
        tokens[write++] = prelude_token(rw, plan.last_include >= 0);
    }
    keep_until(tokens.size());
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(write), tokens.end());
}

}  // namespace

void rewrite_defer(Rewriter& rw) {
    // Most files have no defer at all: one look at each token's kind and size tells.
    if (!any_token(rw, [](const Token& t) { return is_identifier(t, "defer"); })) return;
    const DeferPlan plan = plan_guards(rw);
    if (plan.guards.empty()) return;  // nothing rewritten: the tokens stay as they are
    write_guards(rw, plan);
}

void insert_runtime_prelude(Rewriter& rw) {
    int last_include = -1;
    for (int k = 0; k < token_count(rw); ++k) {
        const std::string_view text = rw.tokens[static_cast<std::size_t>(k)].text();
        if (mentions_scope_guard(text)) return;
        if (begins_with_include(text)) last_include = k;
    }
    rw.tokens.insert(rw.tokens.begin() + last_include + 1, prelude_token(rw, last_include >= 0));
}

}  // namespace plix
