#!/usr/bin/env bash
# velmora-reduce against three other ways of doing the same reduction (mawk, pandas, Miller)
# on the generated ~100 MB, 20-channel simulator file: each command RUNS times in turn, the
# median wall time and the largest peak memory (from /usr/bin/time), and the ratio to the
# fastest peer. The mawk output must equal velmora-reduce's byte for byte.
# Usage: bench/compare_peers.sh BUILD_DIR [RUNS] [RATIO]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: compare_peers.sh BUILD_DIR [RUNS] [RATIO]}" && pwd)
runs=${2:-5}
ratio=${3:-10}
reduce="$build/src/reduce/velmora-reduce"
[ -x "$reduce" ] || { echo "build velmora-reduce first: $reduce" >&2; exit 1; }
big="$build/bench/big-flight.txt"
if [ ! -f "$big" ]; then
  mkdir -p "$build/bench"
  python3 "$here/../tools/genflight.py" --rows 311000 --channels 20 --seed 3 --line-end crlf --out "$big"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A cmds=(
  [velmora-reduce]="$reduce -q $big -r $ratio -o $work/velmora.tab"
  [mawk]="mawk -v ratio=$ratio -v out=$work/mawk.tab -f $here/peers/reduce.awk $big $big"
  [pandas]="/usr/bin/python3 $here/peers/reduce_pandas.py $big $ratio $work/pandas.tab"
  [miller]="sh $here/peers/reduce_miller.sh $big $ratio $work/miller.tab"
)
order=(velmora-reduce mawk pandas miller)

cat "$big" >/dev/null  # into the page cache for everyone
declare -A wall peak
for name in "${order[@]}"; do : >"$work/$name.times"; done
for ((i = 0; i < runs; i++)); do
  for name in "${order[@]}"; do
    /usr/bin/time -f '%e %M' -a -o "$work/$name.times" ${cmds[$name]} >/dev/null 2>"$work/$name.err" ||
      { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%s: %s bytes, ratio %s, %s runs each\n' "$(basename "$big")" "$(stat -c %s "$big")" "$ratio" "$runs"
printf '%-16s %10s %12s\n' command "wall s" "peak MiB"
for name in "${order[@]}"; do
  wall[$name]=$(grep -v '^Command' "$work/$name.times" | awk '{ print $1 }' | median)
  peak[$name]=$(grep -v '^Command' "$work/$name.times" | awk '{ if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }')
  printf '%-16s %10s %12s\n' "$name" "${wall[$name]}" "${peak[$name]}"
done
fastest=$(for name in mawk pandas miller; do echo "${wall[$name]} $name"; done | sort -n | head -1)
printf 'fastest peer: %s; velmora-reduce is %.1fx faster\n' "${fastest#* }" \
  "$(awk -v a="${fastest% *}" -v b="${wall[velmora-reduce]}" 'BEGIN { print (b > 0 ? a / b : 0) }')"
awk -v p="${peak[velmora-reduce]}" -v s="$(stat -c %s "$big")" \
  'BEGIN { printf "velmora-reduce peak memory: %.2f x the input file\n", p * 1048576 / s }'
if cmp -s "$work/velmora.tab" "$work/mawk.tab"; then echo "mawk output: identical"; else echo "mawk output: DIFFERENT"; exit 1; fi
