#!/usr/bin/env bash
# One redraw of 20 channels x ROWS samples through the plot core (plot_redraw) against the
# same samples drawn by matplotlib (bench/peers/plot_matplotlib.py: Agg, no antialiasing,
# no path simplification), both as whole commands from start to exit, each RUNS times in
# turn: the median wall time, the largest peak memory (from /usr/bin/time) and the ratio.
# Both read one sample file, written once by plot_redraw --generate.
# Usage: bench/compare_plot_peers.sh BUILD_DIR [RUNS] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: compare_plot_peers.sh BUILD_DIR [RUNS] [ROWS]}" && pwd)
runs=${2:-3}
rows=${3:-1000000}
redraw="$build/bench/plot_redraw"
[ -x "$redraw" ] || { echo "build plot_redraw first: $redraw" >&2; exit 1; }
/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null ||
  { echo "python3-matplotlib is missing: tools/deps.sh bench" >&2; exit 1; }
samples="$build/bench/plot-samples-$rows.f64"
[ -f "$samples" ] || "$redraw" --generate "$rows" "$samples"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A cmds=(
  [plot_redraw]="$redraw $samples $work/velmora.png"
  [matplotlib]="/usr/bin/python3 $here/peers/plot_matplotlib.py $samples $work/matplotlib.png"
)
order=(plot_redraw matplotlib)

cat "$samples" >/dev/null  # into the page cache for both
for name in "${order[@]}"; do : >"$work/$name.times"; done
for ((i = 0; i < runs; i++)); do
  for name in "${order[@]}"; do
    /usr/bin/time -f '%e %M' -a -o "$work/$name.times" ${cmds[$name]} >/dev/null 2>"$work/$name.err" ||
      { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A wall
printf '%s: %s rows x 20 channels, %s runs each\n' "$(basename "$samples")" "$rows" "$runs"
printf '%-12s %10s %12s\n' command "wall s" "peak MiB"
for name in "${order[@]}"; do
  wall[$name]=$(grep -v '^Command' "$work/$name.times" | awk '{ print $1 }' | median)
  peak=$(grep -v '^Command' "$work/$name.times" | awk '{ if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }')
  printf '%-12s %10s %12s\n' "$name" "${wall[$name]}" "$peak"
done
printf 'plot_redraw is %.0fx faster\n' \
  "$(awk -v a="${wall[matplotlib]}" -v b="${wall[plot_redraw]}" 'BEGIN { print (b > 0 ? a / b : 0) }')"
