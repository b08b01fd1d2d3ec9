// Arrow lambdas: every "=>" the expression-body pass left alone starts a lambda without
// parameters. `=> expr` returns the expression, `=> p expr` prints it, `=> { ... }` keeps its
// block; without a capture list before the arrow the lambda captures by reference.
#include <string>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

bool is_one_byte_punct(const Token& t, char c) {
    return t.kind == TokenKind::Punct && t.text.size() == 1 && t.text[0] == c;
}

// Index of the first token after an expression body that begins at `start`: a ";", "{" or
// "}", End, or a token that starts a new line end it anywhere; a "," or an unmatched ")" or
// "]" end it outside the parentheses and brackets the body opens itself, so `=> compute(a, b)`
// stays whole. Returns the token count when nothing ends it.
int body_end(const Rewriter& rw, int start) {
    int depth = 0;
    for (int k = start; k < token_count(rw); ++k) {
        const Token& t = rw.tokens[k];
        if (t.kind == TokenKind::End || is_one_byte_punct(t, ';') || is_one_byte_punct(t, '{') ||
            is_one_byte_punct(t, '}')) {
            return k;
        }
        if (k > start && starts_line(rw, k)) return k;
        if (is_one_byte_punct(t, '(') || is_one_byte_punct(t, '[')) {
            ++depth;
        } else if (is_one_byte_punct(t, ')') || is_one_byte_punct(t, ']')) {
            if (depth == 0) return k;
            --depth;
        } else if (is_one_byte_punct(t, ',') && depth == 0) {
            return k;
        }
    }
    return token_count(rw);
}

// "[&]" unless a capture list stands before the arrow, then "()".
void write_lambda_head(bool after_bracket, const std::string& arrow_leading, std::vector<Token>& out) {
    if (!after_bracket) out.push_back(make_created(TokenKind::Identifier, "[&]", arrow_leading));
    out.push_back(make_created(TokenKind::Punct, "()", ""));
}

// Body tokens [start, end) printed with a line end. A longer body is wrapped in a created
// "(" and ")" of its own, so later passes see where the printed expression begins and ends.
void write_print_body(const Rewriter& rw, int start, int end, const std::string& body_leading,
                      std::vector<Token>& out) {
    const bool single = end - start == 1;
    out.push_back(make_created(TokenKind::Identifier, "std::cout <<", body_leading));
    if (!single) out.push_back(make_created(TokenKind::Punct, "(", " "));
    out.push_back(rw.tokens[start]);
    out.back().leading = single ? " " : "";
    for (int k = start + 1; k < end; ++k) out.push_back(rw.tokens[k]);
    if (!single) out.push_back(make_created(TokenKind::Punct, ")", ""));
    out.push_back(make_created(TokenKind::Identifier, " << std::endl;", ""));
}

void write_return_body(const Rewriter& rw, int start, int end, const std::string& body_leading,
                       std::vector<Token>& out) {
    out.push_back(make_created(TokenKind::Identifier, "return", body_leading));
    out.push_back(rw.tokens[start]);
    out.back().leading = " ";
    for (int k = start + 1; k < end; ++k) out.push_back(rw.tokens[k]);
    out.push_back(make_created(TokenKind::Punct, ";", ""));
}

}  // namespace

void rewrite_arrow_lambdas(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return t.kind == TokenKind::Arrow2; })) return;
    IndentCursor cursor;
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 16);
    // Tokens are copied, not moved: the capture-list test looks back at tokens already taken.
    for (int i = 0; i < token_count(rw);) {
        // Past the generation budget the run fails, so arrows are only copied.
        if (rw.tokens[i].kind != TokenKind::Arrow2 || budget_exceeded(rw)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const int p = prev_significant(rw, i);
        const bool after_bracket = p >= 0 && is_punct(rw.tokens[p], "]");
        const std::string indent(indent_at(rw, cursor, i));
        const std::string& arrow_leading = rw.tokens[i].leading;
        const int j = next_significant(rw, i);
        // Created tokens carry the indentation: the block's brace once, else three of them.
        // Over the generation budget the run fails, so the arrow is only copied.
        if (j < token_count(rw) && is_punct(rw.tokens[j], "{")) {
            if (!charge_generated(rw, indent.size() + 16)) {
                out.push_back(rw.tokens[i++]);
                continue;
            }
            write_lambda_head(after_bracket, arrow_leading, out);
            rw.tokens[j].leading = "\n" + indent;  // the block opens on a line of its own
            ++i;
            continue;
        }
        const bool print = j < token_count(rw) && is_identifier(rw.tokens[j], "p");
        const int start = print ? j + 1 : i + 1;
        const int end = body_end(rw, start);
        if (end == start || !charge_generated(rw, 3 * indent.size() + 48)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        write_lambda_head(after_bracket, arrow_leading, out);
        out.push_back(make_created(TokenKind::Punct, "{", "\n" + indent));
        if (print) {
            write_print_body(rw, start, end, "\n" + indent + "    ", out);
            rw.uses_cout = true;
        } else {
            write_return_body(rw, start, end, "\n" + indent + "    ", out);
        }
        out.push_back(make_created(TokenKind::Punct, "}", "\n" + indent));
        i = end;
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace plix
