// SCAFFOLD: this pass is not written yet and leaves the tokens unchanged.
#include "passes/passes.h"

namespace plix {

void insert_required_headers(Rewriter& rw) { (void)rw; }

void ensure_header(Rewriter& rw, const std::string& header) {
    (void)rw;
    (void)header;
}

}  // namespace plix
