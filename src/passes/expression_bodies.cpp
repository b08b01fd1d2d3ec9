// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void rewrite_expression_bodies(Rewriter& rw) { (void)rw; }

}  // namespace plix
