#include "driver/transpile.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "driver/cuts.h"
#include "driver/driver.h"
#include "emit/emit.h"
#include "lexer/token_memory.h"
#include "rules/rule1.h"

namespace plix {

namespace {

// "<path>:<line>:<col>: error: <message>"
std::string format_diagnostic(std::string_view path, const Diagnostic& d) {
    return std::string(path) + ':' + std::to_string(d.line) + ':' + std::to_string(d.col) +
           ": error: " + d.message;
}

std::string rule1_report(std::string_view name, const std::vector<Diagnostic>& findings) {
    std::string report;
    for (const Diagnostic& d : findings) report += format_diagnostic(name, d) + "\n";
    report += std::to_string(findings.size()) + " error(s); pass --no-rule1 to bypass.\n";
    return report;
}

std::string too_long_text_message(std::string_view name) {
    return "error: " + std::string(name) + ": a generated text would be 4 GiB or larger; nothing was written\n";
}

// Tokens are lexed this many at a time.
constexpr std::size_t lexing_run = 1024;

// Fills `piece` with the next piece of the file: the tokens `carry` holds from the last one,
// then newly lexed ones up to the first cut after `least` tokens, and an End of its own; the
// tokens lexed past the cut go to `carry`. True when the piece ends with the file's End,
// which it then holds instead.
bool fill_piece(Lexer& lexer, CutFinder& cuts, std::vector<Token>& carry, std::vector<Token>& piece,
                std::size_t least) {
    piece.clear();
    piece.insert(piece.end(), carry.begin(), carry.end());
    carry.clear();
    for (std::size_t k = 0;; ++k) {
        if (k == piece.size()) tokenize_more(lexer, piece, lexing_run);
        const Token& t = piece[k];
        if (t.kind == TokenKind::End) return true;
        if (k >= least && cuts.may_cut_before(t)) {
            carry.assign(piece.begin() + static_cast<std::ptrdiff_t>(k), piece.end());
            piece.resize(k);
            piece.push_back(Token::adjacent(TokenKind::End, "", "", 0));
            return false;
        }
        cuts.take(t);
    }
}

// What goes on from one piece to the next in the Rewriter.
void carry_file_state(const Rewriter& from, Rewriter& to) {
    to.uses_format = from.uses_format;
    to.uses_cout = from.uses_cout;
    to.chain_counter = from.chain_counter;
    to.defer = from.defer;
    to.budget = from.budget;
}

// Whether a later piece holds something only the first piece may hold: an include line,
// which would move the place of the added lines.
bool holds_include_line(const Rewriter& rw) {
    return any_token(rw, [](const Token& t) { return is_include_line(t); });
}

void emit_to(const Rewriter& rw, const FileSettings& settings, OutputBuffer& out, LineDirectiveState& state) {
    if (settings.line_directives) {
        emit_with_line_directives_to(rw, settings.name, out, state);
    } else {
        emit_plain_to(rw, out);
    }
}

// The whole file as one piece: lexed at once (unless `lexed` already holds its tokens), rule
// #1 with its messages, every pass.
std::string transpile_whole(std::string_view source, const FileSettings& settings, TranspiledFile& out,
                            std::vector<Token>&& lexed) {
    Rewriter& rw = out.head;
    if (lexed.empty()) {
        Lexer lexer = Lexer::over_terminated(source);
        lexed = tokenize(lexer);
    }
    if (!settings.no_rule1) {
        const std::vector<Diagnostic> findings = check_rule1(lexed);
        if (!findings.empty()) return rule1_report(settings.name, findings);
    }
    // The lexer's vector is no longer needed, so the Rewriter takes it instead of a copy.
    rw.tokens = std::move(lexed);
    GenerationBudget budget = generation_budget_for(source.size());
    rw.budget = &budget;
    try {
        run_passes(rw);
    } catch (const std::length_error&) {
        rw.budget = nullptr;
        return too_long_text_message(settings.name);
    }
    rw.budget = nullptr;
    if (budget.exceeded()) return budget_failure_message(settings.name, budget);
    return {};
}

// Why the pieced run could not stand for the whole file.
enum class PiecedOutcome { Done, WholeFileNeeded };

// The file in pieces, each lexed, screened for rule #1, rewritten and emitted before the
// next is lexed; the first piece is kept and finished last, once the whole file has told what
// to add after its includes. `head` already holds the first piece.
PiecedOutcome transpile_in_pieces(Lexer& lexer, CutFinder& cuts, std::vector<Token>& carry,
                                  std::string_view source, const FileSettings& settings, TranspiledFile& out) {
    Rewriter& head = out.head;
    GenerationBudget budget = generation_budget_for(source.size());
    Rule1Screen screen;
    const auto screened = [&](const Rewriter& rw) {
        if (!settings.no_rule1) screen.take(rw.tokens.data(), token_count(rw));
    };
    screened(head);
    head.budget = &budget;
    if (!run_statement_passes_keeping_brackets_paired(head) || budget.exceeded()) return PiecedOutcome::WholeFileNeeded;
    // The later pieces are emitted now, before the first: they go on from the line state the
    // first piece leaves without its added lines, which is checked at the end.
    LineDirectiveState state;
    if (settings.line_directives) {
        OutputBuffer scratch = output_to_string(0);
        emit_with_line_directives_to(head, settings.name, scratch, state);
    }
    const LineDirectiveState assumed = state;
    // Room for the text the output usually grows to (line directives nearly double it), so
    // that the buffer is not copied as it grows; room never written is never faulted in.
    out.rest = output_to_string(source.size() * 3 + 4096);
    Rewriter piece;
    for (bool last = false; !last;) {
        last = fill_piece(lexer, cuts, carry, piece.tokens, settings.piece_tokens);
        screened(piece);
        carry_file_state(head, piece);
        const bool paired = run_statement_passes_keeping_brackets_paired(piece);
        carry_file_state(piece, head);
        if (!paired || budget.exceeded() || holds_include_line(piece)) return PiecedOutcome::WholeFileNeeded;
        emit_to(piece, settings, out.rest, state);
        piece.texts = TextArena();  // the piece's created texts are written out
    }
    if (!screen.finds_nothing()) return PiecedOutcome::WholeFileNeeded;  // its messages need the whole file
    run_file_end_passes(head);
    head.budget = nullptr;
    if (budget.exceeded()) return PiecedOutcome::WholeFileNeeded;
    OutputBuffer front = output_to_string(head.tokens.size() * 8 + 4096);
    LineDirectiveState head_state;
    emit_to(head, settings, front, head_state);
    if (settings.line_directives && !(head_state == assumed)) return PiecedOutcome::WholeFileNeeded;
    out.front = std::move(front.pending);
    out.pieced = true;
    return PiecedOutcome::Done;
}

}  // namespace

std::string too_large_message(std::string_view name) {
    return "error: " + std::string(name) + " is too large: plix reads files under 4 GiB\n";
}

std::string transpile_file(std::string_view source, const FileSettings& settings, TranspiledFile& out) {
    out.line_directives = settings.line_directives;
    out.name = settings.name;
    if (settings.piece_tokens == 0) return transpile_whole(source, settings, out, {});
    Lexer lexer = Lexer::over_terminated(source);
    CutFinder cuts;
    std::vector<Token> carry;
    std::vector<Token> first;
    if (fill_piece(lexer, cuts, carry, first, settings.piece_tokens)) {
        // No place to cut: the tokens are the whole file's.
        return transpile_whole(source, settings, out, std::move(first));
    }
    out.head.tokens = std::move(first);
    PiecedOutcome outcome = PiecedOutcome::WholeFileNeeded;
    try {
        outcome = transpile_in_pieces(lexer, cuts, carry, source, settings, out);
    } catch (const std::length_error&) {
        outcome = PiecedOutcome::WholeFileNeeded;
    }
    if (outcome == PiecedOutcome::Done) return {};
    // Start over on the whole file, which gives its own messages.
    out.head = Rewriter();
    out.front = std::string();
    out.rest = OutputBuffer();
    out.pieced = false;
    return transpile_whole(source, settings, out, {});
}

void write_transpiled(const TranspiledFile& file, OutputBuffer& out) {
    if (file.pieced) {
        put(out, file.front);
        put(out, file.rest.pending);
    } else if (file.line_directives) {
        emit_with_line_directives_to(file.head, file.name, out);
    } else {
        emit_plain_to(file.head, out);
    }
}

TranspileResult transpile_source(std::string source, const TranspileSettings& settings) {
    TranspileResult result;
    // A token's text holds less than 4 GiB, and one token may span the whole source.
    if (source.size() > TokenText::max_size) {
        result.status = 1;
        result.errors = too_large_message(settings.name);
        return result;
    }
    FileSettings file_settings;
    file_settings.no_rule1 = settings.no_rule1;
    file_settings.line_directives = settings.line_directives;
    file_settings.name = settings.name;
    TranspiledFile file;
    result.errors = transpile_file(source, file_settings, file);
    if (!result.errors.empty()) {
        result.status = 1;
        return result;
    }
    OutputBuffer out = output_to_string(source.size() + source.size() / 4 + 64);
    write_transpiled(file, out);
    result.output = std::move(out.pending);
    return result;
}

}  // namespace plix
