#!/usr/bin/env bash
# Times a whole arcsave run with target "2" (the database dump through install/arcpgdump.bat,
# on an installation made from install/) side by side with a default `pg_dump -Fc` of the
# same database and compares the two dump files, then checks the two figures that matter:
# arcsave takes at most half the time of the default dump and its file is at most 1.3 times
# as large.
#
#   bench/compare-dump.sh [BUILD_DIR] [RUNS] [NOISE_ROWS] [PLAIN_ROWS]
#                          (defaults: build, 5, 150000, 1000000)
#
# The test database holds NOISE_ROWS rows of 2048 characters of random hexadecimal text
# (about 300 MB for the default: text that compresses only about twofold) and PLAIN_ROWS
# ordinary, well compressible rows. The runs of the two commands alternate; each figure is a
# median (the time ratio: the median of the per-pair ratios). Uses the server that the
# ARC_TEST_PG* variables name, or starts a throwaway one; the database is dropped at the end.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)
runs=${2:-5}
noise_rows=${3:-150000}
plain_rows=${4:-1000000}

cmake --build "$build" --target arcsave -j2 >/dev/null

bench_pg_use
bench_work_dir compare-dump
bench_database dump

bench_pgpass

"$bin/createdb" "${conn[@]}" "$db"
"$bin/psql" "${conn[@]}" -X -q -v ON_ERROR_STOP=1 -d "$db" \
  -v noise_rows="$noise_rows" -v plain_rows="$plain_rows" <<'SQL'
CREATE TABLE noise (id int PRIMARY KEY, body text);
ALTER TABLE noise ALTER body SET STORAGE EXTERNAL;
INSERT INTO noise
  SELECT i, (SELECT string_agg(md5(random()::text || i || j), '') FROM generate_series(1, 64) j)
  FROM generate_series(1, :noise_rows) i;
CREATE TABLE plain (id int PRIMARY KEY, name text, status int, created timestamptz, note text);
INSERT INTO plain
  SELECT i, 'user_' || (i % 5000), i % 7, timestamptz '2024-01-01' + i * interval '1 minute',
         repeat('note ' || (i % 100) || ' ', 10)
  FROM generate_series(1, :plain_rows) i;
SQL
echo "database: $("$bin/psql" "${conn[@]}" -X -At -d "$db" -c "SELECT pg_size_pretty(pg_database_size(current_database()))"), $noise_rows random-text rows, $plain_rows plain rows"

# timed LOG CMD...: runs CMD, appending its wall time in seconds to LOG.
timed() {
  local log=$1 start end
  shift
  sync
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }' >>"$log"
}

# An installation: the tool base holds what install/ holds.
mkdir -p "$work/tool/conv/log" "$work/product" "$work/backup"
cp -a "$ARC_ROOT/install/." "$work/tool/"
home=$(dirname "$bin")
: >"$work/ours.log"
: >"$work/theirs.log"
for ((i = 1; i <= runs; i++)); do
  rm -f "$work/backup/trvnv1db_backup.dump" "$work/theirs.dump"
  timed "$work/ours.log" \
    "$build/arcsave" "$work/tool" "$work/product" "$ARC_TEST_PGHOST" "$ARC_TEST_PGPORT" \
    "$ARC_TEST_PGUSER" "$ARC_TEST_PGPASSWORD" "$db" "" "$work/backup/" 2 "$ARC_TEST_PGUSER" \
    "$ARC_TEST_PGPASSWORD" "$home"
  timed "$work/theirs.log" \
    "$bin/pg_dump" "${conn[@]}" -Fc -f "$work/theirs.dump" "$db"
done
"$bin/pg_restore" --list "$work/backup/trvnv1db_backup.dump" >/dev/null
ours_size=$(stat -c %s "$work/backup/trvnv1db_backup.dump")
theirs_size=$(stat -c %s "$work/theirs.dump")

paste -d' ' "$work/ours.log" "$work/theirs.log" | awk -v os="$ours_size" -v ts="$theirs_size" '
  { ours[NR] = $1; theirs[NR] = $2; r[NR] = ($2 > 0 ? $1 / $2 : 0) }
  function median(a, n,   i, j, t, b) {
    for (i = 1; i <= n; i++) b[i] = a[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
    return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
  }
  END {
    printf "arcsave target 2  %7.2f s  %6.1f MB\n", median(ours, NR), os / 1e6
    printf "pg_dump -Fc       %7.2f s  %6.1f MB\n", median(theirs, NR), ts / 1e6
    printf "ratio (median of %d pairs): time %.2f, size %.2f\n", NR, median(r, NR), os / ts
    status = 0
    if (median(r, NR) > 0.5) { print "FAIL: more than half the time of pg_dump -Fc"; status = 1 }
    if (os > 1.3 * ts) { print "FAIL: more than 1.3 times the size of pg_dump -Fc"; status = 1 }
    exit status
  }'
