#!/usr/bin/env bash
# Times a second arcsave run with target "1" against the first: the first builds the image
# backup in an empty backup directory, the second builds it on the first's with nothing of the
# store changed, the third after 1 % of the store's files were changed (each 100th file, one
# byte appended, outside the timing). Each round starts from an empty backup directory; the
# rounds' figures are medians (a ratio: the median of the per-round ratios, rerun / first).
# Then checks that the last backup holds what the store holds and verifies.
#
#   bench/compare-rerun.sh [BUILD_DIR] [RUNS] [FILES]   (defaults: build, 3, 20000)
#
# The store comes from gen-filestore (FILES files in 1-5 files per user, no big files). The
# work directory (ARC_BENCH_DIR, default a new directory under /tmp) must be on the file system
# to be measured; it is removed at the end. Uses the server that the ARC_TEST_PG* variables
# name, or starts a throwaway one.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)
runs=${2:-3}
files=${3:-20000}

bench_need_time
cmake --build "$build" --target arcsave gen-filestore -j2 >/dev/null

bench_pg_use
bench_work_dir compare-rerun
bench_database rerun
export PGPASSWORD=$ARC_TEST_PGPASSWORD

# The file store (company 100, buckets of 100 user ids), the installation and the database.
bench_profile_store "$db" "$files"
ok() { grep -q '^status=0' "$work/tool/conv/backup.sts" || { echo "compare-rerun: arcsave failed" >&2; exit 1; }; }

logs=$work/logs
mkdir -p "$logs"
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/backup"
  mkdir -p "$work/backup"
  bench_timed "$logs/first" "${arcsave[@]}"
  ok
  bench_timed "$logs/same" "${arcsave[@]}"
  ok
  find "$users" -type f | awk 'NR % 100 == 0' | while IFS= read -r f; do printf x >>"$f"; done
  bench_timed "$logs/changed" "${arcsave[@]}"
  ok
done

# Files with mode, size and time; the contents compared, and the manifest checked.
listing() { (cd "$1" && find . \( -type f -printf '%y %P %m %s %T@\n' \) -o -printf '%y %P %m\n' | sort); }
if [ "$(listing "$work/backup/trvnv1image_backup/file/100/user")" != "$(listing "$users")" ] ||
   ! diff -rq "$work/backup/trvnv1image_backup/file/100/user" "$users" >/dev/null ||
   ! (cd "$work/backup" && sha256sum --quiet -c trvnv1backup.sha256); then
  echo "compare-rerun: the last backup differs from the store" >&2
  exit 1
fi

bench_ratio "arcsave target 1, second run with nothing changed / first run" "$logs/same" "$logs/first"
bench_ratio "arcsave target 1, second run with 1 % of the files changed / first run" "$logs/changed" "$logs/first"
