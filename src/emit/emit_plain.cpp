#include "emit/emit.h"

namespace plix {

std::string emit_plain(const Rewriter& rw) {
    std::size_t size = 0;
    for (const Token& t : rw.tokens) size += t.leading.size() + t.text.size();
    std::string out;
    out.reserve(size);
    for (const Token& t : rw.tokens) {
        out += t.leading;
        out += t.text;
    }
    return out;
}

}  // namespace plix
