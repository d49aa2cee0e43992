#!/usr/bin/env bash
# Runs arcload's cabinet thumbnail removal over 100,000 streamed rows whose thumbnails exist,
# inside the added-file item as arcload runs it (with its progress in the status file), side by
# side with a bare libpq loop that streams the same rows and unlinks the same files by path,
# writing no status file, and checks that the entry takes at most 1.1 times as long as the
# bare loop (median of the per-pass ratios). Also shows the entry outside an item, and the
# bare loop removing each file confined beneath the company directory as the program must
# (what the confinement costs by itself, and the entry against that).
#
#   bench/compare-thumbs.sh [RUNS] [BUILD_DIR] [WORK_DIR]   (defaults: 3, build, /dev/shm)
#
# The file store and the status files go below WORK_DIR (a tmpfs by default, so that the
# disk's writeback does not drown the difference; pass /tmp to see the disk). Uses the server
# that the ARC_TEST_PG* variables name, or starts a throwaway one.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
runs=${1:-3}
build=$(cd "${2:-$ARC_ROOT/build}" && pwd)
work_dir=${3:-/dev/shm}
[ -d "$work_dir" ] || work_dir=/tmp

cmake --build "$build" --target ThumbRemovalBench -j2 >/dev/null 2>&1
bench=$build/bench/ThumbRemovalBench
out=$(mktemp /tmp/compare-thumbs.XXXXXX)
bench_at_exit 'rm -f "$out" "$out".*'
bench_pg_use

: >"$out.bare"; : >"$out.item"; : >"$out.plain"; : >"$out.ratio"; : >"$out.confined"; : >"$out.cratio"
for i in $(seq "$runs"); do
  TMPDIR=$work_dir "$bench" --benchmark_filter='/100000/' --benchmark_format=csv >"$out.csv" 2>/dev/null
  bare=$(bench_rate "$out.csv" BareLoop/100000/0)
  item=$(bench_rate "$out.csv" Entry/100000/1)
  confined=$(bench_rate "$out.csv" BareLoop/100000/1)
  bench_rate "$out.csv" Entry/100000/0 >>"$out.plain"
  echo "$bare" >>"$out.bare"
  echo "$item" >>"$out.item"
  echo "$confined" >>"$out.confined"
  awk -v a="$bare" -v b="$item" 'BEGIN { printf "%.3f\n", a / b }' >>"$out.ratio"
  awk -v a="$confined" -v b="$item" 'BEGIN { printf "%.3f\n", a / b }' >>"$out.cratio"
done

ratio=$(bench_median <"$out.ratio")
echo "file store and status files below $work_dir, $runs runs of 100,000 rows (medians)"
echo "bare libpq loop with unlink only:  $(bench_median <"$out.bare") rows/s"
echo "thumbnail removal in its item:     $(bench_median <"$out.item") rows/s (time ratio $ratio)"
echo "thumbnail removal outside an item: $(bench_median <"$out.plain") rows/s"
echo "bare loop, confined removal:       $(bench_median <"$out.confined") rows/s (the removal in its item takes $(bench_median <"$out.cratio") times as long)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.1) }' || { echo "FAIL: the removal takes more than 1.1 times as long as the bare loop"; exit 1; }
