// Plain emission plus "#line" directives, so a C++ compiler reports errors at PLIX lines.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "emit/emit.h"
#include "lexer/token_memory.h"

namespace plix {

namespace {

// The path as the inside of a C string literal: backslashes become slashes (so none is left
// to escape), a double quote is escaped and every control byte is written as three octal
// digits, so no path can end the directive early or start a line of its own.
std::string directive_file_name(std::string_view path) {
    std::string name;
    name.reserve(path.size());
    for (const char ch : path) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            name += '/';
        } else if (ch == '"') {
            name += "\\\"";
        } else if (byte < 0x20 || byte == 0x7F) {
            name += '\\';
            name += static_cast<char>('0' + (byte >> 6));
            name += static_cast<char>('0' + ((byte >> 3) & 7));
            name += static_cast<char>('0' + (byte & 7));
        } else {
            name += ch;
        }
    }
    return name;
}

bool has_line_feed(std::string_view text) {
    // Most texts are a few bytes long: a plain loop beats a library call for them.
    if (text.size() <= 16) {
        for (const char ch : text) {
            if (ch == '\n') return true;
        }
        return false;
    }
    return std::memchr(text.data(), '\n', text.size()) != nullptr;
}

// Where the emitter stands. Both counters are 64-bit so that line + 1 cannot overflow. The line
// feeds written are counted only when a line's directive is decided, in one sweep over the
// output written since: counting them token by token cost more than writing the tokens.
struct LineState {
    std::int64_t expected_line = 0;  // PLIX line the next line-starting token carries without a directive
    std::int64_t compiler_line = 1;  // line the compiler gives the output line being written, as of `counted_to`
    std::size_t counted_to = 0;      // bytes of the output whose line feeds `compiler_line` includes
};

// The compiler's line for the end of `out`.
std::int64_t compiler_line_now(const std::string& out, LineState& state) {
    state.compiler_line += std::count(out.begin() + static_cast<std::ptrdiff_t>(state.counted_to), out.end(), '\n');
    state.counted_to = out.size();
    return state.compiler_line;
}

bool output_ends_line(const std::string& out) {
    return out.empty() || out.back() == '\n';
}

// The leading whitespace up to and including its last line feed, then the indentation.
struct SplitLeading {
    std::string_view lines;
    std::string_view indent;
};

SplitLeading split_after_last_line_feed(std::string_view leading) {
    const std::size_t last = leading.rfind('\n');
    if (last == std::string_view::npos) return {{}, leading};
    return {leading.substr(0, last + 1), leading.substr(last + 1)};
}

// The PLIX line of the first token with a source position on the output line that token
// `first` starts, or 0 when that line holds none: the scan stops at the next line-starting
// token or at a line feed inside a token's text.
std::int32_t first_source_line_of_output_line(const Rewriter& rw, std::size_t first) {
    if (rw.tokens[first].text().find('\n') != std::string::npos) return 0;
    for (std::size_t k = first + 1; k < rw.tokens.size(); ++k) {
        const Token& t = rw.tokens[k];
        if (t.leading().find('\n') != std::string::npos || t.kind == TokenKind::End) return 0;
        if (t.line > 0) return t.line;
        if (t.text().find('\n') != std::string::npos) return 0;
    }
    return 0;
}

void append_directive(std::string& out, LineState& state, std::int64_t line, const std::string& quoted_name) {
    // Appended piece by piece: a file with many generated lines has a directive on every
    // other line, and building each one as a string of its own showed in the profile.
    char digits[24];
    out += "#line ";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
    out += " \"";
    out += quoted_name;
    out += "\"\n";
    state.compiler_line = line;
    state.counted_to = out.size();
}

}  // namespace

std::string emit_with_line_directives(const Rewriter& rw, std::string_view path) {
    const std::string quoted_name = directive_file_name(path);
    std::string out;
    // A guess instead of a sum: summing the sizes would read the whole token vector once more.
    // Ordinary code has about five bytes per token and a directive on every few lines; room
    // that is never written is never faulted in. Generated code with long texts outgrows the
    // guess: the rest is then measured once, with room for directives on many of its lines,
    // and only what still does not fit grows the string by doubling.
    reserve_text(out, rw.tokens.size() * 12 + 64);
    bool measured = false;

    LineState state;
    for (std::size_t k = 0; k < rw.tokens.size(); ++k) {
        const Token& t = rw.tokens[k];
        if (!measured && out.size() + t.leading().size() + t.text().size() > out.capacity()) {
            const std::size_t rest = text_size_from(rw, k);
            reserve_text(out, out.size() + rest + rest / 2 + 64);
            measured = true;
        }
        if (!output_ends_line(out) && !has_line_feed(t.leading())) {
            // Most tokens continue a line: nothing to decide, and only the text can hold line feeds.
            out += t.leading();
            out += t.text();
            continue;
        }
        const SplitLeading leading = split_after_last_line_feed(t.leading());
        const bool starts_line = !leading.lines.empty() || output_ends_line(out);
        if (starts_line && t.line <= 0 && t.kind != TokenKind::End) {
            // A generated token opens a line that carries source tokens, as the "return" of an
            // expression body does: when the compiler's count is off there, the line gets the
            // directive of its first source token.
            const std::int32_t carried = first_source_line_of_output_line(rw, k);
            out += leading.lines;
            if (carried > 0 && carried != compiler_line_now(out, state)) {
                append_directive(out, state, carried, quoted_name);
                state.expected_line = static_cast<std::int64_t>(carried) + 1;
            }
            out += leading.indent;
            out += t.text();
            continue;
        }
        if (!starts_line || t.line <= 0 || t.kind == TokenKind::End) {
            out += t.leading();
            out += t.text();
            continue;
        }
        out += leading.lines;
        // A directive is needed when the line jumps in the PLIX file, and also when generated
        // line feeds have moved the compiler's count away from it.
        if (t.line != state.expected_line || t.line != compiler_line_now(out, state)) {
            append_directive(out, state, t.line, quoted_name);
        }
        state.expected_line = static_cast<std::int64_t>(t.line) + 1;
        out += leading.indent;
        out += t.text();
    }
    return out;
}

}  // namespace plix
