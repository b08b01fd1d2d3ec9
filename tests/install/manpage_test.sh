#!/usr/bin/env bash
# The man page renders without warnings, names the project's version, and documents exactly
# the options that `plix --help` lists.
# Usage: manpage_test.sh <plix binary> <man page> <project version>
set -euo pipefail

plix=$1
page=$2
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/plix-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The options written in a text: words that start with one or two hyphens after a line start,
# a blank, "[", "|" or ",", so hyphens inside words (source-to-source) do not count.
options_in() {
    grep -oE -- '(^|[][ ,|])--?[a-zA-Z][a-zA-Z0-9-]*' "$1" | sed -E 's/^[][ ,|]//' | sort -u
}

groff -man -ww -z "$page" 2>"$work/warnings.txt" || fail "groff failed on $page"
if [[ -s $work/warnings.txt ]]; then cat "$work/warnings.txt" >&2; fail "groff warns about $page"; fi

grep -qE "^\.TH PLIX 1 .*\"plix $version\"" "$page" || fail "the .TH line does not name plix $version"

"$plix" --help >"$work/help.txt"
# --name is documented in the man page only: the usage text stays as it was.
{ options_in "$work/help.txt"; echo "--name"; } | sort -u >"$work/help_options.txt"
[[ $(wc -l <"$work/help_options.txt") -ge 10 ]] || { cat "$work/help_options.txt"; fail "too few options read from --help"; }

# Render as plain text on long lines, so no option is split or marked up.
groff -man -Tascii -P-cbou -rLL=300n "$page" >"$work/page.txt" 2>/dev/null
sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p; /^OPTIONS$/,/^EXIT STATUS$/p' "$work/page.txt" >"$work/page_options_text.txt"
options_in "$work/page_options_text.txt" >"$work/page_options.txt"

if ! diff -u "$work/help_options.txt" "$work/page_options.txt"; then
    fail "the options of --help (-) and of the man page (+) differ"
fi
echo "PASS: $(tr '\n' ' ' <"$work/help_options.txt")"
