#!/bin/sh
# arcpgrestore.bat: puts an archive of arcpgdump.bat back as the product database, with the
# database's own properties, without ever leaving the product without a database.
#
# Usage: arcpgrestore.bat PG_RESTORE HOST PORT USER DUMPFILE DBNAME DROPDB CREATEDB OWNER
#   PG_RESTORE  path of pg_restore; psql is taken from the same directory
#   HOST PORT USER  where and as whom to connect; the password comes from the file that
#               PGPASSFILE names (the tools never prompt)
#   DUMPFILE    the archive to restore
#   DBNAME      the database to replace (created when it does not exist)
#   DROPDB CREATEDB  paths of dropdb and createdb
#   OWNER       owner of the new database when the archive does not record one (none given:
#               the connecting user)
#
# Order of work:
#   1. The four programs (pg_restore, psql, dropdb, createdb) must exist and be executable;
#      the first one that does not is named and nothing is touched.
#   2. pg_restore --list reads the archive's table of contents; an unreadable archive stops
#      the script before anything is touched.
#   3. Temporary databases that earlier killed or failed runs for DBNAME left
#      (arcrestore_new_<key>_* and arcrestore_old_<key>_*, <key> derived from DBNAME) are
#      dropped.
#   4. A new database under a temporary name is created with the properties that the archive
#      records (encoding, locale, tablespace; archives of arcpgdump.bat hold them because it
#      dumps with --create), or, for an archive without them, with the encoding and locale of
#      the database to replace. The archive is restored into it, stopping at the first
#      error. Object owners and privileges are restored as the archive records them (no
#      --no-owner): the product's user must own its tables again, whoever runs the restore.
#      Then the archive's database-level properties are applied to it in one transaction:
#      owner, privileges on the database, ALTER DATABASE ... SET, ALTER ROLE ... IN DATABASE
#      ... SET, comment, connection limit.
#   5. Only then, in one transaction, the old database is renamed away and the new one takes
#      its name; sessions still connected to the old database are ended first, because a
#      database with sessions cannot be renamed. Either both renames happen or neither.
#   6. The old database is dropped.
# On a failure before step 5 the temporary database is dropped and the old one is untouched.
#
# Exit status: 0 done; 80 + the sum of these notes when the restore was done and something
# is worth saying: 1 leftovers of earlier runs were removed (one line "removed database
# NAME" each on standard output), 2 the old database could not be dropped and is kept (one
# line "kept database NAME" on standard output). Any other status is a failure (messages on
# standard error).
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

for program in "$pg_restore" "$psql" "$dropdb" "$createdb"; do
  if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    say "$(basename -- "$program") is missing or cannot be run: $program; the database was not touched"
    exit 127
  fi
done

work=
created=
swapped=
cleanup() {
  status=$?
  if [ -n "$created" ] && [ -z "$swapped" ]; then
    "$dropdb" -h "$host" -p "$port" -U "$user" -w --if-exists -- "$newdb" ||
      say "the temporary database $newdb could not be dropped"
  fi
  if [ -n "$work" ]; then
    rm -rf -- "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
work=$(mktemp -d)

if ! "$pg_restore" --list --create -- "$dump" >"$work/toc"; then
  say "the dump file cannot be read: $dump; the database was not touched"
  exit 1
fi

# Runs a step of arcpgrestore.sql (beside this script) in a maintenance database (never the
# product database, which cannot be renamed while we are connected to it). Names reach the
# SQL only as psql variables.
sqlfile=$(dirname -- "$0")/arcpgrestore.sql
maintdb=postgres
sql() {
  "$psql" -X -q -A -t -w -h "$host" -p "$port" -U "$user" -d "$maintdb" -v ON_ERROR_STOP=1 "$@"
}
step() {
  name=$1
  shift
  sql -v step="$name" "$@" -f "$sqlfile"
}
if ! sql -c 'SELECT 1' >/dev/null 2>&1; then
  maintdb=template1
fi

# The temporary databases carry a key of DBNAME, so that a run knows what earlier runs for
# the same database left, and the process id and time, so that no two runs share a name.
key=$(step key -v db="$dbname")
notes=0
leftovers=$(step leftovers -v key="$key")
# The names match [a-z0-9_]+, so splitting on blanks is safe.
for leftover in $leftovers; do
  if "$dropdb" -h "$host" -p "$port" -U "$user" -w -- "$leftover"; then
    printf 'removed database %s\n' "$leftover"
    notes=$((notes | 1))
  else
    say "the database $leftover, left by an earlier run, could not be dropped"
  fi
done

stamp=${key}_$$_$(date +%s)
newdb=arcrestore_new_$stamp
olddb=arcrestore_old_$stamp

# The database-level entries of the archive (pg_dump --create records them): the database
# itself, its properties (connection limit, settings), its comment, privileges and security
# labels; arcpgrestore.sql picks them from the table of contents. pg_restore writes their SQL
# for the archived name; arcpgrestore.sql creates the new database from it and later applies
# the rest to the new database.
step entries -v toc="$work/toc" >"$work/dblist"
props=
if [ -s "$work/dblist" ]; then
  "$pg_restore" --create --use-list="$work/dblist" --file="$work/db.sql" -- "$dump"
  props=1
  step create -v dbsql="$work/db.sql" -v new="$newdb" >/dev/null
  created=1
else
  # An archive without database properties: the encoding and locale of the database to
  # replace, owned by OWNER.
  current=$(step current -v db="$dbname")
  set -- -h "$host" -p "$port" -U "$user" -w --template=template0
  if [ -n "$owner" ]; then
    set -- "$@" --owner="$owner"
  fi
  if [ -n "$current" ]; then
    IFS='|' read -r encoding collate ctype provider icu_locale <<EOF
$current
EOF
    set -- "$@" --encoding="$encoding" --lc-collate="$collate" --lc-ctype="$ctype"
    if [ "$provider" = i ]; then
      set -- "$@" --locale-provider=icu --icu-locale="$icu_locale"
    fi
  fi
  "$createdb" "$@" -- "$newdb"
  created=1
fi

"$pg_restore" -h "$host" -p "$port" -U "$user" -w --exit-on-error --dbname="$newdb" -- "$dump"

if [ -n "$props" ]; then
  step props -1 -v dbsql="$work/db.sql" -v new="$newdb" >/dev/null
fi

exists=$(step exists -v db="$dbname")
if [ -z "$exists" ]; then
  step rename -v db="$dbname" -v new="$newdb"
  swapped=1
  if [ "$notes" -ne 0 ]; then
    exit $((80 + notes))
  fi
  exit 0
fi

# A session that connects between ending the old ones and the rename makes the rename fail
# as a whole; try again a few times, then give up with the old database in place.
tries=0
until step swap -v db="$dbname" -v new="$newdb" -v old="$olddb" >/dev/null; do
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
  printf 'kept database %s\n' "$olddb"
  notes=$((notes | 2))
fi
if [ "$notes" -ne 0 ]; then
  exit $((80 + notes))
fi
