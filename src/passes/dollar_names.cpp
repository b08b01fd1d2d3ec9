// Dollar names: `$name` stands for `std::name`.
#include "passes/passes.h"

namespace plix {

// Every DollarIdent, wherever it stands, trades its "$" for "std::"; the lexer guarantees a
// name of at least one byte after the dollar sign.
void rewrite_dollar_names(Rewriter& rw) {
    for (Token& t : rw.tokens) {
        if (t.kind == TokenKind::DollarIdent) set_text_joined(rw, t, {"std::", t.text().substr(1)});
    }
}

}  // namespace plix
