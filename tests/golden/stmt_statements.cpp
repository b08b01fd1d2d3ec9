/*
 * Control flow and lambdas with different captures, in functions that share no state.
 */
#include <iostream>
int classify(Color color, int count) {
    switch (color) {
        // No break here, so Red prints and then goes on into the Blue checks: count 3 returns 1,
        // -7 returns -1, and 0 reaches the break.
        case Red: std::cout << "red" << std::endl;
        case Color::Blue:
            if (count > 0) // positive
            {
                return 1;
            } else if (count < -5) {
                return -1;
            }
            break;
        case -1:
        case 'x': break;
        default: break;
    }
    while (count > 0) { --count; }
    if constexpr (sizeof(T) > 4) { return 2; }
    if constexpr (Limit > 4) { return 3; }
    return 0;
}

class Box {
public:
    int size() const
    {
        return count_;
    }
    int& operator[](int idx)
    {
        return items_[idx];
    }
};

void lambdas(std::vector<int>& vals) {
    // Sorts in descending order; the comparison must stay strict, as std::sort requires.
    std::sort(vals.begin(), vals.end(), [](int lhs, int rhs)
    {
        return lhs > rhs;
    });
    auto inc = [](int num)
    {
        return num + 1;
    };
    button.on_click([&]()
    {
        std::cout << status << std::endl;
    });
    auto answer = [&]()
    {
        return 42;
    };
    // Captures count by value, so the lambda does not depend on the local variable's lifetime.
    schedule([count]()
    {
        return count + 1;
    }, 5);
    auto job = [&]()
    { work(); };
    run([&]()
    {
        std::cout << (((first) ? (first) : (second))) << std::endl;
    });
}
