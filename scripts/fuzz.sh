#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs every one of them side by side, each starting from its seed
# corpus in fuzz/corpus/<target>, copied into build/fuzz/corpus/fuzz_<target> so a run never changes the repository.
#   bash scripts/fuzz.sh             60 s a target, stopping at the first crash (what scripts/test.sh runs)
#   bash scripts/fuzz.sh --long N    N seconds a target, going on past crashes (before a release: N=1800 or more);
#                                    every crash, hang and out-of-memory input lands in build/fuzz/crashes/ as
#                                    fuzz_<target>-crash-<hash> (or -timeout-, -oom-)
# Either way it prints each target's executions and exits non-zero when a target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

secs=60
long=0
if [ "${1:-}" = "--long" ]; then
  long=1
  secs=${2:?usage: fuzz.sh [--long SECONDS]}
  [[ "$secs" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: --long takes a number of seconds" >&2; exit 2; }
fi

[ "$long" -eq 0 ] || bash scripts/deps.sh  # the short runs come after scripts/test.sh has installed them
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"

crashes=build/fuzz/crashes
mkdir -p "$crashes"
start=build/fuzz/run-start
touch "$start"
pids=()
names=()
for f in build/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  n=$(basename "$f")
  t=${n#fuzz_}
  mkdir -p "build/fuzz/corpus/$n"
  if [ -d "fuzz/corpus/$t" ]; then cp -n fuzz/corpus/"$t"/* "build/fuzz/corpus/$n/" 2>/dev/null || true; fi
  opts=(-max_total_time="$secs" -rss_limit_mb=2048 -artifact_prefix="$crashes/$n-")
  if [ "$long" -eq 1 ]; then
    # One worker process that is restarted after a fault, so the run keeps its whole time. The time limits are
    # wall-clock: generous, so that a busy machine's stalls are not reported as hangs.
    opts+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=120 -report_slow_units=120)
  fi
  "$f" "${opts[@]}" -print_final_stats=1 "build/fuzz/corpus/$n" > "build/fuzz/$n.log" 2>&1 &
  pids+=($!)
  names+=("$n")
done

# Executions: the final statistics, else the last "#N" status line (fork mode counts over all its jobs).
executions() {
  local n
  n=$(grep -aoE '^stat::number_of_executed_units: [0-9]+' "$1" | tail -1 | grep -oE '[0-9]+$' || true)
  [ -n "$n" ] || n=$(grep -aoE '^#[0-9]+' "$1" | tail -1 | tr -d '#' || true)
  echo "${n:-?}"
}

failed=0
for i in "${!pids[@]}"; do
  n=${names[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  found=$(find "$crashes" -maxdepth 1 -newer "$start" \( -name "$n-crash-*" -o -name "$n-timeout-*" -o -name "$n-oom-*" \
    -o -name "$n-leak-*" \) 2>/dev/null | wc -l)
  printf 'fuzz: %-18s %12s executions, %d fault inputs' "$n" "$(executions "build/fuzz/$n.log")" "$found"
  if [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]; then
    echo " - ok"
  else
    echo " - FAILED (log: build/fuzz/$n.log)"
    [ "$long" -eq 1 ] || tail -40 "build/fuzz/$n.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || { echo "fuzzing found a fault; inputs in $crashes/" >&2; exit 1; }
