// Interpolated strings: `$"sum {a + b} of {count}"` -> `std::format("sum {} of {}", a + b, count)`.
//
// Each balanced brace pair of the literal becomes a placeholder and its trimmed contents an
// argument, transpiled on its own (it may use $names, "??" and "?."). A string without
// placeholders becomes a plain literal. Beyond that:
//   - "{{" and "}}" stand for literal braces, as in std::format itself; so do a "{" that is
//     never closed and a lone "}".
//   - `{value:>8}`: a ":" at the top level of the placeholder (not part of "::", not the
//     ":" of a "?:" conditional, not inside a literal) starts a format spec,
//     which goes into the placeholder: "{:>8}".
//   - Inside a placeholder a double quote is written `\"` (a bare one would end the whole
//     literal); the argument gets plain quotes back: `{name ?? \"anon\"}`.
#include "passes/passes.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "emit/emit.h"
#include "lexer/lexer.h"

namespace plix {

namespace {

// For every "{" of `body`, the index of the "}" that balances it, or npos.
std::vector<std::size_t> balancing_braces(std::string_view body) {
    std::vector<std::size_t> match(body.size(), std::string_view::npos);
    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k] == '{') {
            open.push_back(k);
        } else if (body[k] == '}' && !open.empty()) {
            match[open.back()] = k;
            open.pop_back();
        }
    }
    return match;
}

// `\"` becomes `"`; every other byte, other escape pairs included, stays as written.
std::string unescape_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 1 < text.size()) {
            if (text[k + 1] != '"') out += '\\';
            out += text[k + 1];
            ++k;
        } else {
            out += text[k];
        }
    }
    return out;
}

// Index of the ":" that starts a format spec in a placeholder's text, or npos.
// Literals (`\"...\"`, '...') and brackets are skipped; "::" is a scope operator; a lone "?"
// before the ":" makes it part of a conditional expression.
std::size_t format_spec_colon(std::string_view text) {
    int depth = 0;
    char quote = 0;  // the delimiter of the literal being skipped, or 0
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const char next = k + 1 < text.size() ? text[k + 1] : '\0';
        if (c == '\\') {
            if (quote == 0 && next == '"') quote = '"';
            else if (quote == '"' && next == '"') quote = 0;
            ++k;  // an escape pair never ends anything else
            continue;
        }
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'') {
            quote = '\'';
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (depth == 0 && c == '?') {
            const bool operator_pair = next == '?' || next == '.' || (k > 0 && text[k - 1] == '?');
            if (!operator_pair) return std::string_view::npos;  // a conditional's ":" follows
        } else if (depth == 0 && c == ':') {
            if (next == ':') {
                ++k;
                continue;
            }
            return k;
        }
    }
    return std::string_view::npos;
}

// The literal's pieces: the format string, the same text as a plain literal, the arguments.
struct Interpolation {
    std::string format;
    std::string plain;
    std::vector<std::string> arguments;
};

void add_literal_brace(Interpolation& parts, char brace) {
    parts.format += brace;
    parts.format += brace;  // doubled: std::format prints one
    parts.plain += brace;
}

void add_placeholder(Interpolation& parts, std::string_view inside) {
    const std::size_t colon = format_spec_colon(inside);
    std::string_view expression = inside.substr(0, colon);
    parts.format += '{';
    if (colon != std::string_view::npos) parts.format += inside.substr(colon);
    parts.format += '}';
    parts.arguments.push_back(unescape_quotes(trim(expression)));
}

Interpolation split_body(std::string_view body) {
    Interpolation parts;
    const std::vector<std::size_t> match = balancing_braces(body);
    for (std::size_t k = 0; k < body.size();) {
        const char c = body[k];
        const char next = k + 1 < body.size() ? body[k + 1] : '\0';
        if ((c == '{' || c == '}') && next == c) {
            add_literal_brace(parts, c);
            k += 2;
        } else if (c == '{' && match[k] != std::string_view::npos) {
            add_placeholder(parts, body.substr(k + 1, match[k] - k - 1));
            k = match[k] + 1;
        } else if (c == '{' || c == '}') {
            add_literal_brace(parts, c);
            ++k;
        } else {
            parts.format += c;
            parts.plain += c;
            ++k;
        }
    }
    return parts;
}

// The C++ text of one interpolated-string token, and whether it calls std::format.
std::pair<std::string, bool> interpolation_text(std::string_view text, GenerationBudget* budget) {
    const std::string_view body = text.size() > 2 ? text.substr(2, text.size() - 3) : std::string_view();
    Interpolation parts = split_body(body);
    if (parts.arguments.empty()) return {"\"" + parts.plain + "\"", false};
    std::string call = "std::format(\"" + parts.format + "\"";
    for (const std::string& argument : parts.arguments) call += ", " + transpile_fragment(argument, budget);
    call += ")";
    return {std::move(call), true};
}

}  // namespace

void rewrite_interpolated_strings(Rewriter& rw) {
    for (Token& t : rw.tokens) {
        if (t.kind != TokenKind::InterpString) continue;
        if (budget_exceeded(rw)) return;  // the output will be dropped
        auto [text, uses_format] = interpolation_text(t.text(), rw.budget);
        set_text_joined(rw, t, {text});
        if (uses_format) rw.uses_format = true;
    }
}

std::string transpile_fragment(const std::string& text, GenerationBudget* budget) {
    if (text.find_first_of("$?") == std::string::npos) return text;
    const NestingLevel level(budget);
    if (!level.entered()) return text;  // too deep: the run fails, the text is never used
    Rewriter fragment;  // its own flags and chain numbers: nothing reaches the file's
    fragment.budget = budget;
    fragment.tokens = tokenize_text(fragment.texts, text);
    rewrite_dollar_names(fragment);
    rewrite_interpolated_strings(fragment);
    expand_keyword_abbreviations(fragment);
    rewrite_null_safe_chains(fragment);
    rewrite_elvis(fragment);
    return emit_plain(fragment);
}

}  // namespace plix
