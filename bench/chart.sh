#!/usr/bin/env bash
# bench/chart.sh SUMMARY.csv OUT.png
# Draws time per throw against stack depth for the five set-ups, one panel per flavour found in
# the benchmark's summary (msvc and mingw under Wine, linux native), from its throw_us rows
# (columns flavour,figure,value).
set -euo pipefail
summary=$1 png=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
variants=(not_loaded returning_ref switch_off switch_on walking_ref)

flavours=()
for flavour in msvc mingw linux; do
  grep -q "^$flavour,throw_us\." "$summary" || continue
  flavours+=("$flavour")
  # One line per depth: the depth, then the variants' medians in the order above.
  awk -F, -v flavour="$flavour" -v order="${variants[*]}" '
    BEGIN { n = split(order, names, " ") }
    $1 == flavour && $2 ~ /^throw_us\./ {
      split($2, part, "."); depth = substr(part[3], 2); value[part[2], depth] = $3; depths[depth] = 1
    }
    END {
      for (d in depths) {
        line = d
        for (i = 1; i <= n; ++i) line = line " " value[names[i], d]
        print line
      }
    }' "$summary" | sort -n >"$data/$flavour.dat"
done
((${#flavours[@]})) || { echo "chart.sh: no throw_us rows in $summary" >&2; exit 1; }

gnuplot <<GNUPLOT
set terminal pngcairo size $((600 * ${#flavours[@]})),520 font "sans,10"
set output "$png"
set multiplot layout 1,${#flavours[@]} title "throw + catch: microseconds per throw against stack depth (medians; msvc and mingw under Wine, linux native)"
set logscale xy
set xlabel "frames between the catch and the throw"
set ylabel "microseconds per throw"
set xtics (1, 20, 100, 600)
set grid
set key top left
# The two references dashed, so that the library's lines show where they lie on them.
set linetype 2 dashtype 2
set linetype 5 dashtype 2
do for [flavour in "${flavours[*]}"] {
  set title sprintf("%s flavour", flavour)
  plot for [i=2:6] sprintf("$data/%s.dat", flavour) using 1:i with linespoints lt (i - 1) lw 2 pt 7 \
       title word("not-loaded returning-ref switch-off switch-on walking-ref", i - 1)
}
unset multiplot
GNUPLOT
