#!/usr/bin/env bash
# Times a whole arcsave run with target "1" (the image backup: start-up, connections, the SQL
# files' queries, the copies, every status file write and the closing flush of the backup's
# file system) side by side with `cp -a` of the same directories, and with `cp -a` followed by
# `sync -f` (the same flush, so the same durability), on a generated file store whose users'
# profile directories the installation's SQL file lists; then checks that arcsave's copy holds
# what cp's holds.
#
#   bench/compare-backup.sh [BUILD_DIR] [RUNS] [FILES]   (defaults: build, 5, 20000)
#
# The store comes from gen-filestore (FILES files in 1-5 files per user, no big files). Before
# each run the previous copy is removed and the file system flushed outside the timing, so that
# every run writes into an empty place. The runs of the three commands take turns; each figure
# is a median (a ratio: the median of the per-round ratios, ours / theirs). The work directory
# (ARC_BENCH_DIR, default a new directory under /tmp) must be on the file system to be
# measured; it is removed at the end.
# Uses the server that the ARC_TEST_PG* variables name, or starts a throwaway one.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)
runs=${2:-5}
files=${3:-20000}

bench_need_time
cmake --build "$build" --target arcsave gen-filestore -j2 >/dev/null

bench_pg_use
bench_work_dir compare-backup
bench_database backup
export PGPASSWORD=$ARC_TEST_PGPASSWORD

# The file store (company 100, buckets of 100 user ids), the installation and the database.
bench_profile_store "$db" "$files"
ours=$work/backup/trvnv1image_backup
theirs=$work/cp

logs=$work/logs
mkdir -p "$logs"
for ((i = 0; i < runs; i++)); do
  rm -rf "$ours"
  bench_timed "$logs/ours" "${arcsave[@]}"
  rm -rf "$theirs"
  mkdir -p "$theirs"
  bench_timed "$logs/cp" cp -a "$users" "$theirs/"
  rm -rf "$theirs"
  mkdir -p "$theirs"
  bench_timed "$logs/cpsync" sh -c 'cp -a "$1" "$2/" && sync -f "$2"' sh "$users" "$theirs"
done

grep -q '^status=0' "$work/tool/conv/backup.sts" || { echo "compare-backup: arcsave failed" >&2; exit 1; }
# Files with mode, size and time; directories by name (neither tool is asked to keep their times).
listing() { (cd "$1" && find . \( -type f -printf '%y %P %m %s %T@\n' \) -o -printf '%y %P\n' | sort); }
if [ "$(listing "$ours/file/100/user")" != "$(listing "$theirs/user")" ] ||
   ! diff -rq "$ours/file/100/user" "$theirs/user" >/dev/null; then
  echo "compare-backup: arcsave's copy differs from cp's" >&2
  exit 1
fi

bench_ratio "arcsave target 1 / cp -a" "$logs/ours" "$logs/cp"
bench_ratio "arcsave target 1 / cp -a + sync -f" "$logs/ours" "$logs/cpsync"
