// Plain emission plus "#line" directives, so a C++ compiler reports errors at PLIX lines.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The line feeds of a stretch of bytes, found sixteen bytes at a time and handed out in
// order. The stretch is one that the tokens show, so no byte outside it is read.
struct LineFeedScanner {
    const char* begin = nullptr;  // the stretch
    const char* end = nullptr;
    const char* block = nullptr;  // first byte that `bits` describes
    std::uint32_t bits = 0;       // bit k: block[k] is a line feed not yet handed out
};

// Bit k set where byte k of the little-endian `word` is a line feed.
std::uint32_t line_feed_bits_of_word(std::uint64_t word) {
    const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t other = word ^ 0x0A0A0A0A0A0A0A0Aull;
    // 1 in the lowest bit of each byte that was a line feed, 0 elsewhere; the product then
    // gathers those bits, byte k's as bit 56 + k, without any carry between them.
    const std::uint64_t flags = ~(((other & low7) + low7) | other | low7) >> 7;
    return static_cast<std::uint32_t>((flags * 0x0102040810204080ull) >> 56);
}

template <std::size_t N>
std::uint64_t load_word(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, N);
    return word;
}

// Bits of the line feeds in [block, block + size), size < 16: the first and the last
// eight (or four) bytes, which may overlap, so that short stretches need no loop.
std::uint32_t short_line_feed_bits(const char* block, std::ptrdiff_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        if (size >= 8) {
            return line_feed_bits_of_word(load_word<8>(block)) |
                   line_feed_bits_of_word(load_word<8>(block + size - 8)) << (size - 8);
        }
        if (size >= 4) {
            return line_feed_bits_of_word(load_word<4>(block)) |
                   line_feed_bits_of_word(load_word<4>(block + size - 4)) << (size - 4);
        }
    }
    std::uint32_t bits = 0;
    for (std::ptrdiff_t k = 0; k < size; ++k) {
        if (block[k] == '\n') bits |= std::uint32_t{1} << k;
    }
    return bits;
}

// Bits of the line feeds in [block, min(block + 16, end)), where `begin` <= `block` < `end`.
std::uint32_t line_feed_bits(const char* begin, const char* block, const char* end) {
#if defined(__SSE2__)
    const __m128i line_feeds = _mm_set1_epi8('\n');
    if (end - block >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
    }
    if (end - begin >= 16) {
        // The last sixteen bytes of the stretch, without those before `block`.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
        return bits >> (16 - (end - block));
    }
#else
    (void)begin;
    if (end - block >= 16) return short_line_feed_bits(block, 8) | short_line_feed_bits(block + 8, 8) << 8;
#endif
    return short_line_feed_bits(block, end - block);
}

LineFeedScanner scan_line_feeds(const char* begin, const char* end) {
    LineFeedScanner scanner{begin, end, begin, 0};
    if (begin != end) scanner.bits = line_feed_bits(begin, begin, end);
    return scanner;
}

// Moves the scanner to the next block that holds a line feed; false when none is left.
bool load_next_line_feeds(LineFeedScanner& scanner) {
    do {
        if (scanner.end - scanner.block <= 16) return false;
        scanner.block += 16;
        scanner.bits = line_feed_bits(scanner.begin, scanner.block, scanner.end);
    } while (scanner.bits == 0);
    return true;
}

// The next line feed of the stretch, or its end when none is left.
inline const char* next_line_feed(LineFeedScanner& scanner) {
    if (scanner.bits == 0 && !load_next_line_feeds(scanner)) return scanner.end;
    const char* const at = scanner.block + std::countr_zero(scanner.bits);
    scanner.bits &= scanner.bits - 1;
    return at;
}

const char* end_of(std::string_view bytes) { return bytes.data() + bytes.size(); }

// Tokens that the emitter handles together: their bytes follow each other in memory from
// `begin` to `end`, so they are written in one copy and their line feeds found in one sweep.
// Tokens without bytes may point anywhere and belong to any stretch. A stretch holds a
// bounded number of tokens, so that they are still in the cache when they are read again.
struct TokenStretch {
    const Token* last = nullptr;   // one past its last token
    const char* begin = nullptr;   // its bytes; both null when no token has any
    const char* end = nullptr;
};

constexpr std::ptrdiff_t stretch_tokens = 512;

TokenStretch stretch_from(const Token* first, const Token* last) {
    TokenStretch stretch;
    const Token* const bound = last - first > stretch_tokens ? first + stretch_tokens : last;
    const Token* t = first;
    for (; t != bound; ++t) {
        const std::string_view bytes = token_bytes(*t);
        if (bytes.empty()) continue;
        if (stretch.begin == nullptr) {
            stretch.begin = bytes.data();
        } else if (bytes.data() != stretch.end) {
            break;
        }
        stretch.end = end_of(bytes);
    }
    stretch.last = t;
    return stretch;
}

using LineState = LineDirectiveState;

// The PLIX line of the first token with a source position on the output line that token
// `first` starts, or 0 when that line holds none: the scan stops at the next line-starting
// token or at a line feed inside a token's text.
std::int32_t first_source_line_of_output_line(const Token* first, const Token* last) {
    if (first->text().find('\n') != std::string::npos) return 0;
    for (const Token* t = first + 1; t != last; ++t) {
        if (t->leading().find('\n') != std::string::npos || t->kind == TokenKind::End) return 0;
        if (t->line > 0) return t->line;
        if (t->text().find('\n') != std::string::npos) return 0;
    }
    return 0;
}

// The directive that puts the compiler on `line`; `name_and_end` is the quoted path with
// the line feed that ends the directive.
void write_directive(OutputBuffer& out, LineState& state, std::int64_t line, const std::string& name_and_end) {
    // Written in two pieces: a file with many generated lines has a directive on every other
    // line, and building each one as a string of its own showed in the profile.
    char start[32] = "#line ";
    const char* const digits_end = std::to_chars(start + 6, start + sizeof start - 2, line).ptr;
    put(out, std::string_view(start, static_cast<std::size_t>(digits_end - start)));
    put(out, name_and_end);
    state.compiler_line = line;
}

// The line that token `t`, which starts an output line at a compiler line of
// `state.compiler_line`, needs a directive for; 0 when it needs none.
std::int64_t directive_line_for(const Token* t, const Token* last, const LineState& state) {
    if (t->kind == TokenKind::End) return 0;
    if (t->line < 0) {
        // Generated text that stands for the source line -line.
        const std::int64_t own = -static_cast<std::int64_t>(t->line);
        return own != state.compiler_line ? own : 0;
    }
    if (t->line == 0) {
        // A generated token opens a line that carries source tokens, as the "return" of an
        // expression body does: when the compiler's count is off there, the line gets the
        // directive of its first source token.
        const std::int32_t carried = first_source_line_of_output_line(t, last);
        return carried > 0 && carried != state.compiler_line ? carried : 0;
    }
    // A directive is needed when the line jumps in the PLIX file, and also when generated
    // line feeds have moved the compiler's count away from it.
    return t->line != state.expected_line || t->line != state.compiler_line ? t->line : 0;
}

// Token `t` starts an output line, whose line feeds end at `split`: when the line needs a
// directive, writes the bytes from `written` to `split` and then the directive.
void open_line(const Token* t, const Token* last, const char* split, const char*& written, OutputBuffer& out,
               LineState& state, const std::string& name_and_end) {
    if (const std::int64_t line = directive_line_for(t, last, state); line != 0) {
        put(out, std::string_view(written, static_cast<std::size_t>(split - written)));
        written = split;
        write_directive(out, state, line, name_and_end);
        state.expected_line = line + 1;
    }
    if (t->line > 0 && t->kind != TokenKind::End) state.expected_line = static_cast<std::int64_t>(t->line) + 1;
    if (t->line < 0) state.expected_line = -static_cast<std::int64_t>(t->line) + 1;
}

// Writes the tokens of one stretch, from `first` to `stretch.last`.
void emit_stretch(const Token* first, const Token* last, const TokenStretch& stretch, OutputBuffer& out,
                  LineState& state, const std::string& name_and_end) {
    LineFeedScanner scanner = scan_line_feeds(stretch.begin, stretch.end);
    const char* line_feed = next_line_feed(scanner);  // the first one not yet counted
    const char* at = stretch.begin;                   // end of the bytes of the tokens handled
    const char* written = stretch.begin;              // bytes before it are in `out`
    for (const Token* t = first; t != stretch.last; ++t) {
        if (!state.ends_line) {
            // Nearly every token continues a line and holds no line feed: nothing to decide.
            // (A token without bytes may point anywhere, but it holds no line feed either.)
            while (t != stretch.last && end_of(t->text()) <= line_feed) ++t;
            if (t == stretch.last) break;
        }
        const std::size_t leading_size = t->leading().size();
        if (leading_size + t->text().size() == 0) {
            // No bytes, so no line feed; it still opens a line that the output has ended.
            if (state.ends_line) open_line(t, last, at, written, out, state, name_and_end);
            continue;
        }
        at = t->leading().data();
        const char* const text = at + leading_size;
        const char* const end = end_of(t->text());
        const char* indent = at;  // just past the last line feed of the leading
        while (line_feed < text) {
            ++state.compiler_line;
            indent = line_feed + 1;
            line_feed = next_line_feed(scanner);
        }
        if (indent != at || state.ends_line) open_line(t, last, indent, written, out, state, name_and_end);
        // A generated text that stands for one source line (a null-safe chain, whose line is
        // that line negated) puts every line it writes at that line.
        const bool stands_for_a_line = t->line < 0;
        while (line_feed < end) {
            ++state.compiler_line;
            if (stands_for_a_line) {
                put(out, std::string_view(written, static_cast<std::size_t>(line_feed + 1 - written)));
                written = line_feed + 1;
                write_directive(out, state, -static_cast<std::int64_t>(t->line), name_and_end);
            }
            line_feed = next_line_feed(scanner);
        }
        state.ends_line = end[-1] == '\n';
        at = end;
    }
    put(out, std::string_view(written, static_cast<std::size_t>(stretch.end - written)));
}

}  // namespace

void emit_with_line_directives_to(const Rewriter& rw, std::string_view path, OutputBuffer& out) {
    LineDirectiveState state;
    emit_with_line_directives_to(rw, path, out, state);
}

void emit_with_line_directives_to(const Rewriter& rw, std::string_view path, OutputBuffer& out,
                                  LineDirectiveState& state) {
    const std::string name_and_end = " \"" + directive_file_name(path) + "\"\n";
    const Token* first = rw.tokens.data();
    const Token* const last = first + rw.tokens.size();
    while (first != last) {
        const TokenStretch stretch = stretch_from(first, last);
        emit_stretch(first, last, stretch, out, state, name_and_end);
        first = stretch.last;
    }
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
