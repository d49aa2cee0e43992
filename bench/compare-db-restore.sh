#!/usr/bin/env bash
# Times install/arcpgrestore.bat side by side with what an operator would do by hand with the
# same archive (dropdb, createdb, pg_restore -j 8), on a product database of the shape that
# matters: a table of thumbnail rows and a large table of text, bytea and jsonb with two
# indexes. Checks that the script takes at most 1.05 times as long.
#
#   bench/compare-db-restore.sh [SCALE] [RUNS]     (defaults: 1, 3)
#
# SCALE 1 is 10,000,000 thumbnail rows and 1,000,000 rows of about 2.6 kB (some 2.6 GB, 3.9 GB
# in all); 0.1 is a tenth of each. The archive is made once by install/arcpgdump.bat (custom
# format, zlib level 1). The runs of the two alternate, both replacing the same database;
# each figure is a median (the ratio: the median of the per-pair ratios). Uses the server
# that the ARC_TEST_PG* variables name, or starts a throwaway one; the database is dropped
# at the end. ARC_BENCH_DIR names the work directory (default: a new one in /tmp).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
scale=${1:-1}
runs=${2:-3}
thumb_rows=$(awk -v s="$scale" 'BEGIN { printf "%d", 10000000 * s }')
big_rows=$(awk -v s="$scale" 'BEGIN { printf "%d", 1000000 * s }')

bench_need_time
bench_pg_use
bench_work_dir compare-db-restore
bench_database restore

bench_pgpass

"$bin/createdb" "${conn[@]}" "$db"
"$bin/psql" "${conn[@]}" -X -q -v ON_ERROR_STOP=1 -d "$db" \
  -v thumb_rows="$thumb_rows" -v big_rows="$big_rows" <<'SQL'
CREATE TABLE tm_attach_thumb (id int PRIMARY KEY, sid_user int, name text, created timestamptz);
INSERT INTO tm_attach_thumb
  SELECT i, i % 20000, 'thumb_' || md5(i::text) || '.jpg', timestamptz '2024-01-01' + i * interval '1 second'
  FROM generate_series(1, :thumb_rows) i;
CREATE TABLE tm_document (id int PRIMARY KEY, title text, body text, data bytea, doc jsonb);
INSERT INTO tm_document
  SELECT i, 'document ' || md5(i::text),
         (SELECT string_agg(md5(i::text || j), ' ') FROM generate_series(1, 40) j),
         (SELECT string_agg(decode(md5(j::text || i), 'hex'), ''::bytea) FROM generate_series(1, 24) j),
         jsonb_build_object('id', i, 'owner', i % 5000, 'tags', jsonb_build_array(md5(i::text), i % 97),
                            'note', repeat(md5((i * 7)::text), 4))
  FROM generate_series(1, :big_rows) i;
CREATE INDEX tm_document_title ON tm_document (title);
ANALYZE;
SQL
echo "database: $("$bin/psql" "${conn[@]}" -X -At -d "$db" -c "SELECT pg_size_pretty(pg_database_size(current_database()))"), $thumb_rows thumbnail rows, $big_rows document rows"

mkdir -p "$work/dump"
dump=$work/dump/trvnv1db_backup.dump
"$ARC_ROOT/install/arcpgdump.bat" "$bin/pg_dump" "$ARC_TEST_PGHOST" "$ARC_TEST_PGPORT" "$ARC_TEST_PGUSER" "$dump" "$db"
echo "archive: $(du -h "$dump" | cut -f1)"

: >"$work/ours.log"
: >"$work/theirs.log"
# Each run starts from a checkpoint, so that neither pays for writing what the other left.
checkpoint() { "$bin/psql" "${conn[@]}" -X -q -d postgres -c CHECKPOINT; }
for ((i = 1; i <= runs; i++)); do
  checkpoint
  bench_timed "$work/ours.log" \
    "$ARC_ROOT/install/arcpgrestore.bat" "$bin/pg_restore" "$ARC_TEST_PGHOST" "$ARC_TEST_PGPORT" \
    "$ARC_TEST_PGUSER" "$dump" "$db" "$bin/dropdb" "$bin/createdb" "$ARC_TEST_PGUSER" >/dev/null
  checkpoint
  bench_timed "$work/theirs.log" bash -c '"$1/dropdb" "${@:4}" "$2" && "$1/createdb" "${@:4}" "$2" &&
      "$1/pg_restore" "${@:4}" -j 8 --exit-on-error -d "$2" "$3"' _ "$bin" "$db" "$dump" "${conn[@]}"
done
bench_ratio "arcpgrestore.bat against dropdb + createdb + pg_restore -j 8" \
  "$work/ours.log" "$work/theirs.log" 1.05
