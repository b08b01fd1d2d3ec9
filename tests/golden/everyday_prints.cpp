#include <iostream>

#include <format>
int main() {
    std::cout << total << std::endl;
    std::cout << (left + right) << std::endl;
    { std::cout << total << std::endl; }
    std::cout << (first, second) << std::endl;
    std::cout << std::format("sum {}", left + right) << std::endl;
    if (ok) std::cout << total << std::endl;
    else std::cout << total << std::endl;
    else std::cout << total << std::endl;
    p;
    p total
    next();
    p items{1, 2};
    std::cout << total << std::endl;
    obj.p total;
    int p;
    std::cout << (((first) ? (first) : (second))) << std::endl;
}
