// Rule #1: user names have at least two characters, apart from the exempt letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lexer/token.h"

namespace plix {

struct Diagnostic {
    std::int32_t line;    // line of the offending token, from 1
    std::int32_t col;     // column of the offending token, in bytes, from 1
    std::string message;  // what is wrong, without position
};

// One diagnostic per reported single-letter name, in token order.
std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens);

}  // namespace plix
