#!/bin/bash
# The chains dwarf_chain_mingw writes for its own frames against llvm-symbolizer's for the same
# module and offset (--inlining): file:line of every entry, innermost first, and the function of
# every inlined one. The function that holds the code is left out of the comparison: for a PE
# module llvm-symbolizer takes its name from the COFF symbol table (the nearest symbol, a local
# label such as `.l_start` in MinGW-w64's start-up code included), where the library takes
# DWARF's.
#   dwarf_chain_test.sh PROGRAM EMULATOR...
set -u
program=$1
emulator=("${@:2}")
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer) || { echo "no llvm-symbolizer"; exit 1; }
readobj=$(command -v llvm-readobj-14 || command -v llvm-readobj) || { echo "no llvm-readobj"; exit 1; }
base=$("$readobj" --file-headers "$program" | sed -n 's/^  ImageBase: \(0x[0-9A-Fa-f]*\)$/\1/p')
output=$("${emulator[@]}" "$program" | tr -d '\r')
passed=0 failed=0
offset="" ours=""
# The entries with the last one's function left out.
outer_unnamed() { sed '$ s/^\t[^\t]*\t/\t\t/'; }
compare() {
    [[ -n "$offset" ]] || return
    local theirs function location
    theirs=$("$symbolizer" --obj="$program" --inlining --demangle "$(printf '0x%x' $((base + offset - 1)))" |
        while IFS= read -r function && IFS= read -r location; do
            [[ -n "$function" ]] || break
            location=${location%:*}
            printf '\t%s\t%s\n' "$function" "${location##*[/\\]}"
        done | outer_unnamed)
    if [[ "$theirs" == "$(outer_unnamed <<<"$ours")" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: frame %s\nours:\n%s\nllvm-symbolizer:\n%s\n' "$offset" "$ours" "$theirs"
    fi
}
while IFS= read -r line; do
    if [[ "$line" =~ ^frame\ (0x[0-9a-f]+)$ ]]; then
        compare
        offset=${BASH_REMATCH[1]} ours=""
    elif [[ "$line" == $'\t'* ]]; then
        ours+="${ours:+$'\n'}$line"
    fi
done <<<"$output"
compare
grep -v -e '^frame ' -e $'^\t' <<<"$output"
# The program's frames: the thrower's, its caller's, main's and the start-up code's at least.
((passed + failed >= 4)) || { echo "FAILED: only $((passed + failed)) frames of the program"; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
((failed == 0))
