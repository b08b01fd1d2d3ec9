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
//   - A placeholder holds C++ as written: string, character and raw literals are taken whole,
//     so their quotes and braces end nothing (`{table["key"]}`, `{text.find('}')}`). The older
//     escaped form `{name ?? \"anon\"}` still works; the argument gets plain quotes back.
//   - A replacement field nested in a format spec, `{name:<{width}}`, becomes "{}" and its
//     expression the next argument.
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
// The "}" that closes each "{" of a body, found by one scan from a placeholder's "{" that
// records every brace pair it meets, so a body full of braces that never close is read once,
// not once per "{".
struct BraceMatches {
    std::vector<std::size_t> close;  // per byte: for a "{" the scan met as code, its "}" or npos
    std::vector<char> met;           // per byte: the scan met it as a code "{"
    std::size_t scanned = 0;         // bytes before this were read by a scan

    void reset(std::size_t size) {
        close.assign(size, std::string_view::npos);
        met.assign(size, 0);
        scanned = 0;
    }
};

struct Scratch {
    std::string format;              // the format string, without its quotes
    std::string plain;               // the same text as a plain literal, without its quotes
    std::string arguments;           // the arguments' texts, one after another
    std::vector<std::size_t> argument_ends;  // where each argument ends in `arguments`
    std::string call;                // the finished std::format call
    BraceMatches braces;             // the placeholders of the body being split
};

// Reads the C++ of a placeholder byte by byte, taking literals whole: a string, character or
// raw literal, and the escaped string `\"...\"` of older placeholders. `code` is false while
// the bytes of a literal are read. A "'" after a run of name bytes that began with a digit is a
// digit separator (1'000). The lexer ends an interpolated string by the same rules.
class PlaceholderReader {
public:
    explicit PlaceholderReader(std::string_view text, std::size_t from = 0) : text_(text), k_(from) {}

    bool done() const { return k_ >= text_.size(); }
    std::size_t at() const { return k_; }

    // The extent of the unit at the current byte: one code byte, or a whole literal.
    struct Unit {
        std::size_t begin;
        std::size_t end;
        bool code;      // a byte of code, not a literal
        bool escaped;   // an escaped string of the older form
    };

    Unit next() {
        const std::size_t begin = k_;
        const char c = text_[k_];
        const char after = k_ + 1 < text_.size() ? text_[k_ + 1] : '\0';
        if (c == '\\') {
            run_ = number_ = false;
            if (after == '"') return literal(begin, escaped_end(k_ + 2), true);
            k_ = std::min(k_ + 2, text_.size());
            return {begin, k_, true, false};
        }
        if (c == 'R' && after == '"' && opens_raw()) {
            run_ = number_ = false;
            return literal(begin, raw_end(k_), false);
        }
        if (is_name_byte(c)) {
            if (!run_) number_ = c >= '0' && c <= '9';
            run_ = true;
            ++k_;
            return {begin, k_, true, false};
        }
        if (c == '\'' && run_ && number_) {
            ++k_;
            return {begin, k_, true, false};
        }
        run_ = number_ = false;
        const bool nested_interpolation = c == '"' && begin > 0 && text_[begin - 1] == '$';
        if ((c == '"' && !nested_interpolation) || c == '\'') return literal(begin, quoted_end(k_ + 1, c), false);
        ++k_;
        return {begin, k_, true, false};
    }

private:
    static bool is_name_byte(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    Unit literal(std::size_t begin, std::size_t end, bool escaped) {
        k_ = end;
        return {begin, end, false, escaped};
    }
    // Past the quote that closes a literal whose body starts at `from`; a backslash takes the
    // byte after it.
    std::size_t quoted_end(std::size_t from, char quote) const {
        for (std::size_t k = from; k < text_.size(); ++k) {
            if (text_[k] == '\\') {
                ++k;
            } else if (text_[k] == quote) {
                return k + 1;
            }
        }
        return text_.size();
    }
    // Past the `\"` that closes an escaped string whose body starts at `from`; `\\\"` is a
    // quote escaped inside it.
    std::size_t escaped_end(std::size_t from) const {
        for (std::size_t k = from; k + 1 < text_.size(); ++k) {
            if (text_[k] != '\\') continue;
            if (text_[k + 1] == '"') return k + 2;
            const bool escaped_quote = text_[k + 1] == '\\' && text_.substr(k + 2, 2) == "\\\"";
            k += escaped_quote ? 3 : 1;
        }
        return text_.size();
    }
    bool opens_raw() const {
        if (k_ == 0 || !is_name_byte(text_[k_ - 1])) return true;
        std::size_t run = k_;
        while (run > 0 && is_name_byte(text_[run - 1])) --run;
        const std::string_view prefix = text_.substr(run, k_ - run);
        return prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
    }
    std::size_t raw_end(std::size_t r) const {
        const std::size_t open = text_.find('(', r + 2);
        if (open == std::string_view::npos) return text_.size();
        std::string terminator(")");
        terminator.append(text_.substr(r + 2, open - (r + 2)));
        terminator += '"';
        const std::size_t close = text_.find(terminator, open + 1);
        return close == std::string_view::npos ? text_.size() : close + terminator.size();
    }

    std::string_view text_;
    std::size_t k_;
    bool run_ = false;
    bool number_ = false;
};

// Index of the "}" that closes the placeholder opened by the "{" at `open`, or npos.
std::size_t placeholder_close(std::string_view body, std::size_t open, BraceMatches& m) {
    if (open < m.scanned && m.met[open] != 0) return m.close[open];
    std::vector<std::size_t> pending{open};
    m.met[open] = 1;
    PlaceholderReader reader(body, open + 1);
    while (!reader.done() && !pending.empty()) {
        const PlaceholderReader::Unit u = reader.next();
        if (!u.code || u.end - u.begin != 1) continue;
        if (body[u.begin] == '{') {
            pending.push_back(u.begin);
            m.met[u.begin] = 1;
        } else if (body[u.begin] == '}') {
            m.close[pending.back()] = u.begin;
            pending.pop_back();
        }
    }
    m.scanned = std::max(m.scanned, reader.at());
    return m.close[open];
}

// The same for a short text read once (a format spec).
std::size_t placeholder_close(std::string_view text, std::size_t open) {
    BraceMatches m;
    m.reset(text.size());
    return placeholder_close(text, open, m);
}

// Appends the C++ of a placeholder's text: an escaped string gets plain quotes back; every
// other byte, the escapes inside literals included, stays as written.
void append_unescaped(std::string& out, std::string_view text) {
    PlaceholderReader reader(text);
    while (!reader.done()) {
        const PlaceholderReader::Unit u = reader.next();
        const std::string_view unit = text.substr(u.begin, u.end - u.begin);
        if (!u.escaped) {
            out += unit;
            continue;
        }
        for (std::size_t k = 0; k < unit.size(); ++k) {
            if (unit[k] == '\\' && k + 1 < unit.size()) {
                if (unit[k + 1] != '"') out += '\\';
                out += unit[k + 1];
                ++k;
            } else {
                out += unit[k];
            }
        }
    }
}

// Index of the ":" that starts a format spec in a placeholder's text, or npos.
// Literals and brackets are skipped; "::" is a scope operator; a lone "?" before the ":"
// makes it part of a conditional expression.
std::size_t format_spec_colon(std::string_view text) {
    int depth = 0;
    PlaceholderReader reader(text);
    while (!reader.done()) {
        const PlaceholderReader::Unit u = reader.next();
        if (!u.code || u.end - u.begin != 1) continue;
        const std::size_t k = u.begin;
        const char c = text[k];
        const char next = k + 1 < text.size() ? text[k + 1] : '\0';
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (depth == 0 && c == '?') {
            const bool operator_pair = next == '?' || next == '.' || (k > 0 && text[k - 1] == '?');
            if (!operator_pair) return std::string_view::npos;  // a conditional's ":" follows
        } else if (depth == 0 && c == ':') {
            if (next == ':') {
                reader.next();
                continue;
            }
            return k;
        }
    }
    return std::string_view::npos;
}

void add_argument(Scratch& s, std::string_view text) {
    append_unescaped(s.arguments, trim_view(text));
    s.argument_ends.push_back(s.arguments.size());
}

// Copies a format spec into the format string; each replacement field nested in it
// (`{width}` in `:<{width}`) becomes "{}" and its expression the next argument.
void add_spec(Scratch& s, std::string_view spec) {
    for (std::size_t k = 0; k < spec.size(); ++k) {
        const std::size_t close = spec[k] == '{' ? placeholder_close(spec, k) : std::string_view::npos;
        if (close == std::string_view::npos) {
            s.format += spec[k];
            continue;
        }
        s.format += "{}";
        add_argument(s, spec.substr(k + 1, close - k - 1));
        k = close;
    }
}

void add_literal_brace(Scratch& s, char brace) {
    s.format += brace;
    s.format += brace;  // doubled: std::format prints one
    s.plain += brace;
}

void add_placeholder(Scratch& s, std::string_view inside) {
    const std::size_t colon = format_spec_colon(inside);
    s.format += '{';
    add_argument(s, inside.substr(0, colon));
    if (colon != std::string_view::npos) add_spec(s, inside.substr(colon));
    s.format += '}';
}

// Splits the literal's body into the format string, the plain text and the arguments.
void split_body(std::string_view body, Scratch& s) {
    s.format.clear();
    s.plain.clear();
    s.arguments.clear();
    s.argument_ends.clear();
    s.braces.reset(body.size());
    for (std::size_t k = 0; k < body.size();) {
        const char c = body[k];
        const char next = k + 1 < body.size() ? body[k + 1] : '\0';
        const std::size_t close =
            c == '{' && next != '{' ? placeholder_close(body, k, s.braces) : std::string_view::npos;
        if ((c == '{' || c == '}') && next == c) {
            add_literal_brace(s, c);
            k += 2;
        } else if (close != std::string_view::npos) {
            add_placeholder(s, body.substr(k + 1, close - k - 1));
            k = close + 1;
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

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a placeholder's text holds PLIX to rewrite: "$" or "?", an arrow "=>", or an
// abbreviation of two letters or more (`nil`, `op`). A lone letter such as `a` alone keeps
// meaning a name, as a plain placeholder always has.
bool holds_plix(std::string_view text) {
    if (text.find_first_of("$?") != std::string_view::npos || text.find("=>") != std::string_view::npos) return true;
    const auto& table = keyword_abbreviations();
    for (std::size_t k = 0; k < text.size();) {
        if (!is_word_byte(text[k])) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < text.size() && is_word_byte(text[end])) ++end;
        const std::string_view word = text.substr(k, end - k);
        const bool starts_name = k == 0 || text[k - 1] != '.';
        if (starts_name && word.size() >= 2 && table.count(word) != 0) return true;
        k = end;
    }
    return false;
}

std::string run_fragment_passes(const std::string& text, GenerationBudget* budget);

// The argument as C++: a text without PLIX in it is taken as it is.
void append_argument(std::string& out, std::string_view argument, GenerationBudget* budget) {
    if (!holds_plix(argument)) {
        out += argument;
    } else {
        out += run_fragment_passes(std::string(argument), budget);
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

namespace {

// Lexes an embedded expression on its own and runs the passes that apply inside one; what
// they create stays on the expression's line.
std::string run_fragment_passes(const std::string& text, GenerationBudget* budget) {
    const NestingLevel level(budget);
    if (!level.entered()) return text;  // too deep: the run fails, the text is never used
    Rewriter fragment;  // its own flags and chain numbers: nothing reaches the file's
    fragment.budget = budget;
    fragment.one_line = true;
    fragment.tokens = tokenize_text(fragment.texts, text);
    rewrite_dollar_names(fragment);
    rewrite_interpolated_strings(fragment);
    rewrite_expression_bodies(fragment);
    rewrite_arrow_lambdas(fragment);
    expand_keyword_abbreviations(fragment);
    rewrite_null_safe_chains(fragment);
    rewrite_elvis(fragment);
    return emit_plain(fragment);
}

}  // namespace

std::string transpile_fragment(const std::string& text, GenerationBudget* budget) {
    if (text.find_first_of("$?") == std::string::npos) return text;
    return run_fragment_passes(text, budget);
}

}  // namespace plix
