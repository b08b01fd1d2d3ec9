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

// For each index, the first token at or after it that is a ";" or End (the count if none).
std::vector<int> next_semicolons(const Rewriter& rw) {
    const int count = token_count(rw);
    std::vector<int> next(rw.tokens.size() + 1, count);
    for (int k = count - 1; k >= 0; --k) {
        const Token& t = rw.tokens[k];
        next[k] = is_punct(t, ";") || t.kind == TokenKind::End ? k : next[k + 1];
    }
    return next;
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
DeferForm match_block_form(const Rewriter& rw, int open, const std::vector<int>& close_of,
                           const std::string& indent, std::string_view open_indent) {
    DeferForm form;
    const int close = close_of[open];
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
DeferForm match_expression_form(const Rewriter& rw, int i, const std::vector<int>& next_semicolon,
                                const std::string& indent) {
    DeferForm form;
    if (i + 1 >= token_count(rw)) return form;
    const int k = next_semicolon[i + 1];
    if (k >= token_count(rw) || !is_punct(rw.tokens[k], ";") || k == i + 1) return form;
    const std::string expr = trim(join_tokens(rw, i + 1, k));
    if (!charge_generated(rw, expr.size() + 3 * indent.size() + guard_overhead(indent))) return form;
    form.matched = true;
    form.lambda_body = expression_block(expr, indent);
    form.next = k + 1;  // the ";" is consumed
    return form;
}

}  // namespace

void rewrite_defer(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return is_identifier(t, "defer"); })) return;
    const std::vector<int> close_of = closing_braces(rw);
    const std::vector<int> next_semicolon = next_semicolons(rw);
    IndentCursor cursor;
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 16);
    std::int32_t defer_counter = 0;
    bool rewrote_any = false;
    // Tokens are copied, not moved: the member check looks back at tokens already taken.
    for (int i = 0; i < token_count(rw);) {
        const Token& t = rw.tokens[i];
        // Past the generation budget the run fails, so nothing more is built.
        if (!is_defer_keyword(rw, i) || budget_exceeded(rw)) {
            out.push_back(t);
            ++i;
            continue;
        }
        const std::string indent(indent_at(rw, cursor, i));
        const int j = next_significant(rw, i);
        const bool block = j < token_count(rw) && is_punct(rw.tokens[j], "{");
        const DeferForm form = block ? match_block_form(rw, j, close_of, indent, indent_at(rw, cursor, j))
                                     : match_expression_form(rw, i, next_semicolon, indent);
        if (!form.matched) {
            out.push_back(t);
            ++i;
            continue;
        }
        const std::string name = "_plix_defer_" + std::to_string(defer_counter++);
        out.push_back(make_created(TokenKind::Identifier, guard_text(name, indent, form.lambda_body), t.leading));
        rewrote_any = true;
        i = form.next;
    }
    finish_rebuild(rw, std::move(out));
    if (rewrote_any) insert_runtime_prelude(rw);
}

void insert_runtime_prelude(Rewriter& rw) {
    int last_include = -1;
    for (int k = 0; k < token_count(rw); ++k) {
        const std::string& text = rw.tokens[k].text;
        if (text.find("struct ScopeGuard") != std::string::npos) return;
        if (text.compare(0, 8, "#include") == 0) last_include = k;
    }
    if (last_include >= 0) {
        rw.tokens.insert(rw.tokens.begin() + last_include + 1,
                         make_created(TokenKind::Identifier, runtime_prelude, "\n"));
    } else {
        rw.tokens.insert(rw.tokens.begin(),
                         make_created(TokenKind::Identifier, std::string(runtime_prelude) + "\n", ""));
    }
}

}  // namespace plix
