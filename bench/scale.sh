#!/usr/bin/env bash
# Runs arcsave and arcload with target "3" at scale, side by side with what an administrator
# would run instead, on a generated file store of FILES files and a product database whose
# three thumbnail tables hold ROWS rows:
#   arcsave   against  cp -a of the users' directories (exactly those that arcsave copies: the
#                      thumbnails' directories are made only after the save rounds)
#                      + pg_dump -Fc (default compression)
#   arcsave again, its earlier backup in place (every run but the first finds one), against
#                      rm -rf of the earlier copy + cp -a + pg_dump, all inside the timing
#   arcsave target "1" (images only) against cp -a, xargs -P 8 cp -a (one per bucket) and
#                      bare-copy (8 threads, no hashing, no flush: the limit)
#   arcload   against  cp -a of them back + rm of the thumbnails that the rows name
#                      + dropdb, createdb, pg_restore; and each once more right after
# Prints the median wall, cpu and peak memory of each side and the median of the per-round
# ratios (limits: arcsave 0.7, arcload 0.9; arcsave seals its backup with a manifest of every
# file's size and SHA-256, and arcload verifies it before it restores), the peak memory of both programs (limit 64 MiB)
# and the largest single directory of the store; also the peers with the flush that arcsave
# makes before it reports success (sync -f of the backup), and the time of each step of the
# programs' last runs from the time stamps of their main logs.
#
#   bench/scale.sh [BUILD_DIR] [RUNS] [FILES] [ROWS] [LARGEST]
#   (defaults: build, 3, 200000, 1000000, 64: the users' files 2-LARGEST KiB, see gen-filestore)
#
# Before each arcload round and each peer round, one thumbnail file in ten of the cabinet and
# chatter rows is (re)made, so that both sides delete the same files. The work directory
# (ARC_BENCH_DIR, default a new directory under /tmp) must be on the file system to be measured
# and have room for three copies of the store (7 GB each at 200,000 files); it is removed at
# the end. Uses the server that the ARC_TEST_PG* variables name, or
# starts a throwaway one.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
build=$(cd "${1:-$ARC_ROOT/build}" && pwd)
runs=${2:-3}
files=${3:-200000}
rows=${4:-1000000}
largest=${5:-64}

bench_need_time
cmake --build "$build" --target arcsave arcload gen-filestore bare-copy -j2 >/dev/null

bench_pg_use
bench_work_dir scale
bench_database scale
export PGPASSWORD=$ARC_TEST_PGPASSWORD
sql() { "$bin/psql" "${conn[@]}" -X -q -v ON_ERROR_STOP=1 -d "$db" "$@"; }

# The file store (company 100, buckets of 100 user ids) and the installation.
"$build/bench/gen-filestore" "$work/files" "$files" 6 "$largest" >/dev/null
company=$work/files/100
users=$(find "$company/user" -mindepth 2 -maxdepth 2 -type d | wc -l)
bench_installation
mkdir -p "$work/peer"

# The database: a profile image row and a bookmark per user, the rest of ROWS shared by
# cabinet attachments (60 %) and chatter attachments (40 %), spread over 10 files per cabinet
# folder and 365 chatter days.
cab=$(((rows - users) * 6 / 10))
chat=$((rows - users - cab))
"$bin/createdb" "${conn[@]}" "$db"
sql -f "$ARC_ROOT/install/schema.sql"
sql <<SQL
INSERT INTO TM_ATTACH_USER (ID, Name, filename, dispname)
  SELECT i, 'user ' || i, 'profile.jpg', 'profile' FROM generate_series(1, $users) i;
INSERT INTO TMPR_BOOKMARK (id, SID_USER, name, url)
  SELECT i, i, 'bookmark ' || i, 'https://example.com/' || i FROM generate_series(1, $users) i;
INSERT INTO TTPR_ATTACH_CAB (id, sid_user, savefolder, name, filename, dispname, UserName)
  SELECT i, i % $users + 1, i / 10, 'document ' || i, 'doc' || i || '.jpg', 'doc' || i || '.jpg',
         'user ' || (i % $users + 1)
  FROM generate_series(1, $cab) i;
INSERT INTO TT_ATTACH_CHAT_CONT (id, cretime, filename, Name, dispname)
  SELECT i, to_char(date '2024-01-01' + i % 365, 'YYYYMMDD') || '093000', 'chat' || i || '.png',
         'user', 'chat' || i || '.png'
  FROM generate_series(1, $chat) i;
VACUUM ANALYZE;
SQL

# The thumbnails that the rows name, relative to the company directory; one in ten of the
# cabinet and chatter ones is made before each round.
thumbs_sql="
SELECT 'user/' || (ID / 100 + 1) || '/' || ID || '/uset/' || regexp_replace(filename, '(\.[^.]*)?$', '_thum\1')
  FROM TM_ATTACH_USER WHERE filename IS NOT NULL
UNION ALL
SELECT 'user/' || (sid_user / 100 + 1) || '/' || sid_user || '/cabinet/' || (savefolder / 100 + 1) || '/'
       || savefolder || '/' || id || '/' || regexp_replace(filename, '(\.[^.]*)?$', '_thum\1')
  FROM TTPR_ATTACH_CAB WHERE filename IS NOT NULL
UNION ALL
SELECT 'chatter/' || substr(cretime, 3, 6) || '/' || id || '/' || regexp_replace(filename, '(\.[^.]*)?$', '_thum\1')
  FROM TT_ATTACH_CHAT_CONT WHERE filename IS NOT NULL"
sql -At -c "$thumbs_sql" | sed -n '/^user\/[0-9]*\/[0-9]*\/uset\//d; 0~10p' >"$work/thumbs"
# Their directories are made after the save rounds, so that the store that both sides save
# holds only what arcsave copies.
make_thumb_dirs() { (cd "$company" && sed 's|/[^/]*$||' "$work/thumbs" | xargs -d '\n' mkdir -p); }
make_thumbs() { (cd "$company" && xargs -d '\n' touch <"$work/thumbs"); }
largest=$(find "$work/files" -mindepth 1 -printf '%h\n' | sort | uniq -c | sort -rn | awk 'NR == 1 { print $1 }')
echo "store: $(find "$company" -type f | wc -l) files of $users users, $(du -sh "$company" | cut -f1)," \
  "largest directory $largest entries; database: $(sql -At -c 'SELECT
  (SELECT count(*) FROM TM_ATTACH_USER) + (SELECT count(*) FROM TTPR_ATTACH_CAB) + (SELECT count(*) FROM TT_ATTACH_CHAT_CONT)')" \
  "thumbnail rows, $(sql -At -c "SELECT pg_size_pretty(pg_database_size('$db'))"), $(wc -l <"$work/thumbs") thumbnail files"

args=("$work/tool" "$work/product" "$ARC_TEST_PGHOST" "$ARC_TEST_PGPORT" "$ARC_TEST_PGUSER"
      "$ARC_TEST_PGPASSWORD" "$db" "" "$work/backup/" 3 "$ARC_TEST_PGUSER" "$ARC_TEST_PGPASSWORD"
      "$(dirname "$bin")")
peer_dump=$work/peer/db.dump

# The peers as scripts of their own, so that /usr/bin/time sees each as one command.
q() { printf '%q ' "$@"; }
cat >"$work/peer-save" <<EOF
set -e
cp -a $(q "$company/user" "$work/peer/")
$(q "$bin/pg_dump" "${conn[@]}")-Fc -f $(q "$peer_dump" "$db")
EOF
cat >"$work/peer-resave" <<EOF
set -e
rm -rf $(q "$work/peer/user")
bash $(q "$work/peer-save")
EOF
cat >"$work/peer-xargs" <<EOF
set -e
mkdir -p $(q "$work/peer/user")
cd $(q "$company/user") && ls | xargs -P 8 -I{} cp -a {} $(q "$work/peer/user/")
EOF
cat >"$work/peer-load" <<EOF
set -e
cp -a $(q "$work/peer/user/." "$company/user/")
$(q "$bin/psql" "${conn[@]}")-X -At -v ON_ERROR_STOP=1 -d $(q "$db")-c $(q "$thumbs_sql")|
  (cd $(q "$company") && xargs -d '\n' rm -f)
$(q "$bin/dropdb" "${conn[@]}" "$db")
$(q "$bin/createdb" "${conn[@]}" "$db")
$(q "$bin/pg_restore" "${conn[@]}")--exit-on-error -d $(q "$db" "$peer_dump")
EOF
status_of() { sed -n 's/^status=\([0-9]*\).*/\1/p' "$work/tool/conv/$1.sts"; }

logs=$work/logs
mkdir -p "$logs"
img_args=("${args[@]}")
img_args[9]=1
# keep_log NAME PROGRAM: keeps the main log of the run that just ended as $logs/NAME.log.
keep_log() { cp "$work/tool/conv/log/$2.log" "$logs/$1.log"; }
# The store and the database reach the disk first, so that the first round's write-back is
# no one side's.
sync
for ((i = 0; i < runs; i++)); do
  # The first run: nothing saved yet on either side.
  rm -rf "$work/backup"/* "$work/peer"/*
  bench_timed "$logs/save.ours" "$build/arcsave" "${args[@]}"
  [ "$(status_of backup)" = 0 ] || { echo "scale: arcsave ended with status $(status_of backup)" >&2; exit 1; }
  keep_log save backup
  bench_timed "$logs/save.theirs" bash "$work/peer-save"
  # The run after it, on what the first one left (removing that is the run's own work).
  bench_timed "$logs/resave.ours" "$build/arcsave" "${args[@]}"
  [ "$(status_of backup)" = 0 ] || { echo "scale: arcsave ended with status $(status_of backup)" >&2; exit 1; }
  keep_log resave backup
  bench_timed "$logs/resave.theirs" bash "$work/peer-resave"
  rm -rf "$work/peer"/*
  bench_timed "$logs/save.theirs-sync" bash -c 'bash "$1/peer-save" && sync -f "$1/peer"' bash "$work"
  # The images alone, first copies, against the parallel peers and the bare limit.
  rm -rf "$work/backup"/* "$work/peer"/*
  bench_timed "$logs/img.ours" "$build/arcsave" "${img_args[@]}"
  [ "$(status_of backup)" = 0 ] || { echo "scale: arcsave ended with status $(status_of backup)" >&2; exit 1; }
  keep_log img backup
  bench_timed "$logs/img.cp" cp -a "$company/user" "$work/peer/"
  rm -rf "$work/peer"/*
  bench_timed "$logs/img.xargs" bash "$work/peer-xargs"
  rm -rf "$work/peer"/*
  bench_timed "$logs/img.bare" "$build/bench/bare-copy" "$company/user" "$work/peer/user" 8
done
# arcload restores the last backup of target 3, the peer its own copy and dump.
rm -rf "$work/backup"/* "$work/peer"/*
"$build/arcsave" "${args[@]}" >/dev/null
[ "$(status_of backup)" = 0 ] || { echo "scale: arcsave ended with status $(status_of backup)" >&2; exit 1; }
bash "$work/peer-save"
make_thumb_dirs
for ((i = 0; i < runs; i++)); do
  make_thumbs
  bench_timed "$logs/load.ours" "$build/arcload" "${args[@]}"
  [ "$(status_of restore)" = 0 ] || { echo "scale: arcload ended with status $(status_of restore)" >&2; exit 1; }
  keep_log load restore
  make_thumbs
  bench_timed "$logs/load.theirs" bash "$work/peer-load"
  # Once more right after, as when a restore is repeated.
  bench_timed "$logs/reload.ours" "$build/arcload" "${args[@]}"
  [ "$(status_of restore)" = 0 ] || { echo "scale: arcload ended with status $(status_of restore)" >&2; exit 1; }
  keep_log reload restore
  bench_timed "$logs/reload.theirs" bash "$work/peer-load"
done
make_thumbs
"$build/arcload" "${args[@]}" >/dev/null
if [ -n "$(cd "$company" && xargs -d '\n' ls -d 2>/dev/null <"$work/thumbs")" ]; then
  echo "scale: thumbnails are left after the restore" >&2
  exit 1
fi

echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
bench_ratio "arcsave target 3 / cp -a + pg_dump -Fc" "$logs/save.ours" "$logs/save.theirs" 0.7 || status=1
bench_ratio "arcsave target 3 / cp -a + pg_dump -Fc + sync -f" "$logs/save.ours" "$logs/save.theirs-sync"
bench_ratio "arcsave target 3 again / rm -rf + cp -a + pg_dump -Fc" "$logs/resave.ours" "$logs/resave.theirs"
bench_ratio "arcsave target 3 again / arcsave target 3 first" "$logs/resave.ours" "$logs/save.ours"
bench_ratio "arcsave target 1 / cp -a" "$logs/img.ours" "$logs/img.cp"
bench_ratio "arcsave target 1 / xargs -P 8 cp -a" "$logs/img.ours" "$logs/img.xargs"
bench_ratio "arcsave target 1 / bare-copy, 8 threads" "$logs/img.ours" "$logs/img.bare"
bench_ratio "arcload target 3 / cp -a + rm + dropdb, createdb, pg_restore" "$logs/load.ours" "$logs/load.theirs" 0.9 || status=1
bench_ratio "arcload target 3 again / the same peer again" "$logs/reload.ours" "$logs/reload.theirs"
# The steps of the last run of each kind: the seconds from each line of its main log to the next
# (the progress lines, which end in no full stop, left out: the time from an entry's start line
# to the next is the entry's).
for run in save resave img load reload; do
  echo "steps of the last $run run (seconds from each main-log line to the next):"
  awk '{ sub(/\r$/, ""); split($2, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]; $1 = ""; $2 = ""
         m = substr($0, 3)
         if (m !~ /。$/) next
         if (NR > 1) printf "  %7.2f  %s\n", s - p, l
         p = s; l = m }
       END { printf "  %7s  %s\n", "", l }' "$logs/$run.log"
done
peak=$(cat "$logs/save.ours" "$logs/resave.ours" "$logs/load.ours" "$logs/reload.ours" | awk '$4 > m { m = $4 } END { print m }')

echo "peak memory of arcsave and arcload: $peak KiB (limit 65536 KiB)"
[ "$peak" -le 65536 ] || status=1
exit $status
