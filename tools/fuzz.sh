#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each on its seed corpus for a
# bounded time, all at once; fails when any target finds a crash, hang, leak or broken invariant.
# Usage: tools/fuzz.sh [seconds per target, default 30] [target ...]
# New inputs go to a scratch corpus (build-fuzz/corpus); fuzz/corpus stays as committed.
# Reproducers land in build-fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
tools/deps.sh test
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVELMORA_FUZZ=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(sed -n 's/^velmora_add_fuzzer(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt))
fi
cmake --build "$dir" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
pids=()
for t in "${targets[@]}"; do
  work="$dir/corpus/$t"
  art="$dir/artifacts/$t"
  mkdir -p "$work" "$art"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  # -timeout: one input running this long is a hang; -rss_limit_mb: a runaway allocation.
  "$dir/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$art/" "$work" "fuzz/corpus/$t" >"$dir/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
passed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "$t: ok ($(grep -o 'cov: [0-9]*' "$dir/$t.log" | tail -1), $(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/$t.log"))"
  else
    echo "$t: FAILED, see $dir/$t.log and $dir/artifacts/$t/"
    tail -n 30 "$dir/$t.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
