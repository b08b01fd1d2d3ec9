// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void rewrite_interpolated_strings(Rewriter& rw) { (void)rw; }

std::string transpile_fragment(const std::string& text) { return text; }

}  // namespace plix
