# Shared pieces of the benchmark scripts that compare a whole program run with its peer
# commands. Source it after scripts/lib/common.sh.

# bench_need_time: makes sure /usr/bin/time exists (installs the Debian package "time" as root).
bench_need_time() {
  [ -x /usr/bin/time ] && return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -q time >/dev/null
  else
    echo "$(basename "$0"): /usr/bin/time is missing: install the Debian package 'time'" >&2
    return 1
  fi
}

# bench_timed LOG CMD...: flushes what earlier steps left to disk, then runs CMD under
# /usr/bin/time, appending "wall-seconds user-seconds system-seconds peak-KiB" to LOG.
bench_timed() {
  local log=$1
  shift
  sync
  /usr/bin/time -f "%e %U %S %M" -a -o "$log" "$@"
}

# bench_ratio NAME OURS THEIRS [LIMIT]: prints the medians of two logs of bench_timed (wall,
# cpu, peak memory) and the median of the per-round ratios ours / theirs; with LIMIT, fails
# when the median wall ratio is above it.
bench_ratio() {
  paste -d' ' "$2" "$3" | awk -v name="$1" -v limit="${4:-}" '
    { w1[NR] = $1; c1[NR] = $2 + $3; m1[NR] = $4; w2[NR] = $5; c2[NR] = $6 + $7; m2[NR] = $8
      r[NR] = ($5 > 0 ? $1 / $5 : 0); rc[NR] = (c2[NR] > 0 ? c1[NR] / c2[NR] : 0) }
    function median(a, n,   i, j, t, b) {
      for (i = 1; i <= n; i++) b[i] = a[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
      return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
    }
    END {
      m = median(r, NR)
      printf "%s: ours %.2f s (cpu %.2f s, peak %d KiB), theirs %.2f s (cpu %.2f s, peak %d KiB): ratio %.2f wall, %.2f cpu (median of %d)\n",
        name, median(w1, NR), median(c1, NR), median(m1, NR), median(w2, NR), median(c2, NR),
        median(m2, NR), m, median(rc, NR), NR
      if (limit != "" && m > limit) { printf "%s: ratio %.2f is above %s\n", name, m, limit; exit 1 }
    }'
}
