#!/bin/bash
# Traces written in module+offset lines, read back offline with tools/orvane-symbolize:
#   offline_test.sh TOOL SOURCE_DIR OTHER_BUILD_DIR PROGRAM VICTIM [EMULATOR]
# PROGRAM (offline_trace) writes a throw's trace in those lines, VICTIM (crash_victim) a crash
# report; both run through EMULATOR (Wine's runner) when one is given. Checks that the identity
# each line gives is what llvm-readobj reads from the file, that the tool names the thrower and its
# line from the build's folder, and that it refuses another build of the program.
set -u
tool=$1 sources=$2 other_build=$3 program=$4 victim=$5
emulator=("${@:6}")
bin=$(dirname -- "$program")
readobj=$(command -v llvm-readobj-14 || command -v llvm-readobj)
passed=0 failed=0

check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
    fi
}

# The line of a source file that holds `text`.
line_of() { grep -nF -- "$2" "$1" | head -1 | cut -d: -f1; }

# The identity of a file as llvm-readobj reads it, written as the library writes it.
file_identity() {
    local headers
    headers=$("$readobj" --file-headers --notes "$1")
    if grep -q '^Format: COFF' <<<"$headers"; then
        local stamp size
        stamp=$(sed -n 's/^  TimeDateStamp: .*(\(0x[0-9A-Fa-f]*\))$/\1/p' <<<"$headers")
        size=$(sed -n 's/^  SizeOfImage: \([0-9]*\)$/\1/p' <<<"$headers")
        printf 'pe %08x %x' "$stamp" "$size"
    else
        local id
        id=$(sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p' <<<"$headers")
        printf 'elf%s' "${id:+ $id}"
    fi
}

contains() { grep -qF -- "$2" <<<"$1"; }
lacks() { ! grep -qF -- "$2" <<<"$1"; }
# A line of `text` that matches the extended regular expression.
has_line() { grep -qE -- "$2" <<<"$1"; }

trace=$("${emulator[@]}" "$program" | tr -d '\r')
echo "$trace"
exe=$(basename -- "$program")
throw_line=$(line_of "$sources/tests/offline/offline_trace.cpp" "// the thrower's line")
call_line=$(line_of "$sources/tests/offline/offline_trace.cpp" "// the inlined call's line")
end_line=$(line_of "$sources/tests/offline/offline_trace.cpp" "} // parse_port's end")
relay_line=$(line_of "$sources/tests/offline/offline_relay.cpp" "    call(argument);")

# Every line of a module of the build gives the file's identity, the offset counted from the base.
modules=0
while read -r module identity; do
    [[ -f "$bin/$module" ]] || continue
    modules=$((modules + 1))
    check "$module: {$identity} is the file's" test "$identity" == "$(file_identity "$bin/$module")"
done < <(sed -n 's/^#[0-9]* *\(.*\)+0x[0-9a-f]*  {\(.*\)}$/\1 \2/p' <<<"$trace" | sort -u)
check "the program and its relay library are in the trace" test "$modules" -ge 2
check "#0 is the program's own module" has_line "$trace" "^#0   $exe\+0x[0-9a-f]+  \{"

named=$("$tool" "$bin" <<<"$trace" 2>/dev/null)
check "the tool's exit code with the build's folder" test $? -eq 0
echo "$named"
check "#0 names the function that holds the throw, and the throw's line" \
    has_line "$named" "^#0   $exe  parse_port.*  offline_trace\.cpp:$throw_line$"
check "#1 names the relay library's call" \
    has_line "$named" "^#1   [^ ]*offline_relay[^ ]*  offline_relay.*  offline_relay\.cpp:$relay_line$"
check "#2 names main" has_line "$named" "^#2   $exe  main  offline_trace\.cpp:[0-9]+$"
# The thrower's frame: the inlined function with the throw's line, then the function that holds
# the code with the inlined call's line (clang's optimised CodeView gives the end of that function).
inlined=$("$tool" --inlining "$bin" <<<"$trace" 2>/dev/null)
check "--inlining: #0 is the inline chain, innermost first" has_line "$(grep '^#0 ' <<<"$inlined" | paste -sd'|')" \
    "^#0   $exe  reject_letters.*  offline_trace\.cpp:$throw_line  \(inlined\)\|#0   $exe  parse_port.*  offline_trace\.cpp:($call_line|$end_line)$"
check "--inlining: #1 has no inlined calls" \
    has_line "$inlined" "^#1   [^ ]*offline_relay[^ ]*  offline_relay.*  offline_relay\.cpp:$relay_line$"

# Another build of the program (same name, another identity): refused, the lines left as they are.
said=$(mktemp)
refused=$("$tool" "$other_build" <<<"$trace" 2>"$said")
check "the tool's exit code when a module is another build" test $? -eq 1
check "the program's lines are left as they were" contains "$refused" "$(grep "^#0 " <<<"$trace")"
check "no name out of another build" lacks "$refused" "parse_port"
check "standard error says which file was refused" contains "$(cat "$said")" \
    "$exe: refused $other_build/$exe, another build"
rm -f "$said"
# With the right build in a later folder, that one is taken.
check "the right build in the next folder" \
    has_line "$("$tool" "$other_build" "$bin" <<<"$trace" 2>/dev/null)" "^#0   $exe  parse_port"

# A crash report in module+offset lines: the report's own lines pass, the trace gets its names.
report=$("${emulator[@]}" "$victim" main --report-offsets 2>&1 >/dev/null | tr -d '\r')
echo "$report"
victim_exe=$(basename -- "$victim")
victim_line=$(line_of "$sources/tests/crash_report/crash_victim.cpp" 'throw config_error("port is not a number")')
named_report=$("$tool" "$bin" <<<"$report" 2>/dev/null)
echo "$named_report"
check "the report's lines pass unchanged" contains "$named_report" "  what: port is not a number"
check "the report's #0 names the thrower, file and line" \
    has_line "$named_report" "^#0   $victim_exe  parse_port.*  crash_victim\.cpp:$victim_line$"

echo "$passed passed, $failed failed"
((failed == 0))
