#!/usr/bin/env bash
# Drives the bash completion of plix the way bash does (COMP_WORDS, COMP_CWORD) and compares
# the candidates it offers with the expected ones.
# Usage: completion_test.sh <completion script>
set -euo pipefail

script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/plix-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=/dev/null
source "$script"
complete -p plix | grep -qF -- "-F _plix" || { echo "FAIL: plix has no completion function"; exit 1; }

cd "$work"
mkdir src build odd.plix
touch main.plix notes.txt 'two words.plix' src/util.plix src/util.h

failures=0
# expect <expected candidates, sorted, separated by "|"> <words of the command line>...
# The last word is the one being completed.
expect() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _plix
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: plix ${*:2} -> '$actual', expected '$expected'"
        failures=$((failures + 1))
    fi
}

expect "--help|--line-directives|--name|--no-animation|--no-rule1|--roundtrip|--tokens|--version|-g|-h|-o" plix -
expect "--no-animation|--no-rule1" plix --no
expect "--version" plix --v
# -h, --help and --version are offered only as the sole argument.
expect "--line-directives|--name|--no-animation|--no-rule1|--roundtrip|--tokens|-g|-o" plix main.plix -
expect "" plix main.plix --v
# Input files: *.plix and folders, not other files.
expect "build|main.plix|odd.plix|src|two words.plix" plix ""
expect "src/util.plix" plix -g src/
expect "two words.plix" plix two
# After -o any file name goes.
expect "notes.txt" plix main.plix -o no
expect "src/util.h|src/util.plix" plix main.plix -o src/util
expect "build|main.plix|notes.txt|odd.plix|src|two words.plix" plix -o ""

# After --name, the names of PLIX files (an editor names the file it sends on standard input).
expect "src/util.plix" plix - --name src/
expect "--name" plix - --na

if ((failures)); then exit 1; fi
echo "PASS"
