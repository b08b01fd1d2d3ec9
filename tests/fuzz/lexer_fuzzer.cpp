// libFuzzer target for the lexer: every byte string must lex losslessly, with positions that
// agree with the bytes before each token. Any abort or sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "lexer/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    plix::TextArena texts;
    const std::vector<plix::Token> tokens = plix::tokenize_text(texts, source);
    const std::string problem = plix::fuzz::lexing_problem(tokens, source);
    if (!problem.empty()) {
        std::fprintf(stderr, "lexer_fuzzer: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
