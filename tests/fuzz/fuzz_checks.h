// Checks shared by the fuzz targets and the regression tests: what must hold for every input.
// Header-only so both the libFuzzer build and the gtest binary can use it without extra wiring.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "emit/emit.h"
#include "lexer/columns.h"
#include "lexer/lexer.h"
#include "passes/rewriter.h"
#include "rules/rule1.h"

namespace plix::fuzz {

inline bool is_whitespace(char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// Empty when the tokens are a lossless lexing of `source`, else what is wrong: the
// concatenation of leading and text is the source, exactly one End comes last, every other
// token has text, leading is whitespace only and maximal, and each token's line, and the
// column both the listing (ColumnCounter) and the streaming lexer give it, are those of its
// first byte, recomputed here from the source bytes alone.
inline std::string lexing_problem(const std::vector<Token>& tokens, const std::string& source) {
    if (tokens.empty()) return "no tokens";
    if (tokens.back().kind != TokenKind::End) return "last token is not End";
    Lexer streamed(source);
    ColumnCounter columns;
    Token streamed_token;
    std::size_t offset = 0;
    std::int32_t line = 1;
    std::int32_t col = 1;
    auto step_over = [&](std::string_view bytes) {
        for (std::size_t k = 0; k < bytes.size(); ++k, ++offset) {
            if (source[offset] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        auto where = [k] { return "token " + std::to_string(k) + ": "; };  // built only on failure
        if (k + 1 < tokens.size() && t.kind == TokenKind::End) return where() + "End before the last token";
        if (k + 1 < tokens.size() && t.text().empty()) return where() + "empty text";
        if (k + 1 == tokens.size() && !t.text().empty()) return where() + "End has text";
        if (source.compare(offset, t.leading().size(), t.leading()) != 0) return where() + "leading differs from source";
        for (char b : t.leading()) {
            if (!is_whitespace(b)) return where() + "leading holds a non-whitespace byte";
        }
        step_over(t.leading());
        if (!t.text().empty() && is_whitespace(t.text()[0])) return where() + "leading is not maximal";
        const std::int32_t counted_col = columns.next(t);
        const std::int32_t streamed_col = next_lexed(streamed, streamed_token) ? streamed.token_col : -1;
        if (t.line != line || counted_col != col || streamed_col != col) {
            return where() + "position " + std::to_string(t.line) + ":" + std::to_string(counted_col) +
                   " (streamed column " + std::to_string(streamed_col) + "), bytes say " + std::to_string(line) +
                   ":" + std::to_string(col);
        }
        if (source.compare(offset, t.text().size(), t.text()) != 0) return where() + "text differs from source";
        step_over(t.text());
    }
    if (offset != source.size()) return "tokens cover " + std::to_string(offset) + " of " +
                                        std::to_string(source.size()) + " bytes";
    return "";
}

// What each mode of the command prints for one input, computed through the library.
struct ModeOutputs {
    std::string tokens_listing;  // --tokens
    std::string roundtrip;       // --roundtrip
    std::string rule1_report;    // the findings of the default mode, one "line:col: message" per line
    std::string plain;           // the pipeline's plain output (--no-rule1, or default without findings),
                                 // or the message of a refused run
    std::string with_lines;      // the same with line directives (-g)
};

// The pipeline under the command's limits: its output, or the command's message when the
// generated text or the nesting would run past them.
inline std::string transpile_as_the_command_does(const std::vector<Token>& tokens, std::size_t source_size,
                                                 bool line_directives) {
    Rewriter rw;
    rw.tokens = tokens;
    GenerationBudget budget = generation_budget_for(source_size);
    rw.budget = &budget;
    std::string output = run_pipeline(rw, line_directives, "fuzz.plix");
    return budget.exceeded() ? budget_failure_message("fuzz.plix", budget) : output;
}

inline ModeOutputs run_every_mode(const std::string& source) {
    ModeOutputs out;
    TextArena texts;
    const std::vector<Token> tokens = tokenize_text(texts, source);

    std::ostringstream listing;
    list_tokens(tokens, listing);
    out.tokens_listing = std::move(listing).str();

    Rewriter plain_copy;
    plain_copy.tokens = tokens;
    out.roundtrip = emit_plain(plain_copy);

    for (const Diagnostic& d : check_rule1(tokens)) {
        out.rule1_report += std::to_string(d.line) + ":" + std::to_string(d.col) + ": " + d.message + "\n";
    }

    out.plain = transpile_as_the_command_does(tokens, source.size(), false);
    out.with_lines = transpile_as_the_command_does(tokens, source.size(), true);
    return out;
}

// `text` without the lines that consist of a "#line <number> \"fuzz.plix\"" directive.
inline std::string without_line_directives(const std::string& text) {
    static const std::string tail = " \"fuzz.plix\"";
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        const std::string_view line(text.data() + at, end - at);
        bool directive = feed != std::string::npos && line.starts_with("#line ");
        if (directive) {
            const std::string_view rest = line.substr(6, line.size() - 7);  // without "#line " and "\n"
            const std::size_t digits = rest.find_first_not_of("0123456789");
            directive = digits != 0 && digits != std::string_view::npos && rest.substr(digits) == tail;
        }
        if (!directive) out.append(line);
        at = end;
    }
    return out;
}

// Line directives may only add whole directive lines: with them removed on both sides (the
// source may hold such lines itself), the -g output is the plain output.
inline bool line_directives_only_add_lines(const ModeOutputs& outputs) {
    return without_line_directives(outputs.with_lines) == without_line_directives(outputs.plain);
}

// Empty when two runs over the same input agree mode by mode, else the first mode that differs.
inline std::string first_difference(const ModeOutputs& a, const ModeOutputs& b) {
    if (a.tokens_listing != b.tokens_listing) return "--tokens";
    if (a.roundtrip != b.roundtrip) return "--roundtrip";
    if (a.rule1_report != b.rule1_report) return "rule #1";
    if (a.plain != b.plain) return "plain output";
    if (a.with_lines != b.with_lines) return "-g output";
    return "";
}

}  // namespace plix::fuzz
