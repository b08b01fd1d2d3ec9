// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void rewrite_which_blocks(Rewriter& rw) { (void)rw; }

}  // namespace plix
