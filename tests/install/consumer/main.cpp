/*
 * Uses three headers; their directories tell the two util.h files apart.
 */
#include <iostream>

#include "greet.h"
#include "other/util.h"
#include "tools/util.h"

int main() {
    std::cout << greeting("plix") << '\n';
    tools::report(14);
    std::cout << other::shout("done") << '\n';
}
