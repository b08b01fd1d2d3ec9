// Print statements: `p expr;` becomes `std::cout << expr << std::endl;`, with the expression
// in parentheses when it is more than one token.
//
// One scan finds the keywords, decides every statement and rewrites its head while the tokens
// are in the cache; the added tokens then go in with one backward sweep over the vector, so the
// tokens before the first statement never move and no second vector is filled.
#include <string>
#include <utility>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

enum class ScanOutcome {
    Continue,     // not a stop: the token belongs to the argument
    Semicolon,    // stopped at a ";": the semicolon form
    Brace,        // stopped at a "}": the brace form
    NoStatement,  // stopped at a "{" or End, or ran out of tokens
    LineBreak,    // stopped at a token after the first argument token that starts a line
};

struct TerminatorScan {
    int stop = -1;  // index where the scan stopped (the token count when it ran out)
    ScanOutcome outcome = ScanOutcome::NoStatement;
};

// What token `j` means to the terminator search of the keyword at `keyword`.
ScanOutcome classify(const Rewriter& rw, int keyword, int j) {
    const Token& t = rw.tokens[j];
    if (is_punct(t, ";")) return ScanOutcome::Semicolon;
    if (is_punct(t, "}")) return ScanOutcome::Brace;
    if (is_punct(t, "{") || t.kind == TokenKind::End) return ScanOutcome::NoStatement;
    if (j > keyword + 1 && starts_line(rw, j)) return ScanOutcome::LineBreak;
    return ScanOutcome::Continue;
}

// The terminator search for the keyword at `keyword`. A keyword inside the range an earlier
// failed search already walked gets the same answer (the tokens between are the same, and the
// only test that depends on the keyword is the line test of its first argument token), so
// a line such as `p ) p ) p ) ... {` is walked once rather than once per keyword.
TerminatorScan find_terminator(const Rewriter& rw, int keyword, const TerminatorScan& previous) {
    const bool reusable = previous.stop > keyword + 1 ||
                          (previous.stop == keyword + 1 && previous.outcome != ScanOutcome::LineBreak);
    if (reusable) return previous;
    const int count = token_count(rw);
    for (int j = keyword + 1; j < count; ++j) {
        const ScanOutcome outcome = classify(rw, keyword, j);
        if (outcome != ScanOutcome::Continue) return {j, outcome};
    }
    return {count, ScanOutcome::NoStatement};
}

// A print statement to rewrite: the keyword at `keyword`, its argument up to `terminator`
// (exclusive), and whether the terminator is a "}".
struct PrintStatement {
    int keyword;
    int terminator;
    bool brace_form;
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
    const TokenText end_line = s.brace_form ? TokenText(" << std::endl;") : TokenText(" << std::endl");
    insertions.push_back({s.terminator, make_created(rw, TokenKind::Identifier, end_line, "")});
}

// Decides every statement and rewrites it in place, listing the tokens to add. A statement
// changes only its keyword and the token after it; every later decision reads tokens after its
// terminator (the keyword test looks back no further than that, the terminator search only
// forward), so each one sees the tokens as they were.
std::vector<Insertion> rewrite_statements(Rewriter& rw) {
    std::vector<Insertion> insertions;
    TerminatorScan scan;
    const int count = token_count(rw);
    for (int i = 0; i < count; ++i) {
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        if (t.kind != TokenKind::Identifier || t.text().size() != 1 || !is_print_keyword(rw, i)) continue;
        scan = find_terminator(rw, i, scan);
        const bool terminated = scan.outcome == ScanOutcome::Semicolon || scan.outcome == ScanOutcome::Brace;
        if (!terminated || scan.stop == i + 1) continue;
        const bool brace_form = scan.outcome == ScanOutcome::Brace;
        rewrite_in_place(rw, {i, scan.stop, brace_form}, insertions);
        // A "}" stays for the main scan; a ";" is passed with the statement. Keywords in
        // between stand inside this statement.
        i = brace_form ? scan.stop - 1 : scan.stop;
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
