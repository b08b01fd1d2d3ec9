// Defer: `defer stmt;` and `defer { ... }` become a plix_runtime::ScopeGuard whose lambda runs
// the deferred code when the scope ends; the file then carries the guard's definition once.
#include <algorithm>
#include <charconv>
#include <memory>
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
        const char ch = body[at++];
        out += ch;
        if (ch != '\n') continue;
        int spaces = 0;
        for (; at < body.size() && body[at] == ' '; ++at) ++spaces;
        out.append(static_cast<std::size_t>(std::max(0, spaces + delta)), ' ');
    }
}

// The guard's declaration up to its lambda body:
// "plix_runtime::ScopeGuard _plix_defer_<number>\n" I "{\n" I "    [&]()\n" I "    ".
void append_guard_head(std::string& out, std::int32_t number, std::string_view indent) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out += "plix_runtime::ScopeGuard _plix_defer_";
    out.append(digits, written.ptr);
    out += '\n';
    out += indent;
    out += "{\n";
    out += indent;
    out += "    [&]()\n";
    out += indent;
    out += "    ";
}

// What closes the guard after its lambda body: "\n" I "};".
void append_guard_tail(std::string& out, std::string_view indent) {
    out += '\n';
    out += indent;
    out += "};";
}

// Room for a guard around a lambda body of `body_size` bytes.
std::size_t guard_size(std::size_t body_size, std::string_view indent) {
    return body_size + 7 * indent.size() + 80;
}

struct DeferForm {
    bool matched = false;
    std::string text;  // the guard's declaration, the lambda holding the deferred code
    int next = 0;      // first token after the consumed statement
};

// Bytes the guard adds around its lambda body: seven lines carry the indentation.
std::size_t guard_overhead(const std::string& indent) { return 7 * indent.size() + 64; }

// defer { ... }  ->  the block, re-indented to sit four columns deeper than the defer line
DeferForm match_block_form(const Rewriter& rw, int open, BraceMatcher& braces, std::int32_t number,
                           const std::string& indent, std::string_view open_indent) {
    DeferForm form;
    const int close = closing_brace(rw, braces, open);
    if (close < 0) return form;
    const int delta = static_cast<int>(indent.size()) + 4 - static_cast<int>(open_indent.size());
    const std::string body = join_tokens(rw, open, close + 1);
    // A deep defer line over a shallow block adds `delta` spaces to every line of it.
    const auto lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    const std::size_t grown = body.size() + lines * static_cast<std::size_t>(std::max(0, delta));
    if (!charge_generated(rw, grown + guard_overhead(indent))) return form;  // the run fails
    form.matched = true;
    form.text.reserve(guard_size(grown, indent));
    append_guard_head(form.text, number, indent);
    append_reindented(form.text, body, delta);
    append_guard_tail(form.text, indent);
    form.next = close + 1;  // a ";" after the block stays
    return form;
}

// defer stmt;  ->  the statement alone in a block; the first ";" ends it, brackets or not
DeferForm match_expression_form(const Rewriter& rw, int i, SemicolonFinder& semicolons, std::int32_t number,
                                const std::string& indent) {
    DeferForm form;
    if (i + 1 >= token_count(rw)) return form;
    const int k = next_semicolon(rw, semicolons, i + 1);
    if (k >= token_count(rw) || !is_punct(rw.tokens[k], ";") || k == i + 1) return form;
    const std::string statement = join_tokens(rw, i + 1, k);
    const std::string_view expr = trim_view(statement);
    if (!charge_generated(rw, expr.size() + 3 * indent.size() + guard_overhead(indent))) return form;
    form.matched = true;
    // The lambda body: "{\n" I "        " expr ";\n" I "    }".
    form.text.reserve(guard_size(expr.size() + 2 * indent.size() + 20, indent));
    append_guard_head(form.text, number, indent);
    form.text += "{\n";
    form.text += indent;
    form.text += "        ";
    form.text += expr;
    form.text += ";\n";
    form.text += indent;
    form.text += "    }";
    append_guard_tail(form.text, indent);
    form.next = k + 1;  // the ";" is consumed
    return form;
}

bool mentions_scope_guard(std::string_view text) {
    return text.size() >= 17 && text.find("struct ScopeGuard") != std::string::npos;
}

bool begins_with_include(std::string_view text) {
    return text.size() >= 8 && text.compare(0, 8, "#include") == 0;
}

// One defer that becomes a guard: tokens [first, end) give way to one token with `text` and
// the defer's leading whitespace.
struct GuardSite {
    int first;
    int end;
    std::string text;
    TokenText leading;    // taken from the defer token just before the tokens move
};

// What the read-only sweep decided, about the tokens the rewritten vector will hold.
struct DeferPlan {
    std::vector<GuardSite> guards;      // in token order, disjoint
    bool mentions_scope_guard = false;  // a kept token or a guard already holds "struct ScopeGuard"
    int last_include = -1;              // last kept token whose text begins with "#include"
};

void note_kept_token(DeferPlan& plan, const Token& t, int k) {
    if (mentions_scope_guard(t.text())) plan.mentions_scope_guard = true;
    if (begins_with_include(t.text())) plan.last_include = k;
}

// Decides every guard without changing a token, so the look-back member check and the lazily
// read indentation see the tokens as they are. The budget is charged per defer, in order.
DeferPlan plan_guards(const Rewriter& rw) {
    DeferPlan plan;
    BraceMatcher braces;
    SemicolonFinder semicolons;
    IndentCursor cursor;
    std::int32_t defer_counter = 0;
    for (int i = 0; i < token_count(rw);) {
        // Past the generation budget the run fails, so nothing more is built.
        if (!is_defer_keyword(rw, i) || budget_exceeded(rw)) {
            note_kept_token(plan, rw.tokens[static_cast<std::size_t>(i)], i);
            ++i;
            continue;
        }
        const std::string indent(indent_at(rw, cursor, i));
        const int j = next_significant(rw, i);
        const bool block = j < token_count(rw) && is_punct(rw.tokens[static_cast<std::size_t>(j)], "{");
        DeferForm form = block ? match_block_form(rw, j, braces, defer_counter, indent, indent_at(rw, cursor, j))
                               : match_expression_form(rw, i, semicolons, defer_counter, indent);
        if (!form.matched) {
            note_kept_token(plan, rw.tokens[static_cast<std::size_t>(i)], i);
            ++i;
            continue;
        }
        ++defer_counter;
        if (mentions_scope_guard(form.text)) plan.mentions_scope_guard = true;
        plan.guards.push_back({i, form.next, std::move(form.text), TokenText()});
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
void write_guards(Rewriter& rw, DeferPlan& plan) {
    std::vector<Token>& tokens = rw.tokens;
    // The defer tokens are consumed; their leading goes to the guards before anything moves.
    for (GuardSite& site : plan.guards) site.leading = tokens[static_cast<std::size_t>(site.first)].leading();
    bool prelude_pending = !plan.mentions_scope_guard;
    // The prelude follows the last include, a kept token, so it never falls inside a guard.
    const std::size_t prelude_at = static_cast<std::size_t>(plan.last_include + 1);
    std::size_t write = 0;
    std::size_t read = 0;
    auto keep_until = [&](std::size_t end) {
        if (write == read) {
            read = write = end;  // nothing before has shrunk: these tokens are already in place
            return;
        }
        for (; read < end; ++read, ++write) tokens[write] = tokens[read];
    };
    for (GuardSite& site : plan.guards) {
        const auto first = static_cast<std::size_t>(site.first);
        if (prelude_pending && prelude_at <= first) {
            keep_until(prelude_at);
            if (write == read) {
                // No guard before it: the tokens up to this defer move one place to the right,
                // onto the consumed defer token, to make room.
                for (std::size_t k = first; k > prelude_at; --k) tokens[k] = tokens[k - 1];
                tokens[prelude_at] = prelude_token(rw, plan.last_include >= 0);
                read = first;
                write = first + 1;
            } else {
                tokens[write++] = prelude_token(rw, plan.last_include >= 0);
            }
            prelude_pending = false;
        }
        keep_until(first);
        tokens[write++] = make_created_from_string(rw, TokenKind::Identifier, std::move(site.text), site.leading);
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
    DeferPlan plan = plan_guards(rw);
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
