/*
 * Prints one line, with <iostream> placed after the existing includes.
 */
#include "util.h"
#include "other.h"
#include <iostream>
int main() {
    std::cout << "hi" << std::endl;
}
