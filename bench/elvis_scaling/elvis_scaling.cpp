// Times the Elvis pass alone on files of 1,000 to 100,000 lines with one "??" each, and the
// splice loop that searches from the end again after every rewrite, for comparison (up to
// 10,000 lines). The per-line cost of the pass must stay flat as the file grows.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"

namespace {

std::string elvis_lines(int lines) {
    std::string text;
    for (int n = 0; n < lines; ++n) {
        text += "    int value_" + std::to_string(n) + " = input_" + std::to_string(n) + " ?? " + std::to_string(n) + ";\n";
    }
    return text;
}

// The splice loop: find the last "??", rewrite it with one erase and one insert, search again.
void splice_loop(plix::Rewriter& rw) {
    using namespace plix;
    for (;;) {
        int n = token_count(rw) - 1;
        while (n >= 0 && rw.tokens[n].kind != TokenKind::Elvis) --n;
        if (n < 0) return;
        int start = 0;
        int last = 0;
        if (!operand_start(rw, n, start, last)) {
            rw.tokens[n].kind = TokenKind::Punct;
            continue;
        }
        const std::string left = join_tokens(rw, start, last + 1);
        const int end = expression_end(rw, n + 1, true, true);
        Token made = make_created_from_string(rw, TokenKind::Identifier,
                                              "((" + left + ") ? (" + left + ") : (" + join_tokens(rw, n + 1, end) + "))",
                                              rw.tokens[start].leading());
        rw.tokens.erase(rw.tokens.begin() + start, rw.tokens.begin() + end);
        rw.tokens.insert(rw.tokens.begin() + start, std::move(made));
    }
}

template <typename Pass>
double seconds_for(const std::vector<plix::Token>& tokens, Pass pass, std::size_t& out_count) {
    plix::Rewriter rw;
    rw.tokens = tokens;
    const auto begin = std::chrono::steady_clock::now();
    pass(rw);
    const auto end = std::chrono::steady_clock::now();
    out_count = rw.tokens.size();
    return std::chrono::duration<double>(end - begin).count();
}

}  // namespace

int main() {
    std::printf("%9s %12s %14s %14s %14s\n", "lines", "pass ms", "pass ns/line", "splice ms", "splice ns/line");
    for (int lines : {1000, 3000, 10000, 30000, 100000}) {
        plix::TextArena texts;
        const std::vector<plix::Token> tokens = plix::tokenize_text(texts, elvis_lines(lines));
        double best_pass = 1e9;
        std::size_t count = 0;
        for (int run = 0; run < 15; ++run) {
            const double s = seconds_for(tokens, plix::rewrite_elvis, count);
            if (s < best_pass) best_pass = s;
        }
        // Each line "int value_n = input_n ?? n;" keeps int, value_n, =, the created token and ";".
        if (count != static_cast<std::size_t>(lines) * 5 + 1) {
            std::fprintf(stderr, "unexpected token count %zu after the pass\n", count);
            return 1;
        }
        // The splice loop needs minutes at 100,000 lines, so it stops at 10,000.
        std::size_t splice_count = count;
        const double splice = lines <= 10000 ? seconds_for(tokens, splice_loop, splice_count) : 0;
        if (splice_count != count) {
            std::fprintf(stderr, "splice loop gave %zu tokens, the pass %zu\n", splice_count, count);
            return 1;
        }
        std::printf("%9d %12.2f %14.1f %14.2f %14.1f\n", lines, best_pass * 1e3, best_pass * 1e9 / lines, splice * 1e3,
                    splice * 1e9 / lines);
    }
    return 0;
}
