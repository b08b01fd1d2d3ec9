// libFuzzer target for the whole pipeline in every mode of the command: the token listing,
// the round trip, rule #1, and the passes with plain and with line-directive emission. Each
// input runs twice; the two runs must agree byte for byte, the round trip must give the input
// back, and the -g output must be the plain output plus whole "#line" lines. Any abort, sanitizer report, leak or timeout is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_checks.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "pipeline_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const plix::fuzz::ModeOutputs first = plix::fuzz::run_every_mode(source);
    if (first.roundtrip != source) fail("--roundtrip does not give the input back");
    if (!plix::fuzz::line_directives_only_add_lines(first)) fail("-g output differs beyond its #line lines");
    const plix::fuzz::ModeOutputs second = plix::fuzz::run_every_mode(source);
    const std::string differs = plix::fuzz::first_difference(first, second);
    if (!differs.empty()) fail(("second run differs in " + differs).c_str());
    return 0;
}
