#include <iostream>

#include <format>
// no include lines
int main() {
    std::cout << std::format("value {}", count) << std::endl;
}
