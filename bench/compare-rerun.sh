#!/usr/bin/env bash
# Times a second arcsave run with target "1" against the first: the first builds the image
# backup in an empty backup directory, the second builds it on the first's with nothing of the
# store changed, the third after 1 % of the store's files were changed (each 100th file, one
# byte appended, outside the timing). Each round starts from an empty backup directory; the
# rounds' figures are medians (a ratio: the median of the per-round ratios, rerun / first).
# Then checks that the last backup holds what the store holds and verifies.
#
# Then arcload target "1" after an update that changed 1 % of the files (the same way): the
# image restore step (from its main-log lines) with the store's other files left as the
# backup proves them, against the same step when no file can be proven (every file's change
# time renewed by a chmod to its own mode, outside the timing), which copies every file. Each
# restore is checked to leave the store as the backup holds it; each round starts from a new
# backup of the store as the last round's restore left it.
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
cmake --build "$build" --target arcsave arcload gen-filestore -j2 >/dev/null

bench_pg_use
bench_work_dir compare-rerun
bench_database rerun
export PGPASSWORD=$ARC_TEST_PGPASSWORD

# The file store (company 100, buckets of 100 user ids), the installation and the database.
bench_profile_store "$db" "$files"
ok() { grep -q '^status=0' "$work/tool/conv/${1:-backup}.sts" || { echo "compare-rerun: ${1:-backup} failed" >&2; exit 1; }; }
change() { find "$users" -type f | awk 'NR % 100 == 0' | while IFS= read -r f; do printf x >>"$f"; done; }

logs=$work/logs
mkdir -p "$logs"
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/backup"
  mkdir -p "$work/backup"
  bench_timed "$logs/first" "${arcsave[@]}"
  ok
  bench_timed "$logs/same" "${arcsave[@]}"
  ok
  change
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

arcload=("${arcsave[@]}")
arcload[0]=$build/arcload
# image_step LOG: appends the seconds of the last arcload's image restore step to LOG in
# bench_timed's form (no cpu and memory of a step: zeros).
image_step() {
  awk '{ split($2, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3] }
       /画像 復元を開始/ { b = s } /画像 復元が終了/ { printf "%.3f 0 0 0\n", s - b }' \
    "$work/tool/conv/log/restore.log" >>"$1"
}
restored() {
  diff -rq "$work/backup/trvnv1image_backup/file/100/user" "$users" >/dev/null ||
    { echo "compare-rerun: the store differs from the backup after arcload" >&2; exit 1; }
}
for ((i = 0; i < runs; i++)); do
  # A backup after the last round's restore, which gave the files it wrote new change times.
  "${arcsave[@]}" >/dev/null
  ok
  change
  : >"$work/tool/conv/log/restore.log"
  bench_timed "$logs/load.delta" "${arcload[@]}"
  ok restore
  image_step "$logs/img.delta"
  restored
  change
  find "$users" -type f -exec chmod u+r {} +
  : >"$work/tool/conv/log/restore.log"
  bench_timed "$logs/load.full" "${arcload[@]}"
  ok restore
  image_step "$logs/img.full"
  restored
done

bench_ratio "arcsave target 1, second run with nothing changed / first run" "$logs/same" "$logs/first"
bench_ratio "arcsave target 1, second run with 1 % of the files changed / first run" "$logs/changed" "$logs/first"
bench_ratio -f "%s: %.2f s against %.2f s: ratio %.2f (median of %d)\n" "name wall1 wall2 ratio runs" \
  "arcload target 1 after 1 % changed, image restore step: provable files left / every file copied" \
  "$logs/img.delta" "$logs/img.full"
bench_ratio "arcload target 1 after 1 % changed, whole run: provable files left / every file copied" \
  "$logs/load.delta" "$logs/load.full"
