#include "emit/emit.h"

#include "lexer/token_memory.h"

namespace plix {

std::string emit_plain(const Rewriter& rw) {
    std::string out;
    // One pass: summing the sizes first would read the whole token vector twice, which
    // costs more than the string's own doubling. Ordinary code has about five bytes per
    // token, so this first guess is mostly enough; room never written is never faulted in.
    reserve_text(out, rw.tokens.size() * 8);
    for (const Token& t : rw.tokens) {
        out.append(t.leading);
        out.append(t.text);
    }
    return out;
}

}  // namespace plix
