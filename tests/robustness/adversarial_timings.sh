#!/usr/bin/env bash
# Measures how long plix takes on each adversarial input and how much memory it uses. A
# measurement, not a test: it prints one line per case and never fails on a time.
#
#   tests/robustness/adversarial_timings.sh [path/to/plix]      (default build/fuzz/release/plix)
#
# Every run is capped at 60 s and 4 GB of address space, so explosive cases end as a timeout
# ("status 137") or an out-of-memory error ("status 1") instead of taking the machine down.
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
plix="${1:-$root/build/fuzz/release/plix}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name, then a python expression that builds the input text
cases=(
  "braces_100k_nested|'int main() {\n' + '{[(' * 100000 + ')]}' * 100000 + '\n}\n'"
  "which_100_deep|'void route(int level) {\n' + ''.join('which level%d {\n1: ' % d for d in range(100)) + 'leaf();\n' + '}\n' * 101"
  "line_10mb_constructs|'int main() { ' + ''.join('name = user?.name; port = cfg ?? 80; label = \$\"{total}\"; ' if k % 1000 == 999 else 'total = total + value; ' for k in range(456000)) + '}\n'"
  "line_1mb_constructs|'int main() { ' + ''.join('name = user?.name; port = cfg ?? 80; label = \$\"{total}\"; ' if k % 100 == 99 else 'total = total + value; ' for k in range(40000)) + '}\n'"
  "line_1mb_chains|'int main() { ' + 'name = user?.name; ' * 55000 + '}\n'"
  "line_1mb_elvis_chain|'int main() { auto value = ' + 'first ?? ' * 110000 + 'last; }\n'"
  "line_1mb_guards|'int main() { ' + 'user ?? return; ' * 62000 + '}\n'"
  "fallbacks_single_1000|'int main() { auto value = ' + 'holder?.item ?? ' * 1000 + '0; }\n'"
  "fallbacks_single_3000|'int main() { auto value = ' + 'holder?.item ?? ' * 3000 + '0; }\n'"
  "fallbacks_single_10000|'int main() { auto value = ' + 'holder?.item ?? ' * 10000 + '0; }\n'"
  "fallbacks_two_link_16|'int main() { auto value = ' + 'holder?.item?.part ?? ' * 16 + '0; }\n'"
  "fallbacks_two_link_20|'int main() { auto value = ' + 'holder?.item?.part ?? ' * 20 + '0; }\n'"
  "fallbacks_two_link_10000|'int main() { auto value = ' + 'holder?.item?.part ?? ' * 10000 + '0; }\n'"
  "chain_links_1000|'int main() { auto value = holder' + '?.member' * 1000 + '; }\n'"
  "chain_links_10000|'int main() { auto value = holder' + '?.member' * 10000 + '; }\n'"
  "chain_links_100000|'int main() { auto value = holder' + '?.member' * 100000 + '; }\n'"
  "elvis_in_left_20|'int main() { auto value = ' + 'pick(' * 20 + 'base' + ' ?? other)' * 20 + ' ?? last; }\n'"
  "elvis_in_left_40|'int main() { auto value = ' + 'pick(' * 40 + 'base' + ' ?? other)' * 40 + ' ?? last; }\n'"
  "chain_in_base_10|'int main() { auto value = ' + 'find(' * 10 + 'base' + '?.item)' * 10 + '?.last; }\n'"
  "chain_in_base_20|'int main() { auto value = ' + 'find(' * 20 + 'base' + '?.item)' * 20 + '?.last; }\n'"
  "fallbacks_unclosed_10000|'int main() { ' + 'value = user?.name ?? (' * 10000 + '}\n'"
  "deep_indent_chains|'int main() {\n' + '\t' * 500000 + 'value = user?.name; ' * 20000 + '\n}\n'"
  "deep_indent_defer|'int main() {\n' + '\t' * 500000 + 'defer cleanup(); ' * 20000 + '\n}\n'"
  "deep_indent_lambdas|'int main() {\n' + '\t' * 500000 + 'auto hello = () => p value; ' * 20000 + '\n}\n'"
  "elvis_assign_chain_1mb|'int main() { ' + 'value ??= ' * 100000 + 'last; }\n'"
  "raw_delimiter_100kb|'auto text = R\"' + 'd' * 100000 + '(body)' + 'd' * 100000 + '\";\nint after;\n'"
  "raw_delimiter_parens_1mb|'R\"' + ')' * 333000 + '(' + ')' * 667000"
  "interp_nested_openers_1000|'auto s = ' + '\$\"{' * 1000 + 'x' + '}\"' * 1000 + ';\n'"
  "interp_unclosed_literals_80k|'\$\"{ \"\n' * 80000"
  "interp_unclosed_raw_80k|'\$\"{ R\"x(\n' * 80000"
  "interp_placeholders_1mb|'auto s = \$\"' + '{user?.name ?? count} ' * 45000 + '\";\n'"
  "unterminated_string_1mb|'int main() { \"' + 'a' * 1000000"
  "unterminated_comment_1mb|'int main() { /*' + 'a' * 1000000"
  "nul_and_invalid_utf8_1mb|'int main() { ' + 'name\x00 = user?.\xff\xfename; p \$\"{\xc3total}\"; ' * 28000 + '}\n'"
)

printf '%-28s %9s %8s %10s  %s\n' case input_kb seconds max_rss_mb result
for entry in "${cases[@]}"; do
    name="${entry%%|*}"
    python3 -c "import sys; sys.stdout.buffer.write((${entry#*|}).encode('latin-1'))" >"$work/$name.plix"
    size_kb=$(($(stat -c %s "$work/$name.plix") / 1024))
    rm -f "$work/out.cpp"
    (
        ulimit -v 4194304
        /usr/bin/time -o "$work/time" -f '%e %M' timeout -s KILL 60 \
            "$plix" "$work/$name.plix" --no-rule1 --no-animation -o "$work/out.cpp" >/dev/null 2>"$work/err"
    )
    status=$?
    read -r seconds rss_kb < <(grep -Eo '^[0-9.]+ [0-9]+$' "$work/time" || echo "? 0")
    result="status $status: $(sed "s|$work/$name.plix|<input>|" "$work/err" | head -c 110 | tr '\n' ' ')"
    [[ $status == 0 && -f "$work/out.cpp" ]] && result="ok, $(($(stat -c %s "$work/out.cpp") / 1024)) KB out"
    printf '%-28s %9d %8s %10d  %s\n' "$name" "$size_kb" "$seconds" $((rss_kb / 1024)) "$result"
done
