#!/usr/bin/env bash
# Runs a record-driven entry whose handler does nothing over 100,000 streamed rows with a
# commit interval of 1 (a status-file rewrite per row) side by side with a bare libpq loop that
# streams the same rows and rewrites a status file of the same lines per row, and checks the
# figures that matter: the entry takes at most 1.5 times as long as the bare loop (median of
# the per-pass ratios), outside an item and inside one (where the item's own progress entry is
# kept as well), and its peak memory does not grow with the number of rows (100,000 rows need
# at most 2 MiB more than 10,000).
#
#   bench/compare-entry.sh [RUNS] [BUILD_DIR] [STATUS_DIR]   (defaults: 5, build, /dev/shm)
#
# The status files go below STATUS_DIR (a tmpfs by default, so that the disk's writeback does
# not drown the difference; pass /tmp to see the disk). Uses the server that the ARC_TEST_PG*
# variables name, or starts a throwaway one.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
runs=${1:-5}
build=$(cd "${2:-$ARC_ROOT/build}" && pwd)
status_dir=${3:-/dev/shm}
[ -d "$status_dir" ] || status_dir=/tmp

bench_need_time
cmake --build "$build" --target ConvExEntBench -j2 >/dev/null 2>&1
bench=$build/bench/ConvExEntBench
out=$(mktemp /tmp/compare-entry.XXXXXX)
bench_at_exit 'rm -f "$out" "$out".*'
bench_pg_use

: >"$out.bare"; : >"$out.entry"; : >"$out.item"; : >"$out.ratio"; : >"$out.itemratio"
for i in $(seq "$runs"); do
  TMPDIR=$status_dir "$bench" --benchmark_filter='/100000/' --benchmark_format=csv >"$out.csv" 2>/dev/null
  bare=$(bench_rate "$out.csv" BareLoop/100000/0)
  entry=$(bench_rate "$out.csv" Entry/100000/0)
  item=$(bench_rate "$out.csv" Entry/100000/1)
  echo "$bare" >>"$out.bare"
  echo "$entry" >>"$out.entry"
  echo "$item" >>"$out.item"
  awk -v a="$bare" -v b="$entry" 'BEGIN { printf "%.3f\n", a / b }' >>"$out.ratio"
  awk -v a="$bare" -v b="$item" 'BEGIN { printf "%.3f\n", a / b }' >>"$out.itemratio"
done

peak() {
  TMPDIR=$status_dir /usr/bin/time -v "$bench" --benchmark_filter="Entry/$1/0" >/dev/null 2>"$out.time"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$out.time"
}
peak_small=$(peak 10000)
peak_large=$(peak 100000)

ratio=$(bench_median <"$out.ratio")
item_ratio=$(bench_median <"$out.itemratio")
echo "status files below $status_dir, $runs runs of 100,000 rows (medians)"
echo "bare libpq loop:        $(bench_median <"$out.bare") rows/s"
echo "entry:                  $(bench_median <"$out.entry") rows/s (time ratio $ratio)"
echo "entry inside an item:   $(bench_median <"$out.item") rows/s (time ratio $item_ratio)"
echo "entry peak memory:      $((peak_small / 1024)) MiB at 10,000 rows, $((peak_large / 1024)) MiB at 100,000 rows"
status=0
for r in "$ratio" "$item_ratio"; do
  awk -v r="$r" 'BEGIN { exit !(r <= 1.5) }' || { echo "FAIL: the entry takes more than 1.5 times as long as the bare loop"; status=1; }
done
[ "$peak_large" -le $((peak_small + 2048)) ] || { echo "FAIL: peak memory grows with the number of rows"; status=1; }
exit $status
