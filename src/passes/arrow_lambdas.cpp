// Arrow lambdas: every "=>" the expression-body pass left alone starts a lambda without
// parameters. `=> expr` returns the expression, `=> p expr` prints it, `=> { ... }` keeps its
// block; without a capture list before the arrow the lambda captures by reference.
#include <iterator>
#include <string>
#include <string_view>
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

// "\n" + indent + extra: the leading of a created token that starts a line.
std::string new_line_at(std::string_view indent, std::string_view extra = {}) {
    std::string leading;
    leading.reserve(1 + indent.size() + extra.size());
    leading += '\n';
    leading += indent;
    leading += extra;
    return leading;
}

enum class LambdaForm { Block, Print, Return };

// One arrow that becomes a lambda, decided before any token moves.
struct LambdaRewrite {
    int arrow;
    LambdaForm form;
    bool after_bracket;  // a capture list stands before the arrow
    int start;           // body tokens [start, end); unused for a block
    int end;             // where the copying goes on after the lambda
    std::string indent;  // of the line holding the arrow; unused for a block
};

// Walks the arrows in order: a body taken is skipped, so arrows inside it stay as they are,
// while the walk goes on inside a block. Charges the budget arrow by arrow, and gives a
// block's "{" its line of its own right away, so later arrows on that line take their
// indentation from it. Moves no token.
std::vector<LambdaRewrite> choose_rewrites(Rewriter& rw) {
    std::vector<LambdaRewrite> rewrites;
    IndentCursor cursor;
    for (int i = 0; i < token_count(rw);) {
        if (rw.tokens[i].kind != TokenKind::Arrow2) {
            ++i;
            continue;
        }
        // Past the generation budget the run fails, so nothing more is rewritten.
        if (budget_exceeded(rw)) break;
        const int p = prev_significant(rw, i);
        const bool after_bracket = p >= 0 && is_punct(rw.tokens[p], "]");
        std::string indent(indent_at(rw, cursor, i));
        const int j = next_significant(rw, i);
        // Created tokens carry the indentation: the block's brace once, else three of them.
        if (j < token_count(rw) && is_punct(rw.tokens[j], "{")) {
            if (!charge_generated(rw, indent.size() + 16)) break;
            rewrites.push_back({i, LambdaForm::Block, after_bracket, i + 1, i + 1, std::string()});
            rw.tokens[j].leading = new_line_at(indent);  // the block opens on a line of its own
            ++i;
            continue;
        }
        const bool print = j < token_count(rw) && is_identifier(rw.tokens[j], "p");
        const int start = print ? j + 1 : i + 1;
        const int end = body_end(rw, start);
        if (end == start) {
            ++i;
            continue;
        }
        if (!charge_generated(rw, 3 * indent.size() + 48)) break;
        if (print) rw.uses_cout = true;
        rewrites.push_back(
            {i, print ? LambdaForm::Print : LambdaForm::Return, after_bracket, start, end, std::move(indent)});
        i = end;  // the stop token is not consumed
    }
    return rewrites;
}

void move_tokens(std::vector<Token>& in, int first, int end, std::vector<Token>& out) {
    if (first >= end) return;
    out.insert(out.end(), std::make_move_iterator(in.begin() + first), std::make_move_iterator(in.begin() + end));
}

// Moves `t` to the end of `out` with `leading` as its whitespace.
void move_with_leading(Token& t, std::string_view leading, std::vector<Token>& out) {
    t.leading = std::string(leading);
    out.push_back(std::move(t));
}

// "[&]" unless a capture list stands before the arrow, then "()". The arrow itself is
// dropped; "[&]" takes over its leading.
void write_lambda_head(Token& arrow, bool after_bracket, std::vector<Token>& out) {
    if (!after_bracket) out.push_back(make_created(TokenKind::Identifier, "[&]", std::move(arrow.leading)));
    out.push_back(make_created(TokenKind::Punct, "()", ""));
}

// Body tokens printed with a line end. A longer body is wrapped in a created "(" and ")" of
// its own, so later passes see where the printed expression begins and ends.
void write_print_body(std::vector<Token>& in, const LambdaRewrite& lambda, std::vector<Token>& out) {
    const bool single = lambda.end - lambda.start == 1;
    out.push_back(make_created(TokenKind::Identifier, "std::cout <<", new_line_at(lambda.indent, "    ")));
    if (!single) out.push_back(make_created(TokenKind::Punct, "(", " "));
    move_with_leading(in[lambda.start], single ? " " : "", out);
    move_tokens(in, lambda.start + 1, lambda.end, out);
    if (!single) out.push_back(make_created(TokenKind::Punct, ")", ""));
    out.push_back(make_created(TokenKind::Identifier, " << std::endl;", ""));
}

void write_return_body(std::vector<Token>& in, const LambdaRewrite& lambda, std::vector<Token>& out) {
    out.push_back(make_created(TokenKind::Identifier, "return", new_line_at(lambda.indent, "    ")));
    move_with_leading(in[lambda.start], " ", out);
    move_tokens(in, lambda.start + 1, lambda.end, out);
    out.push_back(make_created(TokenKind::Punct, ";", ""));
}

// The lambda that replaces the arrow and, unless it is a block, its body. Tokens between the
// arrow and the body (the print keyword and comments before it) are dropped.
void write_lambda(std::vector<Token>& in, const LambdaRewrite& lambda, std::vector<Token>& out) {
    write_lambda_head(in[lambda.arrow], lambda.after_bracket, out);
    if (lambda.form == LambdaForm::Block) return;  // the block follows as written
    out.push_back(make_created(TokenKind::Punct, "{", new_line_at(lambda.indent)));
    if (lambda.form == LambdaForm::Print) {
        write_print_body(in, lambda, out);
    } else {
        write_return_body(in, lambda, out);
    }
    out.push_back(make_created(TokenKind::Punct, "}", new_line_at(lambda.indent)));
}

}  // namespace

void rewrite_arrow_lambdas(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return t.kind == TokenKind::Arrow2; })) return;
    // Every decision is made before a token moves: the capture-list test looks back.
    const std::vector<LambdaRewrite> rewrites = choose_rewrites(rw);
    if (rewrites.empty()) return;
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 16);
    int next = 0;  // first input token not yet moved or dropped
    for (const LambdaRewrite& lambda : rewrites) {
        move_tokens(rw.tokens, next, lambda.arrow, out);
        write_lambda(rw.tokens, lambda, out);
        next = lambda.end;
    }
    move_tokens(rw.tokens, next, token_count(rw), out);
    finish_rebuild(rw, std::move(out));
}

}  // namespace plix
