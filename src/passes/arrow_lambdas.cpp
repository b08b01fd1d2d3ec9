// Arrow lambdas: every "=>" the expression-body pass left alone starts a lambda without
// parameters. `=> expr` returns the expression, `=> p expr` prints it, `=> { ... }` keeps its
// block; without a capture list before the arrow the lambda captures by reference. On a
// preprocessor line, and inside an embedded expression, the lambda stays on its line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

bool is_one_byte_punct(const Token& t, char c) {
    return t.kind == TokenKind::Punct && t.text().size() == 1 && t.text()[0] == c;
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

// `t` with a line feed and `indent` as its leading, written with its text in one piece.
void move_to_new_line(Rewriter& rw, Token& t, std::string_view indent) {
    const TokenText both = keep_joined(rw, {"\n", indent, t.text()});
    const std::size_t leading = 1 + indent.size();
    t.set_adjacent(TokenText::of_stable(both.substr(0, leading)), TokenText::of_stable(both.substr(leading)));
}

enum class LambdaForm { Block, Print, Return };

// One arrow that becomes a lambda, decided before any token moves.
struct LambdaRewrite {
    int arrow;
    LambdaForm form;
    bool after_bracket;  // a capture list stands before the arrow
    int start;           // body tokens [start, end); unused for a block
    int end;             // where the copying goes on after the lambda
    std::string_view indent;  // of the line holding the arrow, a view into a token's stable leading; unused for a block
    TokenText arrow_leading;  // read while the walk passes the arrow, which no rewrite changes
    bool one_line;            // on a preprocessor line or in an embedded expression: no line breaks
    bool after_parameters = false;  // a block after `(...)`: the arrow only goes
};

// Whether the line that begins at token `line_start` (-1: the first line) is a preprocessor
// line, following "\" splices back a bounded way.
bool on_directive_line(const Rewriter& rw, int line_start) {
    int k = std::max(line_start, 0);
    for (int lines = 0; lines < 64 && k < token_count(rw); ++lines) {
        const int first = is_comment(rw.tokens[k]) ? next_significant(rw, k - 1) : k;
        if (first < token_count(rw) && punct_byte(rw.tokens[first]) == '#') return true;
        const int before = prev_significant(rw, k);
        if (before < 0 || punct_byte(rw.tokens[before]) != '\\') return false;
        k = before;
        while (k > 0 && !starts_line(rw, k)) --k;
    }
    return false;
}

// Walks the arrows in order: a body taken is skipped, so arrows inside it stay as they are,
// while the walk goes on inside a block. Charges the budget arrow by arrow, and gives a
// block's "{" its line of its own right away, so later arrows on that line take their
// indentation from it. Moves no token.
std::vector<LambdaRewrite> choose_rewrites(Rewriter& rw) {
    std::vector<LambdaRewrite> rewrites;
    IndentCursor line_starts;
    for (int i = 0; i < token_count(rw);) {
        if (rw.tokens[i].kind != TokenKind::Arrow2) {
            ++i;
            continue;
        }
        // Past the generation budget the run fails, so nothing more is rewritten.
        if (budget_exceeded(rw)) break;
        const int p = prev_significant(rw, i);
        const bool after_bracket = p >= 0 && is_punct(rw.tokens[p], "]");
        const int line = line_start_at(rw, line_starts, i);
        const std::string_view indent = indent_of_cursor_line(rw, line_starts);
        const bool one_line = rw.one_line || on_directive_line(rw, line);
        const int j = next_significant(rw, i);
        // Created tokens carry the indentation: the block's brace once, else three of them.
        if (j < token_count(rw) && is_punct(rw.tokens[j], "{")) {
            if (!charge_generated(rw, indent.size() + 16)) break;
            rewrites.push_back({i, LambdaForm::Block, after_bracket, i + 1, i + 1, {}, rw.tokens[i].leading(), one_line});
            // `[](int a) => { ... }` and `int f() => { ... }`: the block is the body of what
            // the parameters belong to, so the arrow goes and nothing is added.
            rewrites.back().after_parameters = p >= 0 && is_punct(rw.tokens[p], ")");
            // The block opens on a line of its own, or after one blank on a preprocessor line.
            if (one_line) {
                set_leading(rw, rw.tokens[j], " ");
            } else {
                move_to_new_line(rw, rw.tokens[j], indent);
            }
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
        const LambdaForm form = print ? LambdaForm::Print : LambdaForm::Return;
        rewrites.push_back({i, form, after_bracket, start, end, indent, rw.tokens[i].leading(), one_line});
        i = end;  // the stop token is not consumed
    }
    return rewrites;
}

// Token counts of an expansion, known before any token is made.
struct ExpansionShape {
    int head;      // created tokens before the body
    int consumed;  // input tokens before the body: the arrow, and the print keyword with the
                   // comments before it
    int tail;      // created tokens after the body
};

ExpansionShape shape_of(const LambdaRewrite& lambda) {
    const int capture = lambda.after_bracket ? 0 : 1;
    if (lambda.form == LambdaForm::Block) return {lambda.after_parameters ? 0 : capture + 1, 1, 0};
    if (lambda.form == LambdaForm::Return) return {capture + 3, 1, 2};
    const int wrapped = lambda.end - lambda.start == 1 ? 0 : 1;  // "(" and ")" around a longer body
    return {capture + 3 + wrapped, lambda.start - lambda.arrow, 2 + wrapped};
}

// What replaces input tokens [arrow, end): "[&]" unless a capture list stands before the
// arrow (it takes over the arrow's leading), "()", and for an expression "{", the opening of
// the body, the body and, after it, its end and "}". A block has no body and no tail here: it
// follows as written.
Expansion expand(Rewriter& rw, const LambdaRewrite& lambda) {
    Expansion e;
    e.first = lambda.arrow;
    auto add_head = [&e](Token t) { e.add_head(std::move(t)); };
    auto add_tail = [&e](Token t) { e.add_tail(std::move(t)); };
    if (lambda.after_parameters) {
        e.body_first = e.body_end = e.resume = lambda.end;
        return e;
    }
    if (!lambda.after_bracket) {
        add_head(make_created(rw, TokenKind::Identifier, "[&]", lambda.arrow_leading));
    }
    add_head(make_created(rw, TokenKind::Punct, "()", ""));
    e.body_first = lambda.start;
    e.body_end = lambda.form == LambdaForm::Block ? lambda.start : lambda.end;
    e.resume = lambda.end;
    if (lambda.form == LambdaForm::Block) return e;
    auto on_line = [&](TokenKind kind, std::string_view extra, TokenText text) {
        if (lambda.one_line) return make_created(rw, kind, text, " ");
        return created_on_new_line(rw, kind, lambda.indent, extra, text);
    };
    add_head(on_line(TokenKind::Punct, "", "{"));
    if (lambda.form == LambdaForm::Print) {
        // A longer printed body stands in a created "(" and ")" of its own, so later passes
        // see where the printed expression begins and ends.
        const bool single = lambda.end - lambda.start == 1;
        add_head(on_line(TokenKind::Identifier, "    ", "std::cout <<"));
        if (!single) add_head(make_created(rw, TokenKind::Punct, "(", " "));
        e.body_leading = single ? TokenText(" ") : TokenText();
        if (!single) add_tail(make_created(rw, TokenKind::Punct, ")", ""));
        add_tail(make_created(rw, TokenKind::Identifier, " << std::endl;", ""));
    } else {
        add_head(on_line(TokenKind::Identifier, "    ", "return"));
        e.body_leading = " ";
        add_tail(make_created(rw, TokenKind::Punct, ";", ""));
    }
    add_tail(on_line(TokenKind::Punct, "", "}"));
    return e;
}

}  // namespace

void rewrite_arrow_lambdas(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return t.kind == TokenKind::Arrow2; })) return;
    // Every decision is made before a token moves: the capture-list test looks back.
    const std::vector<LambdaRewrite> rewrites = choose_rewrites(rw);
    if (rewrites.empty()) return;
    // In place only when no token would move towards the front: many comments between an
    // arrow and its print keyword make an expansion shorter than what it replaces.
    std::ptrdiff_t shift = 0;
    bool only_forward = true;
    for (const LambdaRewrite& lambda : rewrites) {
        const ExpansionShape shape = shape_of(lambda);
        if (shift + shape.head - shape.consumed < 0) only_forward = false;
        shift += shape.head - shape.consumed + shape.tail;
    }
    const std::size_t size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(rw.tokens.size()) + shift);
    apply_expansions(rw, static_cast<int>(rewrites.size()), size, only_forward && rw.tokens.capacity() >= size,
                     [&](int k) { return expand(rw, rewrites[static_cast<std::size_t>(k)]); });
}

}  // namespace plix
