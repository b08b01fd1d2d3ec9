#include <iostream>

#include "greet.h"
#include "other/util.h"
#include "tools/util.h"

int main() {
    std::cout << greeting("plix") << '\n';
    std::cout << tools::triple(14) << '\n';
    std::cout << other::shout("done") << '\n';
}
