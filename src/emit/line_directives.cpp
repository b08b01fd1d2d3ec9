// Plain emission plus "#line" directives, so a C++ compiler reports errors at PLIX lines.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "emit/emit.h"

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

// Where the emitter stands. Both line counters are 64-bit so that line + 1 cannot overflow.
// The line feeds of the tokens are counted only when a run of them is written or a line's
// directive is decided, in one sweep over the bytes since: counting them token by token cost
// more than writing the tokens.
struct LineState {
    std::int64_t expected_line = 0;  // PLIX line the next line-starting token carries without a directive
    std::int64_t compiler_line = 1;  // line the compiler gives the output line being written, as of `counted_to`
    PendingRun run;                  // written after everything in `out`
    const char* counted_to = nullptr;  // in `run`: `compiler_line` includes the line feeds before it
    bool ends_line = true;           // the output so far is empty or ends with a line feed
};

// Counts the line feeds of `run` not yet counted.
void count_run_line_feeds(LineState& state) {
    state.compiler_line += std::count(state.counted_to, state.run.end, '\n');
    state.counted_to = state.run.end;
}

// Writes `run` into `out` and starts an empty one.
void write_run(OutputBuffer& out, LineState& state) {
    count_run_line_feeds(state);
    put(out, run_bytes(state.run));
    state.run = {};
    state.counted_to = nullptr;
}

// Appends [begin, end) to what is written, in the pending run when it continues it.
void append_bytes(OutputBuffer& out, LineState& state, const char* begin, const char* end) {
    if (begin == end) return;
    if (begin != state.run.end) {
        write_run(out, state);
        state.run.begin = begin;
        state.counted_to = begin;
    }
    state.run.end = end;
    state.ends_line = end[-1] == '\n';
}

// The compiler's line for the end of the output so far.
std::int64_t compiler_line_now(LineState& state) {
    count_run_line_feeds(state);
    return state.compiler_line;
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

// Writes the pending run, then the directive that puts the compiler on `line`.
void write_directive(OutputBuffer& out, LineState& state, std::int64_t line, const std::string& quoted_name) {
    write_run(out, state);
    // Written piece by piece: a file with many generated lines has a directive on every other
    // line, and building each one as a string of its own showed in the profile.
    char digits[24];
    put(out, "#line ");
    put(out, std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, line).ptr - digits)));
    put(out, " \"");
    put(out, quoted_name);
    put(out, "\"\n");
    state.compiler_line = line;
    state.ends_line = true;
}

const char* end_of(std::string_view bytes) { return bytes.data() + bytes.size(); }

}  // namespace

void emit_with_line_directives_to(const Rewriter& rw, std::string_view path, OutputBuffer& out) {
    const std::string quoted_name = directive_file_name(path);
    LineState state;
    for (std::size_t k = 0; k < rw.tokens.size(); ++k) {
        const Token& t = rw.tokens[k];
        const char* const begin = t.leading().data();
        const char* const end = end_of(t.text());
        if (!state.ends_line && !has_line_feed(t.leading())) {
            // Most tokens continue a line: nothing to decide, and only the text can hold line feeds.
            append_bytes(out, state, begin, end);
            continue;
        }
        const SplitLeading leading = split_after_last_line_feed(t.leading());
        const char* const indent = leading.indent.data();  // where the line feeds end
        const bool starts_line = !leading.lines.empty() || state.ends_line;
        if (starts_line && t.line <= 0 && t.kind != TokenKind::End) {
            // A generated token opens a line that carries source tokens, as the "return" of an
            // expression body does: when the compiler's count is off there, the line gets the
            // directive of its first source token.
            const std::int32_t carried = first_source_line_of_output_line(rw, k);
            append_bytes(out, state, begin, indent);
            if (carried > 0 && carried != compiler_line_now(state)) {
                write_directive(out, state, carried, quoted_name);
                state.expected_line = static_cast<std::int64_t>(carried) + 1;
            }
            append_bytes(out, state, indent, end);
            continue;
        }
        if (!starts_line || t.line <= 0 || t.kind == TokenKind::End) {
            append_bytes(out, state, begin, end);
            continue;
        }
        append_bytes(out, state, begin, indent);
        // A directive is needed when the line jumps in the PLIX file, and also when generated
        // line feeds have moved the compiler's count away from it.
        if (t.line != state.expected_line || t.line != compiler_line_now(state)) {
            write_directive(out, state, t.line, quoted_name);
        }
        state.expected_line = static_cast<std::int64_t>(t.line) + 1;
        append_bytes(out, state, indent, end);
    }
    write_run(out, state);
}

std::string emit_with_line_directives(const Rewriter& rw, std::string_view path) {
    // A guess instead of a sum: summing the sizes would read the whole token vector once more.
    // Ordinary code has about five bytes per token and a directive on every few lines; room
    // that is never written is never faulted in, and generated code with long texts grows
    // the string by doubling.
    OutputBuffer out = output_to_string(rw.tokens.size() * 12 + 64);
    emit_with_line_directives_to(rw, path, out);
    return std::move(out.pending);
}

}  // namespace plix
