#include "emit/emit.h"

#include "lexer/token_memory.h"

namespace plix {

std::size_t text_size_from(const Rewriter& rw, std::size_t first) {
    std::size_t size = 0;
    for (std::size_t k = first; k < rw.tokens.size(); ++k) size += rw.tokens[k].leading().size() + rw.tokens[k].text().size();
    return size;
}

std::string emit_plain(const Rewriter& rw) {
    std::string out;
    // Summing the sizes first would read the whole token vector twice, so the room starts as
    // a guess: ordinary code has about five bytes per token, and room never written is never
    // faulted in. Generated code with long texts outgrows it; the rest is then measured once
    // and reserved exactly, instead of doubling the string and holding it twice.
    reserve_text(out, rw.tokens.size() * 8);
    for (std::size_t k = 0; k < rw.tokens.size(); ++k) {
        const Token& t = rw.tokens[k];
        if (out.size() + t.leading().size() + t.text().size() > out.capacity()) {
            reserve_text(out, out.size() + text_size_from(rw, k));
        }
        out.append(t.leading());
        out.append(t.text());
    }
    return out;
}

}  // namespace plix
