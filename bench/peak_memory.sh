#!/usr/bin/env bash
# Peak memory of `velmora-reduce FILE -r RATIO -o out.tab` (and of the full read that --plot
# does) for files of different line shapes, as a multiple of the file's size (from
# /usr/bin/time). The shapes: the simulator's own layout; a three-byte header line over short
# lines that hold no row; the same header over two-byte rows; the same header over long rows.
# Usage: bench/peak_memory.sh BUILD_DIR [MB] [RATIO]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: peak_memory.sh BUILD_DIR [MB] [RATIO]}" && pwd)
mb=${2:-64}
ratio=${3:-10}
reduce="$build/src/reduce/velmora-reduce"
[ -x "$reduce" ] || { echo "build velmora-reduce first: $reduce" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bytes=$((mb << 20))
python3 "$here/../tools/genflight.py" --rows $((bytes / 300)) --channels 20 --seed 3 --line-end crlf \
  --out "$work/simulator.txt"
python3 - "$work" "$bytes" <<'EOF'
import sys
work, size = sys.argv[1], int(sys.argv[2])
def shape(name, line):
    with open(f"{work}/{name}.txt", "wb") as f:
        f.write(b"a|b\n")
        f.write(line * (size // len(line)))
shape("no-rows", b"\n\n")
shape("two-byte-rows", b"1\n")
shape("long-rows", b"1.00000|" + b"2345.67890|" * 9 + b"\n")
EOF

printf 'ratio %s; peak memory as a multiple of the file size (goal: 1.5)\n' "$ratio"
printf '%-16s %10s %14s %14s\n' shape "file MiB" "-o" "-o --plot"
for shape in simulator no-rows two-byte-rows long-rows; do
  file="$work/$shape.txt"
  size=$(stat -c %s "$file")
  row="$(printf '%-16s %10.1f' "$shape" "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')")"
  for extra in "" "--plot $work/plot.png"; do
    # shellcheck disable=SC2086
    if /usr/bin/time -f '%M' -o "$work/peak" "$reduce" -q "$file" -r "$ratio" -o "$work/out.tab" $extra \
      >/dev/null 2>"$work/err"; then
      peak=$(tail -1 "$work/peak")
      row+="$(printf ' %14s' "$(awk -v p="$peak" -v s="$size" 'BEGIN { printf "%.2f x", p * 1024 / s }')")"
    else
      row+="$(printf ' %14s' "failed")"
    fi
  done
  echo "$row"
done
