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
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -q time >/dev/null
  else
    arc_say "db-stream: /usr/bin/time is missing: install the Debian package 'time'"
    exit 1
  fi
fi
cmake --build "$build" --target DbStreamBench -j2 >/dev/null
if [ -z "${ARC_TEST_PGHOST:-}" ]; then
  trap arc_pg_stop EXIT
  arc_pg_start
fi

out=$(mktemp /tmp/db-stream.XXXXXX)
/usr/bin/time -v "$build/bench/DbStreamBench" --benchmark_format=csv >"$out.csv" 2>"$out.time"
rate() { awk -F, -v name="$1" 'index($1, name) == 2 { print int($7) }' "$out.csv"; }
bare=$(rate BareLibpq)
ours=$(rate Connection)
peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out.time")
rm -f "$out" "$out.csv" "$out.time"

echo "bare libpq loop:  $bare rows/s"
echo "CqDBConnection:   $ours rows/s ($(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') of the bare loop)"
echo "peak memory:      $((peak / 1024)) MiB"
status=0
[ $((ours * 2)) -ge "$bare" ] || { echo "FAIL: below half the rows per second of the bare loop"; status=1; }
[ "$peak" -lt $((32 * 1024)) ] || { echo "FAIL: peak memory of 32 MiB or more"; status=1; }
exit $status
