// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void expand_keyword_abbreviations(Rewriter& rw) { (void)rw; }

}  // namespace plix
