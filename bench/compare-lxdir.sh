#!/usr/bin/env bash
# Measures CopyTree and DeleteTree side by side with cp and rm on a generated file store:
# fresh copy vs `cp -a`, re-copy onto a full destination vs `cp -a SRC/. DST/`, delete vs
# `rm -rf`, and the peak memory of a copy for two store sizes. The runs of the two tools
# alternate; each figure is the median of the per-pair ratios (ours / theirs).
#
#   bench/compare-lxdir.sh [BUILD_DIR] [RUNS] [FILES]   (defaults: build, 5 runs, 20000 files)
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
cmake --build "$build" --target gen-filestore lxdir-tool -j2 >/dev/null
tool=$build/bench/lxdir-tool

bench_work_dir compare-lxdir
src=$work/src
dst=$work/dst
"$build/bench/gen-filestore" "$src" "$files" >/dev/null
"$build/bench/gen-filestore" "$work/small" $((files / 10)) >/dev/null
echo "store: $(find "$src" -type f | wc -l) files, $(find "$src" -type d | wc -l) directories, $(du -sh "$src" | cut -f1)"

# Deleting and overwriting free blocks, and the file system discards freed blocks at the next
# journal commit, after the command may have ended: for those the timed command ends with a
# sync of its own (timed_sync), so that each tool pays for its own discards. A fresh copy frees
# nothing; its data is written back by the sync before the next run.
timed_sync() {
  local log=$1
  shift
  bench_timed "$log" sh -c '"$@" && sync' sh "$@"
}
# ratio NAME OURS THEIRS: the medians of the wall seconds and of the per-run wall and cpu ratios.
ratio() {
  bench_ratio -f '%-36s ours %6.2f s  theirs %6.2f s  ratio %.2f (cpu %.2f), median of %d\n' \
    'name wall1 wall2 ratio cpuratio runs' "$@"
}

logs=$work/logs
mkdir -p "$logs"

# Fresh copy: the destination does not exist.
for ((i = 0; i < runs; i++)); do
  rm -rf "$dst"
  bench_timed "$logs/fresh.ours" "$tool" copy "$src" "$dst"
  rm -rf "$dst"
  bench_timed "$logs/fresh.theirs" cp -a "$src" "$dst"
done
ratio "CopyTree fresh / cp -a" "$logs/fresh.ours" "$logs/fresh.theirs"

# The copy must be a copy: the same files with the same contents, modes, sizes and times.
rm -rf "$dst"
"$tool" copy "$src" "$dst"
listing() { (cd "$1" && find . -type f -printf '%P %m %s %T@ %u:%g\n' | sort); }
if ! diff -rq "$src" "$dst" >/dev/null || [ "$(listing "$src")" != "$(listing "$dst")" ]; then
  echo "compare-lxdir: CopyTree did not copy the store faithfully" >&2
  exit 1
fi

# Re-copy: every file of the full destination is replaced.
rm -rf "$dst"
cp -a "$src" "$dst"
for ((i = 0; i < runs; i++)); do
  timed_sync "$logs/recopy.ours" "$tool" copy "$src" "$dst"
  timed_sync "$logs/recopy.theirs" cp -a "$src/." "$dst/"
done
ratio "CopyTree re-copy / cp -a SRC/. DST/" "$logs/recopy.ours" "$logs/recopy.theirs"

# Delete.
for ((i = 0; i < runs; i++)); do
  rm -rf "$dst"
  cp -a "$src" "$dst"
  timed_sync "$logs/delete.ours" "$tool" delete "$dst"
  cp -a "$src" "$dst"
  timed_sync "$logs/delete.theirs" rm -rf "$dst"
done
ratio "DeleteTree / rm -rf" "$logs/delete.ours" "$logs/delete.theirs"

# Peak memory of a fresh copy, for the whole store and for one tenth of it.
rm -rf "$dst"
/usr/bin/time -f "%M" -o "$logs/peak.large" "$tool" copy "$src" "$dst"
rm -rf "$dst"
/usr/bin/time -f "%M" -o "$logs/peak.small" "$tool" copy "$work/small" "$dst"
rm -rf "$dst"
/usr/bin/time -f "%M" -o "$logs/peak.cp" cp -a "$src" "$dst"
echo "peak memory of a copy: $(cat "$logs/peak.large") KiB for $files files," \
  "$(cat "$logs/peak.small") KiB for $((files / 10)) files (cp -a: $(cat "$logs/peak.cp") KiB)"
