// Emission in runs of contiguous bytes, streamed through a bounded buffer: the same text as
// writing every token's leading and text one by one, whatever the passes did to the tokens
// and however small the buffer is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "emit/emit.h"
#include "lexer/lexer.h"
#include "support/test_support.h"

namespace {

using plix::Rewriter;
using plix::Token;
using plix::TokenKind;
using plix::TokenText;

// Lexed source after edits of the kinds passes make: tokens dropped, repeated, moved from
// earlier lines, given a new text or leading, and created tokens (line 0) put in between,
// some of them with line feeds and some opening lines of their own. Dropped and moved tokens
// break the runs; created texts that the arena keeps one after the other make runs of their
// own. Some sources are long enough that one run holds hundreds of tokens.
void fill_with_edited_tokens(Rewriter& rw, std::mt19937& rng) {
    static const std::string alphabet = "ab xy\n\n\n  \t/*\"R()';{}=?.$\\";
    static const TokenText leadings[] = {"", " ", "\n", "\n    ", "\n\n  ", "\t"};
    static const TokenText texts[] = {"", "made", "\n", "{\n    return 1;\n}", "a\n\nb", ";"};
    auto pick_leading = [&] { return leadings[rng() % std::size(leadings)]; };
    auto pick_text = [&] { return texts[rng() % std::size(texts)]; };
    auto created = [&](TokenText leading) {
        return plix::joined_token(rw.texts, TokenKind::Identifier, leading, pick_text(), 0);
    };

    std::string source;
    const int length = static_cast<int>(rng() % (rng() % 8 == 0 ? 2000 : 160));
    for (int k = 0; k < length; ++k) source += alphabet[rng() % alphabet.size()];
    const std::vector<Token> lexed = plix::tokenize_text(rw.texts, source);

    for (std::size_t k = 0; k + 1 < lexed.size(); ++k) {
        Token t = lexed[k];
        switch (rng() % 12) {
            case 0: continue;  // dropped
            case 1: rw.tokens.push_back(t); break;  // repeated
            case 2: plix::set_token_text(rw.texts, t, pick_text()); break;
            case 3: plix::set_token_leading(rw.texts, t, pick_leading()); break;
            case 4: rw.tokens.push_back(created(pick_leading())); break;
            case 5: t.drop_leading(); break;
            case 6: rw.tokens.push_back(lexed[rng() % (k + 1)]); break;  // moved from an earlier line
            case 7:  // a line of created tokens only
                rw.tokens.push_back(created("\n"));
                rw.tokens.push_back(created(" "));
                break;
            default: break;
        }
        rw.tokens.push_back(t);
    }
    Token end = lexed.back();
    if (rng() % 4 == 0) plix::set_token_leading(rw.texts, end, pick_leading());
    rw.tokens.push_back(end);
}

// The directive emitter as it was before it wrote runs: token by token into one string,
// counting the line feeds of the output itself. For paths that need no quoting.
std::string emit_token_by_token_with_directives(const Rewriter& rw, const std::string& path) {
    std::string out;
    std::int64_t expected_line = 0;
    std::int64_t compiler_line = 1;
    std::size_t counted_to = 0;
    auto compiler_line_now = [&] {
        compiler_line += std::count(out.begin() + static_cast<std::ptrdiff_t>(counted_to), out.end(), '\n');
        counted_to = out.size();
        return compiler_line;
    };
    auto ends_line = [&] { return out.empty() || out.back() == '\n'; };
    auto directive = [&](std::int64_t line) {
        out += "#line " + std::to_string(line) + " \"" + path + "\"\n";
        compiler_line = line;
        counted_to = out.size();
    };
    auto first_source_line = [&](std::size_t first) -> std::int32_t {
        if (rw.tokens[first].text().find('\n') != std::string::npos) return 0;
        for (std::size_t k = first + 1; k < rw.tokens.size(); ++k) {
            const Token& t = rw.tokens[k];
            if (t.leading().find('\n') != std::string::npos || t.kind == TokenKind::End) return 0;
            if (t.line > 0) return t.line;
            if (t.text().find('\n') != std::string::npos) return 0;
        }
        return 0;
    };
    for (std::size_t k = 0; k < rw.tokens.size(); ++k) {
        const Token& t = rw.tokens[k];
        const std::string_view leading = t.leading();
        const std::size_t last = leading.rfind('\n');
        const std::string_view lines = last == std::string_view::npos ? std::string_view() : leading.substr(0, last + 1);
        const std::string_view indent = leading.substr(lines.size());
        const bool starts_line = !lines.empty() || ends_line();
        if (starts_line && t.line <= 0 && t.kind != TokenKind::End) {
            const std::int32_t carried = first_source_line(k);
            out += lines;
            if (carried > 0 && carried != compiler_line_now()) {
                directive(carried);
                expected_line = carried + 1;
            }
            out += indent;
            out += t.text();
        } else if (!starts_line || t.line <= 0 || t.kind == TokenKind::End) {
            out += leading;
            out += t.text();
        } else {
            out += lines;
            if (t.line != expected_line || t.line != compiler_line_now()) directive(t.line);
            expected_line = t.line + 1;
            out += indent;
            out += t.text();
        }
    }
    return out;
}

// What the emitter streams to a file through a buffer of `limit` bytes.
std::string streamed_through_file(const Rewriter& rw, bool line_directives, std::size_t limit) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return "no temporary file";
    plix::OutputBuffer out = plix::output_to_fd(fileno(file), limit);
    if (line_directives) {
        plix::emit_with_line_directives_to(rw, "dir/x.plix", out);
    } else {
        plix::emit_plain_to(rw, out);
    }
    const bool written = plix::finish_output(out);
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    return written ? text : "write failed";
}

TEST(Emit, WritesEveryTokenInOrderWhateverItsMemory) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 2000; ++run) {
        Rewriter rw;
        fill_with_edited_tokens(rw, rng);
        SCOPED_TRACE(plix::test::describe_tokens(rw.tokens));
        ASSERT_EQ(plix::emit_plain(rw), plix::test::concat_leading_and_text(rw.tokens));
    }
}

TEST(Emit, DecidesEveryDirectiveAsTheTokenByTokenEmitter) {
    std::mt19937 rng(20261221);
    for (int run = 0; run < 2000; ++run) {
        Rewriter rw;
        fill_with_edited_tokens(rw, rng);
        SCOPED_TRACE(plix::test::describe_tokens(rw.tokens));
        ASSERT_EQ(plix::emit_with_line_directives(rw, "dir/x.plix"), emit_token_by_token_with_directives(rw, "dir/x.plix"));
    }
}

TEST(Emit, StreamsTheStringsBytesThroughAnyBufferSize) {
    std::mt19937 rng(20261222);
    for (int run = 0; run < 300; ++run) {
        Rewriter rw;
        fill_with_edited_tokens(rw, rng);
        SCOPED_TRACE(plix::test::describe_tokens(rw.tokens));
        const std::string plain = plix::emit_plain(rw);
        const std::string with_directives = plix::emit_with_line_directives(rw, "dir/x.plix");
        for (const std::size_t limit : {1, 2, 7, 64, 100000}) {
            SCOPED_TRACE(limit);
            ASSERT_EQ(streamed_through_file(rw, false, limit), plain);
            ASSERT_EQ(streamed_through_file(rw, true, limit), with_directives);
        }
    }
}

TEST(Emit, ReportsAWriteThatFails) {
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "int main() {\n    return 0;\n}\n");
    for (const std::size_t limit : {std::size_t{4}, plix::output_buffer_bytes}) {  // mid-way, and only at the end
        SCOPED_TRACE(limit);
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        plix::OutputBuffer out = plix::output_to_fd(fileno(full), limit);
        plix::emit_plain_to(rw, out);
        EXPECT_FALSE(plix::finish_output(out));
        std::fclose(full);
    }
}

}  // namespace
