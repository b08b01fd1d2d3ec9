// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void rewrite_arrow_lambdas(Rewriter& rw) { (void)rw; }

}  // namespace plix
