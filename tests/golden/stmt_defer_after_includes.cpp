/*
 * Guards hold lambdas that run when copy_all exits, last declared first: file.defer(fd) is called,
 * then "copied" is printed, then fd is closed.
 */
#include <cstdio>
#include "files.h"
#include <iostream>
#ifndef PLIX_RUNTIME_SCOPE_GUARD
#define PLIX_RUNTIME_SCOPE_GUARD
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
    // A copied guard would run func a second time, so copying is deleted.
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
};
template<class F>
ScopeGuard(F) -> ScopeGuard<F>;
}
#endif

int copy_all(int fd) {
    plix_runtime::ScopeGuard _plix_defer_0
    {
        [&]()
        {
            close(fd);
        }
    };
    plix_runtime::ScopeGuard _plix_defer_1
    {
        [&]()
        {
            std::cout << "copied" << std::endl;
        }
    };
    file.defer(fd);
    return 0;
}
