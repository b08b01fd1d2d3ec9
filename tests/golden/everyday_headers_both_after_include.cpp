/*
 * Prints a formatted value, with both library headers following util.h.
 */
#include "util.h"
#include <iostream>
#include <format>
int main() {
    std::cout << std::format("value {}", count) << std::endl;
}
