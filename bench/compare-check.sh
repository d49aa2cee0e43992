#!/usr/bin/env bash
# Times the check of a sealed image backup (what arcload verifies before it restores: every
# file read and hashed, on up to 8 threads, held against the manifest; bench/SealTool.cpp's
# "check") side by side with `sha256sum` on 8 processes over the same files. The cache is warm
# (one untimed `sha256sum` pass first), or with COLD=1 (as root) dropped before every run.
#
#   [COLD=1] bench/compare-check.sh [BUILD_DIR] [RUNS] [FILES]   (defaults: build, 3, 100000)
#
# The backup comes from gen-filestore (FILES files, 2-64 KiB each, and 6 of several MiB). The
# runs of the two commands take turns; the ratio is the median of the per-round ratios. The work
# directory (ARC_BENCH_DIR, default a new directory under /tmp) must be on the file system to be
# measured; it is removed at the end.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)
runs=${2:-3}
files=${3:-100000}
cold=${COLD:-0}
if [ "$cold" = 1 ] && [ "$(id -u)" != 0 ]; then
  echo "compare-check: COLD=1 drops the page cache, which needs root" >&2
  exit 1
fi

bench_need_time
cmake --build "$build" --target gen-filestore seal-tool -j2 >/dev/null
bench_work_dir compare-check
backup=$work/backup
"$build/bench/gen-filestore" "$backup/trvnv1image_backup" "$files" >/dev/null
"$build/bench/seal-tool" seal "$backup" trvnv1image_backup
echo "backup: $(find "$backup/trvnv1image_backup" -type f | wc -l) files, $(du -sh "$backup/trvnv1image_backup" | cut -f1)," \
  "cache $([ "$cold" = 1 ] && echo cold || echo warm)"
cat >"$work/sums" <<EOF
cd $(printf '%q' "$backup") && find trvnv1image_backup -type f -print0 | xargs -0 -P 8 -n 1000 sha256sum >/dev/null
EOF
# drop: empties the page cache for a cold run (bench_timed's flush then finds nothing to write).
drop() { if [ "$cold" = 1 ]; then sync && echo 3 >/proc/sys/vm/drop_caches; fi; }
[ "$cold" = 1 ] || bash "$work/sums"
logs=$work/logs
mkdir -p "$logs"
for ((i = 0; i < runs; i++)); do
  drop
  bench_timed "$logs/ours" "$build/bench/seal-tool" check "$backup" trvnv1image_backup
  drop
  bench_timed "$logs/theirs" bash "$work/sums"
done
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
bench_ratio "check / sha256sum on 8 processes" "$logs/ours" "$logs/theirs" 1.5
