#!/bin/sh
# arcpgrestore.bat: puts an archive of arcpgdump.bat back as the product database, without
# ever leaving the product without a database.
#
# Usage: arcpgrestore.bat PG_RESTORE HOST PORT USER DUMPFILE DBNAME DROPDB CREATEDB OWNER
#   PG_RESTORE  path of pg_restore; psql is taken from the same directory
#   HOST PORT USER  where and as whom to connect; the password comes from the file that
#               PGPASSFILE names (the tools never prompt)
#   DUMPFILE    the archive to restore
#   DBNAME      the database to replace (created when it does not exist)
#   DROPDB CREATEDB  paths of dropdb and createdb
#   OWNER       owner of the new database (none given: the connecting user)
#
# Order of work:
#   1. pg_restore --list reads the archive's table of contents; an unreadable archive stops
#      the script before anything is touched.
#   2. A new database under a temporary name is created with the encoding and locale of the
#      old one and the archive is restored into it, stopping at the first error. Object owners
#      and privileges are restored as the archive records them (no --no-owner): the product's
#      user must own its tables again, whoever runs the restore.
#   3. Only then, in one transaction, the old database is renamed away and the new one takes
#      its name; sessions still connected to the old database are ended first, because a
#      database with sessions cannot be renamed. Either both renames happen or neither.
#   4. The old database is dropped.
# On a failure before step 3 the temporary database is dropped and the old one is untouched.
# Exit status 0 on success, non-zero on any failure (messages on standard error).
set -eu

say() { printf 'arcpgrestore: %s\n' "$*" >&2; }

if [ $# -ne 9 ]; then
  say "usage: arcpgrestore.bat PG_RESTORE HOST PORT USER DUMPFILE DBNAME DROPDB CREATEDB OWNER"
  exit 2
fi
pg_restore=$1
host=$2
port=$3
user=$4
dump=$5
dbname=$6
dropdb=$7
createdb=$8
owner=$9
psql=$(dirname -- "$pg_restore")/psql

if [ -z "$dbname" ]; then
  say "no database name given"
  exit 2
fi

if ! "$pg_restore" --list -- "$dump" >/dev/null; then
  say "the dump file cannot be read: $dump; the database was not touched"
  exit 1
fi

stamp=$$_$(date +%s)
newdb=arcrestore_new_$stamp
olddb=arcrestore_old_$stamp
created=
swapped=

# Runs the SQL on standard input in a maintenance database (never the product database, which
# cannot be renamed while we are connected to it). Names reach the SQL only as psql
# variables, quoted there as identifiers (:"name") or literals (:'name').
maintdb=postgres
sql() {
  "$psql" -X -q -w -h "$host" -p "$port" -U "$user" -d "$maintdb" -v ON_ERROR_STOP=1 "$@"
}
if ! sql -c 'SELECT 1' >/dev/null 2>&1; then
  maintdb=template1
fi

cleanup() {
  status=$?
  if [ -n "$created" ] && [ -z "$swapped" ]; then
    "$dropdb" -h "$host" -p "$port" -U "$user" -w --if-exists -- "$newdb" ||
      say "the temporary database $newdb could not be dropped"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Encoding and locale of the database to replace; nothing when it does not exist.
props=$(sql -A -t -F '|' -v db="$dbname" <<'SQL'
SELECT pg_encoding_to_char(d.encoding), d.datcollate, d.datctype,
       coalesce(to_jsonb(d) ->> 'datlocprovider', 'c'),
       coalesce(to_jsonb(d) ->> 'daticulocale', to_jsonb(d) ->> 'datlocale', '')
  FROM pg_database d
 WHERE d.datname = :'db';
SQL
)

set -- -h "$host" -p "$port" -U "$user" -w --template=template0
if [ -n "$owner" ]; then
  set -- "$@" --owner="$owner"
fi
if [ -n "$props" ]; then
  IFS='|' read -r encoding collate ctype provider icu_locale <<EOF
$props
EOF
  set -- "$@" --encoding="$encoding" --lc-collate="$collate" --lc-ctype="$ctype"
  if [ "$provider" = i ]; then
    set -- "$@" --locale-provider=icu --icu-locale="$icu_locale"
  fi
fi
"$createdb" "$@" -- "$newdb"
created=1

"$pg_restore" -h "$host" -p "$port" -U "$user" -w --exit-on-error --dbname="$newdb" -- "$dump"

if [ -z "$props" ]; then
  sql -v db="$dbname" -v new="$newdb" <<'SQL'
ALTER DATABASE :"new" RENAME TO :"db";
SQL
  swapped=1
  exit 0
fi

# A session that connects between ending the old ones and the rename makes the rename fail
# as a whole; try again a few times, then give up with the old database in place.
tries=0
until sql -v db="$dbname" -v new="$newdb" -v old="$olddb" <<'SQL'
BEGIN;
SELECT count(pg_terminate_backend(pid)) AS ended_sessions
  FROM pg_stat_activity
 WHERE datname = :'db' AND pid <> pg_backend_pid();
ALTER DATABASE :"db" RENAME TO :"old";
ALTER DATABASE :"new" RENAME TO :"db";
COMMIT;
SQL
do
  tries=$((tries + 1))
  if [ "$tries" -ge 3 ]; then
    say "the restored database could not take the place of $dbname; the database was not changed"
    exit 1
  fi
  sleep 1
done
swapped=1

if ! "$dropdb" -h "$host" -p "$port" -U "$user" -w -- "$olddb"; then
  say "$dbname is restored, but its previous contents are kept as $olddb and could not be dropped"
  exit 1
fi
