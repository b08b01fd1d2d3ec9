// Print statements: `p expr;` becomes `std::cout << expr << std::endl;`, with the expression
// in parentheses when it is more than one token.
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

// Indices of the print keywords, ascending. They are found before the rebuild because
// is_print_keyword looks back at tokens the rebuild has already moved out.
std::vector<int> print_keyword_positions(const Rewriter& rw) {
    std::vector<int> positions;
    for (int i = 0; i < token_count(rw); ++i) {
        if (is_print_keyword(rw, i)) positions.push_back(i);
    }
    return positions;
}

// Appends the output statement for the keyword at `keyword` and the argument tokens up to
// `terminator` (exclusive), moving them out of the input; `brace_form` when the terminator is
// a "}".
void append_print(Rewriter& rw, int keyword, int terminator, bool brace_form, std::vector<Token>& out) {
    const bool single = terminator - keyword - 1 == 1;
    Token head = std::move(rw.tokens[keyword]);  // keeps kind, leading, line and col
    head.text = "std::cout <<";
    out.push_back(std::move(head));
    // The added parentheses are Punct tokens of their own, so later passes that walk operands
    // (Elvis, null-safe chains) see where the printed expression begins and ends.
    if (!single) out.push_back(make_created(TokenKind::Punct, "(", " "));
    for (int k = keyword + 1; k < terminator; ++k) {
        out.push_back(std::move(rw.tokens[k]));
        if (k == keyword + 1) out.back().leading = single ? " " : "";
    }
    if (!single) out.push_back(make_created(TokenKind::Punct, ")", ""));
    out.push_back(make_created(TokenKind::Identifier, brace_form ? " << std::endl;" : " << std::endl", ""));
}

}  // namespace

void rewrite_print_statements(Rewriter& rw) {
    const std::vector<int> keywords = print_keyword_positions(rw);
    if (keywords.empty()) return;
    // A rewritten statement adds at most three tokens: "(", ")" and the tail.
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 3 * keywords.size());
    TerminatorScan scan;
    std::size_t next_keyword = 0;
    // The terminator search reads only tokens after the keyword, so every token passed can move.
    for (int i = 0; i < token_count(rw);) {
        while (next_keyword < keywords.size() && keywords[next_keyword] < i) ++next_keyword;
        const bool at_keyword = next_keyword < keywords.size() && keywords[next_keyword] == i;
        if (!at_keyword) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        scan = find_terminator(rw, i, scan);
        const bool terminated = scan.outcome == ScanOutcome::Semicolon || scan.outcome == ScanOutcome::Brace;
        if (!terminated || scan.stop == i + 1) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        const bool brace_form = scan.outcome == ScanOutcome::Brace;
        append_print(rw, i, scan.stop, brace_form, out);
        rw.uses_cout = true;
        if (brace_form) {
            i = scan.stop;  // the "}" is moved by the main scan
        } else {
            out.push_back(std::move(rw.tokens[scan.stop]));
            i = scan.stop + 1;
        }
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace plix
