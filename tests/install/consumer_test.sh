#!/usr/bin/env bash
# Does what a user does: installs the built plix into a temporary prefix, builds the consumer
# project against it with Ninja, runs it, checks incremental rebuilds, moves the prefix, breaks
# .plix files; then builds the same consumer with plix added as a subdirectory.
# Usage: consumer_test.sh <plix build dir> <plix source dir> <project version>
set -euo pipefail

build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
version=$3
IFS=. read -r major minor patch <<<"$version"
work=$(mktemp -d "${TMPDIR:-/tmp}/plix-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

export NINJA_STATUS='[%f/%t] '
unset CMAKE_GENERATOR CMAKE_PREFIX_PATH

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

# expect_in <file> <fixed text>...: every text occurs in the file.
expect_in() {
    local file=$1
    shift
    local text
    for text in "$@"; do
        grep -qF -- "$text" "$file" || { cat "$file" >&2; fail "'$text' missing from $file"; }
    done
}

# expect_not_in <file> <fixed text>...: no text occurs in the file.
expect_not_in() {
    local file=$1
    shift
    local text
    for text in "$@"; do
        if grep -qF -- "$text" "$file"; then cat "$file" >&2; fail "'$text' unexpected in $file"; fi
    done
}

# Ninja's dry run lists one "[k/n] description" line per edge it would run.
count_edges() { grep -c '^\[[0-9]*/[0-9]*\] ' "$1" || true; }

expected_output=$'hello, plix\n42\nDONE!'

run_app_and_compare() {
    local actual
    actual=$("$1") || fail "$1 exited with status $?"
    [[ $actual == "$expected_output" ]] || fail "$1 printed '$actual', expected '$expected_output'"
}

configure_consumer() {  # <source> <build dir> [cmake args...]
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure of $source failed"; }
}

build_ok() {  # <build dir> [ninja args]
    local build=$1
    shift
    ninja -C "$build" "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build in $build failed"; }
}

# build_fails_naming <build dir> <text>...: the build fails and its log holds every text.
build_fails_naming() {
    local build=$1
    shift
    if ninja -C "$build" >"$work/broken.log" 2>&1; then
        cat "$work/broken.log" >&2
        fail "build in $build succeeded with a broken .plix file"
    fi
    expect_in "$work/broken.log" "$@"
}

mkdir -p "$work/src"
cp -R "$source_dir/tests/install/consumer" "$source_dir/tests/install/superbuild" "$work/src/"
consumer="$work/src/consumer"
cp -R "$consumer" "$work/pristine"

step "install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" | sort >"$work/installed.txt"
[[ -s $work/installed.txt ]] || fail "cmake --install reported no files"
if grep -v "^$prefix/" "$work/installed.txt"; then fail "files installed outside $prefix"; fi
(cd "$prefix" && find . \( -type f -o -type l \) | sed "s|^\.|$prefix|" | sort) >"$work/present.txt"
diff "$work/installed.txt" "$work/present.txt" || fail "the prefix holds files cmake --install did not report"
for file in bin/plix share/man/man1/plix.1 share/bash-completion/completions/plix \
    lib/cmake/plix/plixConfig.cmake lib/cmake/plix/plixConfigVersion.cmake \
    lib/cmake/plix/plixTargets.cmake lib/cmake/plix/PlixTargetSources.cmake; do
    [[ -f $prefix/$file ]] || fail "$file not installed"
done
# A relocatable package names none of the folders it was built or installed in.
if grep -rlF -e "$prefix" -e "$build_dir" -e "$source_dir" "$prefix/lib/cmake/plix"; then
    fail "the CMake package holds an absolute path"
fi

step "the package accepts the versions it is compatible with"
mkdir -p "$work/version-probe"
for case in "$major.$minor found" "$version found" "$major found" "$major.$minor.$((patch + 1)) rejected" \
    "$((major + 1)).0 rejected"; do
    requested=${case% *}
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES NONE)\nfind_package(plix %s REQUIRED)\n' \
        "$requested" >"$work/version-probe/CMakeLists.txt"
    if cmake -S "$work/version-probe" -B "$work/version-probe/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/probe.log" 2>&1; then outcome=found; else outcome=rejected; fi
    rm -rf "$work/version-probe/build"
    [[ "$requested $outcome" == "$case" ]] || { cat "$work/probe.log" >&2; fail "find_package(plix $requested) was $outcome"; }
done

step "configure, build and run the consumer"
configure_consumer "$consumer" "$work/build" -DCMAKE_PREFIX_PATH="$prefix"
expect_in "$work/configure.log" "plix $version found in $prefix/lib/cmake/plix"
build_ok "$work/build"
run_app_and_compare "$work/build/app"
generated="$work/build/plix_generated/app"
for file in greet.cpp tools/util.cpp other/util.cpp; do
    [[ -f $generated/$file ]] || fail "no generated $file"
done
expect_in "$generated/tools/util.cpp" "int triple"
expect_in "$generated/other/util.cpp" "std::string shout"
ninja -C "$work/build" -t commands app >"$work/commands.txt"
expect_in "$work/commands.txt" "$prefix/bin/plix --no-animation -g $consumer/greet.plix -o $generated/greet.cpp"
expect_not_in "$work/commands.txt" "--no-rule1"

step "a touched .plix file regenerates and recompiles only itself"
ninja -C "$work/build" -n >"$work/noop.log" 2>&1
expect_in "$work/noop.log" "ninja: no work to do."
sleep 1
touch "$consumer/tools/util.plix"
ninja -C "$work/build" -n -d explain >"$work/dry.log" 2>&1
cat "$work/dry.log"
expect_in "$work/dry.log" "Transpiling PLIX tools/util.plix" "plix_generated/app/tools/util.cpp.o" "Linking CXX executable app"
expect_not_in "$work/dry.log" "greet" "other/util"
[[ $(count_edges "$work/dry.log") == 3 ]] || fail "expected 3 edges (transpile, compile, link)"
build_ok "$work/build"
run_app_and_compare "$work/build/app"

step "a changed plix executable regenerates every .plix file"
sleep 1
touch "$prefix/bin/plix"
ninja -C "$work/build" -n >"$work/dry.log" 2>&1
[[ $(grep -c "Transpiling PLIX" "$work/dry.log") == 3 ]] || { cat "$work/dry.log"; fail "not all files regenerate"; }

step "the installed tree still works after moving it"
mkdir "$work/moved"
mv "$prefix" "$work/moved/prefix"
moved="$work/moved/prefix"
configure_consumer "$consumer" "$work/build2" -DCMAKE_PREFIX_PATH="$moved" -DCMAKE_BUILD_TYPE=Release
expect_in "$work/configure.log" "plix $version found in $moved/lib/cmake/plix"
build_ok "$work/build2"
run_app_and_compare "$work/build2/app"
ninja -C "$work/build2" -t commands app >"$work/commands.txt"
expect_in "$work/commands.txt" "$moved/bin/plix --no-animation -g"

step "a type error is reported at its PLIX file and line"
# Line 7 of tools/util.plix, which is not line 7 of the generated file (a header is inserted);
# with -g the compiler names the .plix file and line through #line.
sed -i 's|^    r 3 \* value;$|    int wrong = "text";\n    r 3 * value + wrong;|' "$consumer/tools/util.plix"
[[ $(sed -n 7p "$consumer/tools/util.plix") == '    int wrong = "text";' ]] || fail "type error not placed"
build_fails_naming "$work/build2" "$consumer/tools/util.plix:7:"
grep -E "tools/util\.plix:7:[0-9]+: error:" "$work/broken.log" || fail "no compiler error at tools/util.plix:7"
cpp_line=$(grep -n 'int wrong' "$work/build2/plix_generated/app/tools/util.cpp" | cut -d: -f1)
[[ -n $cpp_line && $cpp_line != 7 ]] || fail "the generated line of the type error should differ from the PLIX line"
cp "$work/pristine/tools/util.plix" "$consumer/tools/util.plix"

step "a rule #1 violation is reported by plix with its PLIX file and line"
# Line 7 of other/util.plix gets a single-letter name.
sed -i '7i int q = 1;' "$consumer/other/util.plix"
[[ $(sed -n 7p "$consumer/other/util.plix") == 'int q = 1;' ]] || fail "rule #1 violation not placed"
build_fails_naming "$work/build2" "$consumer/other/util.plix:7:5: error: single-letter identifier 'q'" \
    "1 error(s); pass --no-rule1 to bypass."

step "NO_RULE1 and NO_LINE_DIRECTIVES change the plix command line"
configure_consumer "$consumer" "$work/build2" "-DCONSUMER_PLIX_OPTIONS=NO_RULE1;NO_LINE_DIRECTIVES"
build_ok "$work/build2"
run_app_and_compare "$work/build2/app"
ninja -C "$work/build2" -t commands app | grep -F "$moved/bin/plix " >"$work/commands.txt"
expect_in "$work/commands.txt" "$moved/bin/plix --no-animation --no-rule1 $consumer/other/util.plix -o"
expect_not_in "$work/commands.txt" " -g "
cp "$work/pristine/other/util.plix" "$consumer/other/util.plix"

step "the same consumer with plix added as a subdirectory"
# A snapshot of the plix sources, so edits in the working tree cannot reach this build.
mkdir "$work/plix-source"
tar -C "$source_dir" --exclude=./.git --exclude=./build --exclude="./${build_dir#"$source_dir"/}" -cf - . \
    | tar -C "$work/plix-source" -xf -
configure_consumer "$work/src/superbuild" "$work/super" -DPLIX_SOURCE_DIR="$work/plix-source" -DPLIX_BUILD_TESTS=OFF
expect_in "$work/configure.log" "plix $version found in $work/super/CMakeFiles/pkgRedirects"
build_ok "$work/super"
run_app_and_compare "$work/super/consumer/app"
ninja -C "$work/super" -t query consumer/plix_generated/app/greet.cpp >"$work/query.txt"
expect_in "$work/query.txt" "plix/plix"
sleep 1
touch "$consumer/greet.plix"
# plix's own source glob is re-checked on every run, which a dry run cannot get past, so
# this time the real build shows what it ran.
build_ok "$work/super" -d explain
cat "$work/build.log"
expect_in "$work/build.log" "Transpiling PLIX greet.plix" "plix_generated/app/greet.cpp.o" "Linking CXX executable consumer/app"
[[ $(grep -c "Transpiling PLIX" "$work/build.log") == 1 ]] || fail "more than one .plix file regenerated"
[[ $(grep -c "Building CXX object" "$work/build.log") == 1 ]] || fail "more than one object recompiled"
run_app_and_compare "$work/super/consumer/app"
sleep 1
touch "$work/plix-source/src/driver/main.cpp"
build_ok "$work/super"
expect_in "$work/build.log" "Linking CXX executable plix/plix"
[[ $(grep -c "Transpiling PLIX" "$work/build.log") == 3 ]] || { cat "$work/build.log"; fail "a rebuilt plix did not regenerate every file"; }
sed -i '7i int q = 1;' "$consumer/other/util.plix"
build_fails_naming "$work/super" "$consumer/other/util.plix:7:5: error: single-letter identifier 'q'"

echo "PASS"
