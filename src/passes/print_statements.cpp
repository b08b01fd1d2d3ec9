// Print statements: `p expr;` becomes `std::cout << expr << std::endl;`, with the expression
// in parentheses when it is more than one token. The expression may span lines and hold
// braced lists and block lambdas; a statement without ";" ends with its line.
//
// One scan finds the keywords, decides every statement and rewrites its head while the tokens
// are in the cache; the added tokens then go in with one backward sweep over the vector, so the
// tokens before the first statement never move and no second vector is filled.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

enum class Form {
    None,       // no print statement: nothing to print, or an unmatched ")" or "]" ends it
    Semicolon,  // ends at its ";"
    Brace,      // ends before an unmatched "}", which the tail's ";" goes before
    Line,       // ends with its line, without a ";": the tail brings one
};

// Where the statement of the keyword at `keyword` ends and in which form. The argument may
// span lines and hold brackets of every kind; it ends at its ";" outside them, before an
// unmatched closer, or at the end of its line when the next line does not go on with it.
// `arg_end` leaves out a run of comments at the end that holds a line comment, so that the
// tail is not written into the comment.
struct Statement {
    Form form = Form::None;
    int stop = 0;     // the token the search stopped at
    int arg_end = 0;  // end of the argument (exclusive)
};

Statement find_statement(const Rewriter& rw, int keyword) {
    const int start = keyword + 1;
    const int count = token_count(rw);
    Statement s;
    s.stop = continued_expression_end(rw, start, false, false);
    if (s.stop >= count) {
        s.stop = count;
        return s;
    }
    const Token& t = rw.tokens[static_cast<std::size_t>(s.stop)];
    if (is_punct(t, ";")) {
        s.form = Form::Semicolon;
    } else if (is_punct(t, "}")) {
        s.form = Form::Brace;
    } else if (is_punct(t, ")") || is_punct(t, "]")) {
        return s;
    } else {
        s.form = Form::Line;  // End, or the first token of a line that starts anew
    }
    s.arg_end = s.stop;
    bool line_comment = false;
    int k = s.stop;
    while (k > start && is_comment(rw.tokens[static_cast<std::size_t>(k) - 1])) {
        --k;
        line_comment = line_comment || rw.tokens[static_cast<std::size_t>(k)].kind == TokenKind::LineComment;
    }
    if (line_comment) s.arg_end = k;
    if (s.arg_end == start) s.form = Form::None;
    return s;
}

// A print statement to rewrite: the keyword at `keyword`, its argument up to `terminator`
// (exclusive), and whether the tail brings the ";" itself.
struct PrintStatement {
    int keyword;
    int terminator;
    bool own_semicolon;
};

// Derives the statement's head and first argument token in place and lists the tokens it
// adds. The added parentheses are Punct tokens of their own, so later passes that walk
// operands (Elvis, null-safe chains) see where the printed expression begins and ends.
void rewrite_in_place(Rewriter& rw, const PrintStatement& s, std::vector<Insertion>& insertions) {
    const bool single = s.terminator - s.keyword - 1 == 1;
    set_text(rw, rw.tokens[static_cast<std::size_t>(s.keyword)], "std::cout <<");  // keeps kind, leading and line
    Token& after = rw.tokens[static_cast<std::size_t>(s.keyword) + 1];
    if (single) {
        set_leading(rw, after, " ");
    } else {
        after.drop_leading();
    }
    if (!single) {
        insertions.push_back({s.keyword + 1, make_created(rw, TokenKind::Punct, "(", " ")});
        insertions.push_back({s.terminator, make_created(rw, TokenKind::Punct, ")", "")});
    }
    const TokenText end_line = s.own_semicolon ? TokenText(" << std::endl;") : TokenText(" << std::endl");
    insertions.push_back({s.terminator, make_created(rw, TokenKind::Identifier, end_line, "")});
}

// Decides every statement and rewrites it in place, listing the tokens to add. A statement
// changes only its keyword and the token after it; every later decision reads tokens after the
// range the last search walked (the keyword test looks back no further than that, the search
// only forward), so each one sees the tokens as they were. Keywords inside a walked range are
// passed over: inside a statement, or inside brackets the keyword did not open, they begin no
// statement, and so every token is walked once.
std::vector<Insertion> rewrite_statements(Rewriter& rw) {
    std::vector<Insertion> insertions;
    const int count = token_count(rw);
    for (int i = 0; i < count; ++i) {
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        if (t.kind != TokenKind::Identifier || t.text().size() != 1 || !is_print_keyword(rw, i)) continue;
        const Statement s = find_statement(rw, i);
        if (s.form == Form::None) {
            i = std::max(i, s.stop - 1);
            continue;
        }
        rewrite_in_place(rw, {i, s.arg_end, s.form != Form::Semicolon}, insertions);
        // The stop token stays for the scan; a ";" is passed with the statement.
        i = s.form == Form::Semicolon ? s.stop : s.stop - 1;
    }
    return insertions;
}

}  // namespace

void rewrite_print_statements(Rewriter& rw) {
    std::vector<Insertion> insertions = rewrite_statements(rw);
    if (insertions.empty()) return;
    rw.uses_cout = true;
    insert_tokens(rw, insertions);
}

}  // namespace plix
