// Expression bodies: `int twice(int num) => num * 2;` and `[](int num) => num + 1` get a
// braced body that returns the expression. Runs before keyword expansion, so the qualifiers
// `k` and `o` still stand abbreviated.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

bool is_qualifier(const Token& t) {
    static constexpr std::array<std::string_view, 7> words = {"k",        "o",     "const",  "override",
                                                              "noexcept", "final", "mutable"};
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view w : words) {
        if (t.text == w) return true;
    }
    return false;
}

bool is_group_open(const Token& t) { return is_punct(t, "(") || is_punct(t, "["); }
bool is_group_close(const Token& t) { return is_punct(t, ")") || is_punct(t, "]"); }

// Everything the pass asks of the token stream, computed once in linear time, so that many
// arrows whose bodies fail to end never make the pass search the same tokens again.
struct BodyScanTables {
    std::vector<int> open_paren;     // for a ")": its matching "(" as matching_open_paren finds it
    std::vector<int> function_stop;  // first ";", "{" or End at or after the index
    std::vector<int> lambda_stop;    // first ";", "{" or End, or "," / ")" / "]" outside the
                                     // brackets opened from the index on
};

BodyScanTables build_tables(const Rewriter& rw) {
    const int count = token_count(rw);
    BodyScanTables tables;
    tables.open_paren = index_brackets(rw).opener;
    tables.function_stop.assign(rw.tokens.size() + 1, count);
    tables.lambda_stop.assign(rw.tokens.size() + 1, count);
    // depth_before[k]: "(" and "[" minus ")" and "]" among tokens before k. A scan from `s`
    // stops at a "," or closer exactly when its depth_before equals that of `s`.
    std::vector<int> depth_before(rw.tokens.size() + 1, 0);
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[k];
        depth_before[k + 1] = depth_before[k] + (is_group_open(t) ? 1 : is_group_close(t) ? -1 : 0);
    }
    // nearest[d + count]: the closest "," or closer ahead whose depth_before is d.
    std::vector<int> nearest(2 * rw.tokens.size() + 1, count);
    for (int k = count - 1; k >= 0; --k) {
        const Token& t = rw.tokens[k];
        const bool hard = is_punct(t, ";") || is_punct(t, "{") || t.kind == TokenKind::End;
        tables.function_stop[k] = hard ? k : tables.function_stop[k + 1];
        const int slot = depth_before[k] + count;
        if (is_punct(t, ",") || is_group_close(t)) nearest[slot] = k;
        tables.lambda_stop[k] = std::min(tables.function_stop[k], nearest[slot]);
    }
    return tables;
}

// Whether the ")" at `close` ends the parameters of a lambda: a capture list "]" stands
// before its "(", and that "]" is not the one of operator[] (or op[]).
bool closes_lambda_parameters(const Rewriter& rw, int close, const BodyScanTables& tables) {
    const int open = tables.open_paren[close];
    if (open <= 0) return false;
    const int bracket = prev_significant(rw, open);
    if (bracket < 0 || !is_punct(rw.tokens[bracket], "]")) return false;
    const int opening = prev_significant(rw, bracket);
    if (opening < 0 || !is_punct(rw.tokens[opening], "[")) return true;
    const int name = prev_significant(rw, opening);
    return name < 0 || !(is_identifier(rw.tokens[name], "op") || is_identifier(rw.tokens[name], "operator"));
}

struct ExpressionBody {
    bool matched = false;
    bool lambda = false;
    int end = 0;             // the token after the body: a ";", or for a lambda a "," or closer
    bool own_semicolon = false;  // `end` is the statement's ";", consumed with the body
};

// `) quals => expr ;` with the arrow at `i`; for a lambda the body may also end before a ","
// or a closer that belongs to an enclosing call, as in sort(b, e, [](int x) => x > 0);
ExpressionBody match_expression_body(const Rewriter& rw, int i, const BodyScanTables& tables) {
    ExpressionBody body;
    int p = prev_significant(rw, i);
    while (p >= 0 && is_qualifier(rw.tokens[p])) p = prev_significant(rw, p);
    if (p < 0 || !is_punct(rw.tokens[p], ")")) return body;
    body.lambda = closes_lambda_parameters(rw, p, tables);
    const int end = body.lambda ? tables.lambda_stop[i + 1] : tables.function_stop[i + 1];
    if (end >= token_count(rw) || end == i + 1) return body;
    const Token& stop = rw.tokens[end];
    if (is_punct(stop, "{") || stop.kind == TokenKind::End) return body;
    body.matched = true;
    body.end = end;
    body.own_semicolon = is_punct(stop, ";");
    return body;
}

void write_expression_body(const Rewriter& rw, int i, const ExpressionBody& body, const std::string& indent,
                           std::vector<Token>& out) {
    out.push_back(make_created(TokenKind::Punct, "{", "\n" + indent));
    out.push_back(make_created(TokenKind::Identifier, "return", "\n" + indent + "    "));
    out.push_back(rw.tokens[i + 1]);
    out.back().leading = " ";
    for (int k = i + 2; k < body.end; ++k) out.push_back(rw.tokens[k]);
    if (body.own_semicolon) {
        out.push_back(rw.tokens[body.end]);
        out.back().leading.clear();
    } else {
        out.push_back(make_created(TokenKind::Punct, ";", ""));
    }
    const bool statement_lambda = body.lambda && body.own_semicolon;
    out.push_back(make_created(TokenKind::Punct, statement_lambda ? "};" : "}", "\n" + indent));
}

}  // namespace

void rewrite_expression_bodies(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return t.kind == TokenKind::Arrow2; })) return;
    const BodyScanTables tables = build_tables(rw);
    IndentCursor cursor;
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 16);
    // Tokens are copied, not moved: the parameter-list test looks back at tokens already taken.
    for (int i = 0; i < token_count(rw);) {
        const ExpressionBody body =
            rw.tokens[i].kind == TokenKind::Arrow2 ? match_expression_body(rw, i, tables) : ExpressionBody{};
        if (!body.matched || budget_exceeded(rw)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const std::string indent(indent_at(rw, cursor, i));
        // Three created tokens carry the indentation. Over the budget the run fails.
        if (!charge_generated(rw, 3 * indent.size() + 32)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        write_expression_body(rw, i, body, indent, out);
        // The statement's ";" was consumed; a "," or closer stays for the scan to copy.
        i = body.own_semicolon ? body.end + 1 : body.end;
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace plix
