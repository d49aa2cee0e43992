#!/usr/bin/env bash
# Measures arcload's image restore (the entry alone, restore-img-tool) side by side with
# `cp -a` of the same trees: the generated file store saved as an image backup is copied into
# an empty company file directory, and again over a full one. The runs of the two tools
# alternate; each figure is the median of the per-pair ratios (ours / cp), and the fresh copy
# must take at most as long as cp -a. Then what the check of the backup against its manifest
# costs, which arcload runs before the restore: the check followed by the restore against the
# restore alone, each with the backup's pages dropped from memory first (as root), so that both
# read the disk once; the check may add at most 0.3 times the restore's time.
#
#   bench/compare-restore-img.sh [BUILD_DIR] [RUNS] [FILES]   (defaults: build, 5 runs, 20000 files)
#
# The work directory (ARC_BENCH_DIR, default a new directory under /tmp) must be on the file
# system to be measured; it is removed at the end.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)
runs=${2:-5}
files=${3:-20000}

bench_need_time
cmake --build "$build" --target gen-filestore restore-img-tool seal-tool -j2 >/dev/null
tool=$build/bench/restore-img-tool
seal=$build/bench/seal-tool

bench_work_dir compare-restore-img

# The generated store (company 100) becomes the image backup; its equipment images are the
# backup's setubi/plant group.
saved=$work/backup/trvnv1image_backup/file
"$build/bench/gen-filestore" "$saved" "$files" >/dev/null
mkdir -p "$saved/100/setubi"
mv "$saved/100/equip" "$saved/100/setubi/plant"
bench_installation
company=$work/files/100
echo "image backup: $(find "$saved" -type f | wc -l) files, $(du -sh "$saved" | cut -f1)"

ours=("$tool" "$work/tool" "$work/product" "$work/backup")
theirs=(cp -a "$saved/100/user" "$saved/100/setubi" "$company/")

# ratio NAME OURS THEIRS [LIMIT]: the medians of the wall seconds and of the per-run ratios.
ratio() {
  bench_ratio -f '%-36s ours %6.2f s  cp %6.2f s  ratio %.2f (median of %d)\n' 'name wall1 wall2 ratio runs' "$@"
}

logs=$work/logs
mkdir -p "$logs"
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/files" && mkdir -p "$company"
  bench_timed "$logs/fresh.ours" "${ours[@]}"
  rm -rf "$work/files" && mkdir -p "$company"
  bench_timed "$logs/fresh.theirs" "${theirs[@]}"
done
for ((i = 0; i < runs; i++)); do
  bench_timed "$logs/over.ours" "${ours[@]}"
  bench_timed "$logs/over.theirs" "${theirs[@]}"
done
"$seal" seal "$work/backup" trvnv1image_backup
# Dropping the page cache needs root; without it both read from memory.
drop() { [ "$(id -u)" -ne 0 ] || { sync; echo 3 >/proc/sys/vm/drop_caches; }; }
checked=(bash -c '"$0" check "$1" trvnv1image_backup && shift && exec "$@"' "$seal" "$work/backup" "${ours[@]}")
for ((i = 0; i < runs; i++)); do
  drop
  bench_timed "$logs/check.ours" "${checked[@]}"
  drop
  bench_timed "$logs/check.theirs" "${ours[@]}"
done
status=0
ratio "image restore into an empty store" "$logs/fresh.ours" "$logs/fresh.theirs" 1.0 || status=1
ratio "image restore over the full store" "$logs/over.ours" "$logs/over.theirs" || status=1
bench_ratio -f '%-36s checked %6.2f s  alone %6.2f s  ratio %.2f (median of %d)\n' 'name wall1 wall2 ratio runs' \
  "check + image restore / image restore" "$logs/check.ours" "$logs/check.theirs" 1.3 || status=1
exit $status
