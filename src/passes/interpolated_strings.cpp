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

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emit/emit.h"
#include "lexer/lexer.h"

namespace plix {

namespace {

// Buffers that one run of the pass reuses for every literal, so that a literal costs no
// allocation once they have grown to the longest one.
struct Scratch {
    std::vector<std::size_t> match;  // per byte of the body: for a "{", its balancing "}" or npos
    std::vector<std::size_t> open;   // the "{" not closed yet while matching
    std::string format;              // the format string, without its quotes
    std::string plain;               // the same text as a plain literal, without its quotes
    std::string arguments;           // the arguments' texts, one after another
    std::vector<std::size_t> argument_ends;  // where each argument ends in `arguments`
    std::string call;                // the finished std::format call
};

// For every "{" of `body`, the index of the "}" that balances it, or npos, in `s.match`.
void balance_braces(std::string_view body, Scratch& s) {
    s.match.assign(body.size(), std::string_view::npos);
    s.open.clear();
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k] == '{') {
            s.open.push_back(k);
        } else if (body[k] == '}' && !s.open.empty()) {
            s.match[s.open.back()] = k;
            s.open.pop_back();
        }
    }
}

// Appends `text` with `\"` turned into `"`; every other byte, other escape pairs included,
// stays as written.
void append_unescaped(std::string& out, std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 1 < text.size()) {
            if (text[k + 1] != '"') out += '\\';
            out += text[k + 1];
            ++k;
        } else {
            out += text[k];
        }
    }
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

void add_literal_brace(Scratch& s, char brace) {
    s.format += brace;
    s.format += brace;  // doubled: std::format prints one
    s.plain += brace;
}

void add_placeholder(Scratch& s, std::string_view inside) {
    const std::size_t colon = format_spec_colon(inside);
    s.format += '{';
    if (colon != std::string_view::npos) s.format += inside.substr(colon);
    s.format += '}';
    append_unescaped(s.arguments, trim_view(inside.substr(0, colon)));
    s.argument_ends.push_back(s.arguments.size());
}

// Splits the literal's body into the format string, the plain text and the arguments.
void split_body(std::string_view body, Scratch& s) {
    s.format.clear();
    s.plain.clear();
    s.arguments.clear();
    s.argument_ends.clear();
    balance_braces(body, s);
    for (std::size_t k = 0; k < body.size();) {
        const char c = body[k];
        const char next = k + 1 < body.size() ? body[k + 1] : '\0';
        if ((c == '{' || c == '}') && next == c) {
            add_literal_brace(s, c);
            k += 2;
        } else if (c == '{' && s.match[k] != std::string_view::npos) {
            add_placeholder(s, body.substr(k + 1, s.match[k] - k - 1));
            k = s.match[k] + 1;
        } else if (c == '{' || c == '}') {
            add_literal_brace(s, c);
            ++k;
        } else {
            // A run of bytes without braces goes into both texts as it is.
            const std::size_t run_end = std::min(body.find_first_of("{}", k), body.size());
            const std::string_view run = body.substr(k, run_end - k);
            s.format += run;
            s.plain += run;
            k = run_end;
        }
    }
}

// The argument as C++: a text without "$" or "?" holds nothing to transpile and is taken as
// it is, which is what transpile_fragment would give back for it.
void append_argument(std::string& out, std::string_view argument, GenerationBudget* budget) {
    if (argument.find_first_of("$?") == std::string_view::npos) {
        out += argument;
    } else {
        out += transpile_fragment(std::string(argument), budget);
    }
}

// Gives the interpolated-string token `t` its C++ text; true when that calls std::format.
bool rewrite_interpolation(Rewriter& rw, Token& t, Scratch& s) {
    const TokenText text = t.text();
    const std::string_view body = text.size() > 2 ? text.substr(2, text.size() - 3) : std::string_view();
    split_body(body, s);
    if (s.argument_ends.empty()) {
        set_text_joined(rw, t, {"\"", s.plain, "\""});
        return false;
    }
    s.call.assign("std::format(\"");
    s.call += s.format;
    s.call += '"';
    std::size_t from = 0;
    for (const std::size_t end : s.argument_ends) {
        s.call += ", ";
        append_argument(s.call, std::string_view(s.arguments).substr(from, end - from), rw.budget);
        from = end;
    }
    s.call += ')';
    set_text_joined(rw, t, {s.call});
    return true;
}

}  // namespace

void rewrite_interpolated_strings(Rewriter& rw) {
    Scratch scratch;
    for (Token& t : rw.tokens) {
        if (t.kind != TokenKind::InterpString) continue;
        if (budget_exceeded(rw)) return;  // the output will be dropped
        if (rewrite_interpolation(rw, t, scratch)) rw.uses_format = true;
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
