#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
#   tests/fuzz/build_and_run.sh                  about a minute per target (the test command)
#   PLIX_FUZZ_SECONDS=1800 tests/fuzz/build_and_run.sh     the long run: 30 minutes per target
#   PLIX_FUZZ_JOBS=8 PLIX_FUZZ_SECONDS=1800 ...  the same on 8 worker processes per target
#   tests/fuzz/build_and_run.sh --build-only     compile and link only
#
# Seeds: every folder under tests/fuzz/corpus/ feeds every target; what the fuzzer adds
# goes to <build dir>/corpus/<target>/ and is kept between runs.
# Other settings: PLIX_FUZZ_TARGETS (default "lexer pipeline pieces"), PLIX_FUZZ_BUILD_DIR (default
# build/fuzz/libfuzzer), CLANGXX (default clang++-16).
# Exits 0 when every target ran its time without a finding; 1 on any crash, sanitizer report,
# leak, timeout (10 s per input) or memory blow-up (4 GB), with the input saved under
# <build dir>/artifacts/<target>/; 2 when the build fails.
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PLIX_FUZZ_BUILD_DIR:-$root/build/fuzz/libfuzzer}"
seconds="${PLIX_FUZZ_SECONDS:-60}"
jobs="${PLIX_FUZZ_JOBS:-1}"
targets="${PLIX_FUZZ_TARGETS:-lexer pipeline pieces}"
cxx="${CLANGXX:-clang++-16}"
build_only=0
[[ "${1:-}" == "--build-only" ]] && build_only=1

flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wall -Wextra -Wpedantic"
flags+=" -I $root/src -I $root/tests"

# A small ninja file keeps rebuilds incremental (header dependencies come from depfiles).
# Library objects are every source but main, instrumented for coverage without libFuzzer's main.
mkdir -p "$build"
{
    echo "rule cxx"
    echo "  command = $cxx $flags -fsanitize=fuzzer-no-link,address,undefined -MMD -MF \$out.d -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule fuzzer"
    echo "  command = $cxx $flags -Werror -fsanitize=fuzzer,address,undefined -MMD -MF \$out.d \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    objects=""
    while IFS= read -r src; do
        rel="${src#"$root"/src/}"
        obj="obj/${rel//\//__}.o"
        echo "build $obj: cxx $src"
        objects+=" $obj"
    done < <(find "$root/src" -name '*.cpp' ! -path "$root/src/driver/main.cpp" | sort)
    for target in $targets; do
        echo "build ${target}_fuzzer: fuzzer $root/tests/fuzz/${target}_fuzzer.cpp$objects"
    done
} >"$build/build.ninja"
if ! ninja -C "$build" --quiet >"$build/ninja.log" 2>&1; then
    cat "$build/ninja.log" >&2
    echo "fuzz: build failed" >&2
    exit 2
fi
grep -v '^ninja: no work to do\.$' "$build/ninja.log" >&2  # compiler warnings, if any
echo "fuzz: built $(for t in $targets; do printf '%s ' "$build/${t}_fuzzer"; done)"
((build_only)) && exit 0

status=0
for target in $targets; do
    binary="$build/${target}_fuzzer"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    log="$build/${target}.log"
    mkdir -p "$corpus" "$artifacts"
    : >"$log"

    # First the saved findings, each run once: a fixed crash must stay fixed.
    mapfile -t regressions < <(find "$root/tests/fuzz/regressions" -type f ! -name '*.md' 2>/dev/null | sort)
    if ((${#regressions[@]} > 0)) &&
       ! "$binary" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$artifacts" "${regressions[@]}" >>"$log" 2>&1; then
        echo "fuzz: $target FAILED on a saved regression input; see $log" >&2
        tail -n 30 "$log" >&2
        status=1
        continue
    fi

    fork_flag=()
    ((jobs > 1)) && fork_flag=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 \
        -dict="$root/tests/fuzz/plix.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
        "${fork_flag[@]}" "$corpus" "$root"/tests/fuzz/corpus/*/ >>"$log" 2>&1
    rc=$?
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)"
    [[ -z "$execs" ]] && execs="$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')"
    if ((rc != 0)); then
        echo "fuzz: $target FAILED (status $rc) after ${execs:-?} executions; input saved in $artifacts; log $log" >&2
        grep -E 'ERROR|SUMMARY|_fuzzer:|Test unit written' "$log" | head -n 20 >&2
        status=1
    else
        echo "fuzz: $target ok: ${execs:-?} executions in ${seconds} s, corpus $(find "$corpus" -type f | wc -l) inputs"
    fi
done
exit "$status"
