/*
 * Prints one line, with <iostream> placed ahead of everything else.
 */
#include <iostream>


int main() {
    std::cout << "hi" << std::endl;
}
