// SCAFFOLD: rule #1 is not written yet and reports nothing.
#include "rules/rule1.h"

namespace plix {

std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens) {
    (void)tokens;
    return {};
}

}  // namespace plix
