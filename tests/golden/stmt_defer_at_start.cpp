/*
 * Lambdas held by guards at the top of work() run when it exits, last declared first, so tidy() is
 * called before "done" is printed.
 */
#include <iostream>
namespace plix_runtime
{
template<class F>
struct ScopeGuard
{
    F func;
    ScopeGuard(F fn)
        : func(static_cast<F&&>(fn))
    {
    }
    ~ScopeGuard()
    {
        func();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
};
// Lets a guard be declared without naming the lambda's type.
template<class F>
ScopeGuard(F) -> ScopeGuard<F>;
}
void work() {
    plix_runtime::ScopeGuard _plix_defer_0
    {
        [&]()
        {
            std::cout << "done" << std::endl;
        }
    };
        plix_runtime::ScopeGuard _plix_defer_1
        {
            [&]()
            {
        tidy();
            }
        };;
    defer;
}
