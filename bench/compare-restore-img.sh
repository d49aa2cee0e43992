#!/usr/bin/env bash
# Measures arcload's image restore (the entry alone, restore-img-tool) side by side with
# `cp -a` of the same trees: the generated file store saved as an image backup is copied into
# an empty company file directory, and again over a full one. The runs of the two tools
# alternate; each figure is the median of the per-pair ratios (ours / cp), and the fresh copy
# must take at most as long as cp -a.
#
#   bench/compare-restore-img.sh [BUILD_DIR] [RUNS] [FILES]   (defaults: build, 5 runs, 20000 files)
#
# The work directory (ARC_BENCH_DIR, default a new directory under /tmp) must be on the file
# system to be measured; it is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
files=${3:-20000}

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -q time >/dev/null
  else
    echo "compare-restore-img: /usr/bin/time is missing: install the Debian package 'time'" >&2
    exit 1
  fi
fi
cmake --build "$build" --target gen-filestore restore-img-tool -j2 >/dev/null
tool=$build/bench/restore-img-tool

work=${ARC_BENCH_DIR:-$(mktemp -d /tmp/compare-restore-img.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# The generated store (company 100) becomes the image backup; its equipment images are the
# backup's setubi/plant group.
saved=$work/backup/trvnv1image_backup/file
"$build/bench/gen-filestore" "$saved" "$files" >/dev/null
mkdir -p "$saved/100/setubi"
mv "$saved/100/equip" "$saved/100/setubi/plant"
mkdir -p "$work/tool/conv/log" "$work/product/data"
printf 'dbdirfile=%s/files/\r\ncid=100\r\nmaxdir=100\r\n' "$work" >"$work/product/data/app"
company=$work/files/100
echo "image backup: $(find "$saved" -type f | wc -l) files, $(du -sh "$saved" | cut -f1)"

# timed LOG CMD...: runs CMD under /usr/bin/time, appending "seconds peak-KiB" to LOG.
timed() {
  local log=$1
  shift
  sync
  /usr/bin/time -f "%e %M" -a -o "$log" "$@"
}
ours=("$tool" "$work/tool" "$work/product" "$work/backup")
theirs=(cp -a "$saved/100/user" "$saved/100/setubi" "$company/")

# ratio NAME OURS THEIRS: prints the medians of both logs and of the per-run ratios; with
# LIMIT set, fails when the median ratio is above it.
ratio() {
  paste -d' ' "$2" "$3" | awk -v name="$1" -v limit="${LIMIT:-}" '
    { ours[NR] = $1; theirs[NR] = $3; r[NR] = ($3 > 0 ? $1 / $3 : 0) }
    function median(a, n,   i, j, t, b) {
      for (i = 1; i <= n; i++) b[i] = a[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
      return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
    }
    END { m = median(r, NR)
          printf "%-36s ours %6.2f s  cp %6.2f s  ratio %.2f (median of %d)\n",
                 name, median(ours, NR), median(theirs, NR), m, NR
          if (limit != "" && m > limit) { printf "FAIL: %s ratio above %s\n", name, limit; exit 1 } }'
}

logs=$work/logs
mkdir -p "$logs"
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/files" && mkdir -p "$company"
  timed "$logs/fresh.ours" "${ours[@]}"
  rm -rf "$work/files" && mkdir -p "$company"
  timed "$logs/fresh.theirs" "${theirs[@]}"
done
for ((i = 0; i < runs; i++)); do
  timed "$logs/over.ours" "${ours[@]}"
  timed "$logs/over.theirs" "${theirs[@]}"
done
status=0
LIMIT=1.0 ratio "image restore into an empty store" "$logs/fresh.ours" "$logs/fresh.theirs" || status=1
ratio "image restore over the full store" "$logs/over.ours" "$logs/over.theirs" || status=1
exit $status
