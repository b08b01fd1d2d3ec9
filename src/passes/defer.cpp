// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void rewrite_defer(Rewriter& rw) { (void)rw; }

void insert_runtime_prelude(Rewriter& rw) { (void)rw; }

}  // namespace plix
