#!/bin/sh
# Builds a release core library in the given build folder (default build/elvis-scaling) and
# runs the Elvis scaling benchmark against it. Run from the repository root.
set -e
build=${1:-build/elvis-scaling}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLIX_BUILD_TESTS=OFF -DPLIX_INSTALL=OFF >/dev/null
cmake --build "$build" --target plix_core >/dev/null
g++ -std=c++20 -O2 -Isrc bench/elvis_scaling/elvis_scaling.cpp "$build/libplix_core.a" -o "$build/elvis_scaling"
"$build/elvis_scaling"
# The whole pipeline on 1,000 to 300,000 everyday "??=", guard, multi-line and once-evaluated forms.
g++ -std=c++20 -O2 -Isrc bench/elvis_scaling/everyday_forms.cpp "$build/libplix_core.a" -o "$build/everyday_forms"
"$build/everyday_forms"
