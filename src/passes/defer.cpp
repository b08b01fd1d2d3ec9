// Defer: `defer stmt;` and `defer { ... }` become a plix_runtime::ScopeGuard whose lambda runs
// the deferred code when the scope ends; the file then carries the guard's definition once.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

// The definition the generated guards rely on: 20 lines, no final line feed.
const char* const runtime_prelude =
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

// Spaces that open each line after the first move by `delta` columns, never below column 0;
// tabs are neither counted nor changed.
std::string reindent(const std::string& body, int delta) {
    if (delta == 0) return body;
    std::string out;
    out.reserve(body.size());
    for (std::size_t at = 0; at < body.size();) {
        const char ch = body[at++];
        out += ch;
        if (ch != '\n') continue;
        int spaces = 0;
        for (; at < body.size() && body[at] == ' '; ++at) ++spaces;
        out.append(static_cast<std::size_t>(std::max(0, spaces + delta)), ' ');
    }
    return out;
}

// The guard's declaration around `lambda_body`, a brace-enclosed block whose own lines are
// already indented for their place under "[&]()".
std::string guard_text(const std::string& name, const std::string& indent, const std::string& lambda_body) {
    return "plix_runtime::ScopeGuard " + name + "\n" + indent + "{\n" + indent + "    [&]()\n" + indent +
           "    " + lambda_body + "\n" + indent + "};";
}

std::string expression_block(const std::string& expr, const std::string& indent) {
    return "{\n" + indent + "        " + expr + ";\n" + indent + "    }";
}

struct DeferForm {
    bool matched = false;
    std::string lambda_body;  // the block the guard's lambda runs
    int next = 0;             // first token after the consumed statement
};

// Bytes the guard adds around its lambda body: seven lines carry the indentation.
std::size_t guard_overhead(const std::string& indent) { return 7 * indent.size() + 64; }

// defer { ... }  ->  the block, re-indented to sit four columns deeper than the defer line
DeferForm match_block_form(const Rewriter& rw, int open, BraceMatcher& braces, const std::string& indent,
                           std::string_view open_indent) {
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
    form.lambda_body = reindent(body, delta);
    form.next = close + 1;  // a ";" after the block stays
    return form;
}

// defer stmt;  ->  the statement alone in a block; the first ";" ends it, brackets or not
DeferForm match_expression_form(const Rewriter& rw, int i, SemicolonFinder& semicolons,
                                const std::string& indent) {
    DeferForm form;
    if (i + 1 >= token_count(rw)) return form;
    const int k = next_semicolon(rw, semicolons, i + 1);
    if (k >= token_count(rw) || !is_punct(rw.tokens[k], ";") || k == i + 1) return form;
    const std::string expr = trim(join_tokens(rw, i + 1, k));
    if (!charge_generated(rw, expr.size() + 3 * indent.size() + guard_overhead(indent))) return form;
    form.matched = true;
    form.lambda_body = expression_block(expr, indent);
    form.next = k + 1;  // the ";" is consumed
    return form;
}

bool mentions_scope_guard(const std::string& text) {
    return text.size() >= 17 && text.find("struct ScopeGuard") != std::string::npos;
}

bool begins_with_include(const std::string& text) {
    return text.size() >= 8 && text.compare(0, 8, "#include") == 0;
}

// One defer that becomes a guard: tokens [first, end) give way to one token with `text`.
struct GuardSite {
    int first;
    int end;
    std::string text;
};

// What the read-only sweep decided, about the tokens the rebuild will hold.
struct DeferPlan {
    std::vector<GuardSite> guards;      // in token order, disjoint
    bool mentions_scope_guard = false;  // a kept token or a guard already holds "struct ScopeGuard"
    int last_include = -1;              // last kept token whose text begins with "#include"
};

void note_kept_token(DeferPlan& plan, const Token& t, int k) {
    if (mentions_scope_guard(t.text)) plan.mentions_scope_guard = true;
    if (begins_with_include(t.text)) plan.last_include = k;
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
        const DeferForm form = block ? match_block_form(rw, j, braces, indent, indent_at(rw, cursor, j))
                                     : match_expression_form(rw, i, semicolons, indent);
        if (!form.matched) {
            note_kept_token(plan, rw.tokens[static_cast<std::size_t>(i)], i);
            ++i;
            continue;
        }
        const std::string name = "_plix_defer_" + std::to_string(defer_counter++);
        std::string text = guard_text(name, indent, form.lambda_body);
        if (mentions_scope_guard(text)) plan.mentions_scope_guard = true;
        plan.guards.push_back({i, form.next, std::move(text)});
        i = form.next;
    }
    return plan;
}

// The prelude token: after the last include line, or first in the file with a line feed.
Token prelude_token(bool after_include) {
    return after_include ? make_created(TokenKind::Identifier, runtime_prelude, "\n")
                         : make_created(TokenKind::Identifier, std::string(runtime_prelude) + "\n", "");
}

// Moves the kept tokens into a new vector, writes each guard in place of its defer, and the
// prelude where insert_runtime_prelude would put it, so it costs no second shift.
void write_guards(Rewriter& rw, DeferPlan& plan) {
    const std::size_t count = rw.tokens.size();
    std::vector<Token> out = start_rebuild(rw, count + 16);
    // The prelude follows the last include, a kept token, so it never falls inside a guard.
    bool prelude_pending = !plan.mentions_scope_guard;
    const std::size_t prelude_at = static_cast<std::size_t>(plan.last_include + 1);
    std::size_t next = 0;
    auto keep_until = [&](std::size_t end) {
        if (prelude_pending && prelude_at <= end) {
            for (; next < prelude_at; ++next) out.push_back(std::move(rw.tokens[next]));
            out.push_back(prelude_token(plan.last_include >= 0));
            prelude_pending = false;
        }
        for (; next < end; ++next) out.push_back(std::move(rw.tokens[next]));
    };
    for (GuardSite& site : plan.guards) {
        const auto first = static_cast<std::size_t>(site.first);
        keep_until(first);
        out.push_back(make_created(TokenKind::Identifier, std::move(site.text), std::move(rw.tokens[first].leading)));
        next = static_cast<std::size_t>(site.end);
    }
    keep_until(count);
    finish_rebuild(rw, std::move(out));
}

}  // namespace

void rewrite_defer(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return is_identifier(t, "defer"); })) return;
    DeferPlan plan = plan_guards(rw);
    if (plan.guards.empty()) return;  // nothing rewritten: the tokens stay as they are
    write_guards(rw, plan);
}

void insert_runtime_prelude(Rewriter& rw) {
    int last_include = -1;
    for (int k = 0; k < token_count(rw); ++k) {
        const std::string& text = rw.tokens[static_cast<std::size_t>(k)].text;
        if (mentions_scope_guard(text)) return;
        if (begins_with_include(text)) last_include = k;
    }
    rw.tokens.insert(rw.tokens.begin() + last_include + 1, prelude_token(last_include >= 0));
}

}  // namespace plix
