#include "emit/emit.h"

namespace plix {

void emit_plain_to(const Rewriter& rw, OutputBuffer& out) {
    PendingRun run;
    for (const Token& t : rw.tokens) {
        const std::string_view bytes = token_bytes(t);
        if (bytes.empty()) continue;  // an empty token may point anywhere
        if (bytes.data() != run.end) {
            put(out, run_bytes(run));
            run.begin = bytes.data();
        }
        run.end = bytes.data() + bytes.size();
    }
    put(out, run_bytes(run));
}

std::string emit_plain(const Rewriter& rw) {
    // Summing the sizes first would read the whole token vector twice, so the room is a
    // guess: ordinary code has about five bytes per token. Generated code with long texts
    // outgrows it, and the string then grows by doubling.
    OutputBuffer out = output_to_string(rw.tokens.size() * 8);
    emit_plain_to(rw, out);
    return std::move(out.pending);
}

}  // namespace plix
