# Shared pieces of the benchmark scripts that compare a whole program run with its peer
# commands. Source it after scripts/lib/common.sh.

bench_exit_steps=()

# bench_at_exit 'COMMANDS': runs COMMANDS (a string expanded and run then, as trap runs it) when
# the script exits, the steps added last first; a step that fails does not stop the others.
bench_at_exit() {
  bench_exit_steps=("$1" ${bench_exit_steps[@]+"${bench_exit_steps[@]}"})
  trap bench_run_exit_steps EXIT
}
bench_run_exit_steps() {
  local step
  for step in ${bench_exit_steps[@]+"${bench_exit_steps[@]}"}; do eval "$step" || true; done
}

# bench_pg_use: uses the server that the ARC_TEST_PG* variables name, or starts a throwaway one
# (arc_pg_start) that is stopped when the script exits. Sets bin to the server's program
# directory and conn to the host, port, user and -w options of its client programs.
bench_pg_use() {
  if [ -z "${ARC_TEST_PGHOST:-}" ]; then
    bench_at_exit arc_pg_stop
    arc_pg_start
  fi
  bin=$ARC_TEST_PGBIN
  conn=(-h "$ARC_TEST_PGHOST" -p "$ARC_TEST_PGPORT" -U "$ARC_TEST_PGUSER" -w)
}

# bench_pgpass: a password file $work/pgpass.conf for the server of bench_pg_use, named by
# PGPASSFILE, and no PGPASSWORD: the tools read the password as they do under the programs.
bench_pgpass() {
  (umask 077 && printf '%s:%s:*:%s:%s\n' "$ARC_TEST_PGHOST" "$ARC_TEST_PGPORT" "$ARC_TEST_PGUSER" \
    "$ARC_TEST_PGPASSWORD" >"$work/pgpass.conf")
  export PGPASSFILE=$work/pgpass.conf
  unset PGPASSWORD
}

# bench_work_dir NAME: sets work to ARC_BENCH_DIR (created if missing) or else to a new
# directory /tmp/NAME.XXXXXX, and removes it when the script exits.
bench_work_dir() {
  work=${ARC_BENCH_DIR:-$(mktemp -d "/tmp/$1.XXXXXX")}
  mkdir -p "$work"
  bench_at_exit 'rm -rf "$work"'
}

# bench_database NAME: sets db to the name of a database of this script's own on the server of
# bench_pg_use (arcbench_NAME_<pid>), which is dropped when the script exits.
bench_database() {
  db=arcbench_$1_$$
  bench_at_exit '"$bin/dropdb" "${conn[@]}" --if-exists "$db"'
}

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

# bench_ratio [-f FORMAT FIELDS] NAME OURS THEIRS [LIMIT]: prints the medians of two logs of
# bench_timed (wall, cpu, peak memory) and the median of the per-round ratios ours / theirs;
# with LIMIT, fails when the median wall ratio is above it. -f prints the line with the printf
# FORMAT instead, given the values that FIELDS names (blank-separated, in order, out of: name,
# wall1, cpu1, peak1, wall2, cpu2, peak2, ratio, cpuratio, runs; 1 is ours, 2 theirs).
bench_ratio() {
  local format='' fields=''
  if [ "$1" = -f ]; then
    format=$2 fields=$3
    shift 3
  fi
  paste -d' ' "$2" "$3" | awk -v name="$1" -v limit="${4:-}" -v format="$format" -v fields="$fields" '
    { w1[NR] = $1; c1[NR] = $2 + $3; m1[NR] = $4; w2[NR] = $5; c2[NR] = $6 + $7; m2[NR] = $8
      r[NR] = ($5 > 0 ? $1 / $5 : 0); rc[NR] = (c2[NR] > 0 ? c1[NR] / c2[NR] : 0) }
    function median(a, n,   i, j, t, b) {
      for (i = 1; i <= n; i++) b[i] = a[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
      return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
    }
    END {
      m = median(r, NR)
      v["name"] = name; v["wall1"] = median(w1, NR); v["cpu1"] = median(c1, NR); v["peak1"] = median(m1, NR)
      v["wall2"] = median(w2, NR); v["cpu2"] = median(c2, NR); v["peak2"] = median(m2, NR)
      v["ratio"] = m; v["cpuratio"] = median(rc, NR); v["runs"] = NR
      if (format == "") {
        format = "%s: ours %.2f s (cpu %.2f s, peak %d KiB), theirs %.2f s (cpu %.2f s, peak %d KiB): ratio %.2f wall, %.2f cpu (median of %d)\n"
        fields = "name wall1 cpu1 peak1 wall2 cpu2 peak2 ratio cpuratio runs"
      }
      n = split(fields, f, " ")
      for (i = 1; i <= n; i++) a[i] = v[f[i]]
      printf format, a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]
      if (limit != "" && m > limit) { printf "%s: ratio %.2f is above %s\n", name, m, limit; exit 1 }
    }'
}

# bench_rate CSV NAME: the items per second of Google Benchmark NAME in its CSV report CSV.
bench_rate() { awk -F, -v name="$2" 'index($1, name) == 2 { print int($7) }' "$1"; }

# bench_median: the median of the numbers on standard input, one a line.
bench_median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_installation: lays out below $work the installation the programs run in: the tool
# base from install/ with its conv/log, the product settings file pointing at the file store
# $work/files/ (company 100, 100 user ids per bucket), and the backup directory.
bench_installation() {
  mkdir -p "$work/tool/conv/log" "$work/product/data" "$work/backup"
  cp -a "$ARC_ROOT/install/." "$work/tool/"
  printf 'dbdirfile=%s/files/\r\ncid=100\r\nmaxdir=100\r\n' "$work" >"$work/product/data/app"
}

# bench_profile_store DB FILES: a generated file store of FILES files in the users' profile
# directories ($users, $count users), the installation (bench_installation), the database DB
# with the schema and one TM_ATTACH_USER row per user, and in the array arcsave the command
# line of arcsave target "1" on them (with $build, $work, $bin and conn set).
bench_profile_store() {
  "$build/bench/gen-filestore" "$work/files" "$2" 0 >/dev/null
  users=$work/files/100/user
  count=$(find "$users" -mindepth 2 -maxdepth 2 -type d | wc -l)
  bench_installation
  "$bin/createdb" "${conn[@]}" "$1"
  "$bin/psql" "${conn[@]}" -X -q -v ON_ERROR_STOP=1 -d "$1" -f "$ARC_ROOT/install/schema.sql"
  "$bin/psql" "${conn[@]}" -X -q -v ON_ERROR_STOP=1 -d "$1" \
    -c "INSERT INTO TM_ATTACH_USER (ID, filename) SELECT i, 'profile.jpg' FROM generate_series(1, $count) i"
  echo "store: $(find "$users" -type f | wc -l) files of $count users, $(du -sh "$users" | cut -f1)"
  arcsave=("$build/arcsave" "$work/tool" "$work/product" "$ARC_TEST_PGHOST" "$ARC_TEST_PGPORT"
           "$ARC_TEST_PGUSER" "$ARC_TEST_PGPASSWORD" "$1" "" "$work/backup/" 1
           "$ARC_TEST_PGUSER" "$ARC_TEST_PGPASSWORD" "$(dirname "$bin")")
}
