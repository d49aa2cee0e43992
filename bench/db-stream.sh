#!/usr/bin/env bash
# Streams a 1,000,000-row, 3-column SELECT through CqDBConnection and through a bare libpq
# single-row-mode loop over the same query, side by side in one run of DbStreamBench, and
# checks the two figures that matter: the connection reaches at least half the rows per second
# of the bare loop, and the whole run stays under 32 MiB of peak memory.
#
#   bench/db-stream.sh [BUILD_DIR]   (default: build)
#
# Uses the server that the ARC_TEST_PG* variables name, or starts a throwaway one.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)

bench_need_time
cmake --build "$build" --target DbStreamBench -j2 >/dev/null
bench_pg_use

out=$(mktemp /tmp/db-stream.XXXXXX)
/usr/bin/time -v "$build/bench/DbStreamBench" --benchmark_format=csv >"$out.csv" 2>"$out.time"
bare=$(bench_rate "$out.csv" BareLibpq)
ours=$(bench_rate "$out.csv" Connection)
peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out.time")
rm -f "$out" "$out.csv" "$out.time"

echo "bare libpq loop:  $bare rows/s"
echo "CqDBConnection:   $ours rows/s ($(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') of the bare loop)"
echo "peak memory:      $((peak / 1024)) MiB"
status=0
[ $((ours * 2)) -ge "$bare" ] || { echo "FAIL: below half the rows per second of the bare loop"; status=1; }
[ "$peak" -lt $((32 * 1024)) ] || { echo "FAIL: peak memory of 32 MiB or more"; status=1; }
exit $status
