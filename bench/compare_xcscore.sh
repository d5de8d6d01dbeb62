#!/usr/bin/env bash
# The free-distance optimum of one 5-hour flight (18,000 fixes), side by side: our scoring_bench
# and igc-xc-score (XContest rules, run with node on the same IGC file), in one run.
#   bench/compare_xcscore.sh [BUILD_DIR]
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$src/build}"
"$build/bench/scoring_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
igc="$build/bench/score-flight.igc"
echo
echo "igc-xc-score on $igc:"
for i in 1 2 3; do
  start=$(date +%s.%N)
  result=$(node "$src/tests/igc/js/check.js" score "$igc")
  end=$(date +%s.%N)
  printf '  %.3f s  %s\n' "$(echo "$end - $start" | bc -l)" "$result"
done
