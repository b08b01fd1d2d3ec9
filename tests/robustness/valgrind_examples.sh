#!/usr/bin/env bash
# Runs a plix built without sanitizers under valgrind memcheck on every example and every
# end-to-end program, in each mode (default, -g, --tokens, --roundtrip). Exits 1 on the first
# memory error or leak valgrind reports, 2 when the build fails, 0 when all runs are clean.
#
#   tests/robustness/valgrind_examples.sh            builds into build/fuzz/valgrind
#   PLIX_VALGRIND_BUILD_DIR=... tests/robustness/valgrind_examples.sh
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PLIX_VALGRIND_BUILD_DIR:-$root/build/fuzz/valgrind}"

command -v valgrind >/dev/null || { echo "valgrind: not installed" >&2; exit 2; }
# Linked dynamically: memcheck replaces malloc through a preloaded library, which a static
# executable never loads, so it would see no heap block at all.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIX_SANITIZE=OFF \
    -DPLIX_STATIC_LINK=OFF -DPLIX_BUILD_TESTS=OFF >/dev/null &&
    cmake --build "$build" --target plix >/dev/null || { echo "valgrind: build failed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

runs=0
failures=0
start=$SECONDS
shopt -s nullglob
for input in "$root"/examples/*.plix "$root"/tests/e2e/programs/*.plix; do
    for mode in "" "-g" "--tokens" "--roundtrip"; do
        log="$work/valgrind.log"
        # Status 1 from rule #1 findings is a normal outcome; only valgrind's own status (99) fails.
        valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
            --errors-for-leak-kinds=definite,indirect,possible --log-file="$log" \
            "$build/plix" "$input" --no-animation -o "$work/out.cpp" $mode >/dev/null 2>"$work/stderr"
        status=$?
        runs=$((runs + 1))
        if ((status == 99)) || [[ -s "$log" ]]; then
            echo "valgrind: ${input#"$root"/} ${mode:-default}: memcheck reported errors" >&2
            cat "$log" >&2
            failures=$((failures + 1))
        elif ((status > 1)); then
            echo "valgrind: ${input#"$root"/} ${mode:-default}: plix ended with status $status" >&2
            cat "$work/stderr" >&2
            failures=$((failures + 1))
        fi
    done
done
echo "valgrind: $runs runs, $failures with findings, $((SECONDS - start)) s"
((runs > 0)) || { echo "valgrind: no inputs found" >&2; exit 1; }
((failures == 0))
