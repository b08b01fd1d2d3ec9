#!/usr/bin/env bash
# Builds the Debian package of the built plix into a temporary folder, checks its metadata and
# contents, unpacks it there (it is never installed) and runs the unpacked plix.
# Usage: deb_test.sh <plix build dir> <project version>
set -euo pipefail

build_dir=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/plix-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The packaging work and the package itself stay in the temporary folder.
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/plix_${version}_${arch}.deb"
[[ -f $deb ]] || { ls -R "$work/out" >&2; fail "no $deb"; }

dpkg-deb --info "$deb" >"$work/info.txt"
cat "$work/info.txt"
for field in "Package: plix" "Version: $version" "Architecture: $arch" \
    "Description: source-to-source C++ transpiler for PLIX" "Section: devel"; do
    grep -qxF " $field" "$work/info.txt" || fail "control field '$field' missing"
done
grep -qE '^ Maintainer: .+' "$work/info.txt" || fail "no maintainer"
grep -E '^ Depends: ' "$work/info.txt" | grep -q 'libstdc++6' || fail "libstdc++6 is not a dependency"

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents.txt"
for path in ./usr/bin/plix ./usr/share/man/man1/plix.1 ./usr/share/bash-completion/completions/plix \
    ./usr/lib/cmake/plix/plixConfig.cmake ./usr/lib/cmake/plix/plixConfigVersion.cmake \
    ./usr/lib/cmake/plix/plixTargets.cmake ./usr/lib/cmake/plix/PlixTargetSources.cmake; do
    grep -qxF "$path" "$work/contents.txt" || { cat "$work/contents.txt" >&2; fail "$path not in the package"; }
done
if grep -vE '^\./(usr(/.*)?)?$' "$work/contents.txt"; then fail "the package holds files outside /usr"; fi

dpkg-deb -x "$deb" "$work/root"
[[ -x $work/root/usr/bin/plix ]] || fail "unpacked plix is not executable"
actual=$("$work/root/usr/bin/plix" --version)
[[ $actual == "plix $version" ]] || fail "unpacked plix --version printed '$actual'"
echo "PASS"
