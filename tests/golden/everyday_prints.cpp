/*
 * Fragments in which a print is a std::cout chain ending in std::endl, while p as a member or
 * variable stays a name.
 */
#include <iostream>

#include <format>
int main() {
    std::cout << total << std::endl;
    std::cout << (left + right) << std::endl;
    { std::cout << total << std::endl; }
    // Without the parentheses, the comma would split the statement and second would not be
    // printed.
    std::cout << (first, second) << std::endl;
    std::cout << std::format("sum {}", left + right) << std::endl;
    if (ok) std::cout << total << std::endl;
    else std::cout << total << std::endl;
    else std::cout << total << std::endl;
    p;
    std::cout << total << std::endl;
    next();
    std::cout << (items{1, 2}) << std::endl;
    std::cout << total << std::endl;
    obj.p total;
    int p;
    std::cout << (((first) ? (first) : (second))) << std::endl;
}
