// SCAFFOLD: line directives are not written yet; the output is the plain text.
#include "emit/emit.h"

namespace plix {

std::string emit_with_line_directives(const Rewriter& rw, std::string_view path) {
    (void)path;
    return emit_plain(rw);
}

}  // namespace plix
