// libFuzzer target for transpiling a file in pieces: for every input, pieces of at least 1, 3,
// 5 and 40 tokens must give the whole file's messages and bytes, plain and with -g, with and
// without rule #1, with the stages run in turn and (for 3 and 40) on threads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/transpile.h"
#include "emit/output_buffer.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "pieces_fuzzer: %s\n", what.c_str());
    std::abort();
}

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// The messages, or the text, of one run.
std::string run(const std::string& source, std::size_t piece_tokens, bool line_directives, bool no_rule1,
                bool threads = false) {
    plix::FileSettings settings;
    settings.piece_tokens = piece_tokens;
    settings.threads = threads;
    // The threaded runs also keep the later text in a temporary file, made beside an output
    // file (which is never written here) with the first piece's text guessed ahead of it.
    settings.spill = threads;
    settings.spill_beside = threads ? temporary_folder() + "/pieces-fuzzer-out.cpp" : "";
    settings.line_directives = line_directives;
    settings.no_rule1 = no_rule1;
    settings.name = "fuzz.plix";
    plix::TranspiledFile file;
    const std::string errors = plix::transpile_file(source, settings, file);
    if (!errors.empty()) return "errors:\n" + errors;
    plix::OutputBuffer out = plix::output_to_string(source.size());
    plix::write_transpiled(file, out);
    return "text:\n" + out.pending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    for (const bool no_rule1 : {true, false}) {
        for (const bool line_directives : {false, true}) {
            const std::string whole = run(source, 0, line_directives, no_rule1);
            for (const std::size_t piece_tokens : {1, 3, 5, 40}) {
                for (const bool threads : {false, true}) {
                    if (threads && piece_tokens != 3 && piece_tokens != 40) continue;
                    if (run(source, piece_tokens, line_directives, no_rule1, threads) != whole) {
                        fail("pieces of " + std::to_string(piece_tokens) + (line_directives ? " with -g" : "") +
                             (no_rule1 ? " without rule #1" : "") + (threads ? " on threads" : "") +
                             " differ from the whole file");
                    }
                }
            }
        }
    }
    return 0;
}
