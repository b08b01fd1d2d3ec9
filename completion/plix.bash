# Bash completion for plix: options, *.plix input files, any file after -o, and *.plix
# files after --name.

_plix_complete_files() {
    # $1: a glob filter for compgen -X ("" for every file), $2: the word being completed.
    local filter=$1 cur=$2 line
    compopt -o filenames 2>/dev/null || true  # fails outside a completion run
    if [[ -n $filter ]]; then
        # Matching files, then every folder (a folder may hold matching files).
        while IFS= read -r line; do [[ -d $line ]] || COMPREPLY+=("$line"); done < <(compgen -f -X "$filter" -- "$cur")
        while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -d -- "$cur")
    else
        while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -f -- "$cur")
    fi
}

_plix() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    if [[ $prev == -o ]]; then
        _plix_complete_files "" "$cur"
        return 0
    fi
    if [[ $prev == --name ]]; then
        # The name is usually the path of the file an editor sends on standard input.
        _plix_complete_files '!*.plix' "$cur"
        return 0
    fi
    if [[ $cur == -* ]]; then
        local options="-o -g --line-directives --tokens --roundtrip --no-rule1 --no-animation --name"
        # -h, --help and --version are accepted only as the sole argument.
        if ((COMP_CWORD == 1 && ${#COMP_WORDS[@]} <= 2)); then
            options+=" -h --help --version"
        fi
        local line
        while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -W "$options" -- "$cur")
        return 0
    fi
    _plix_complete_files '!*.plix' "$cur"
    return 0
}

complete -F _plix plix
