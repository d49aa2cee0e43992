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
#   2. Work folders that killed runs left beside DUMPFILE (arcpgrestore.XXXXXX) are removed,
#      and this run makes its own there: nothing is written outside DUMPFILE's folder.
#   3. pg_restore --list reads the archive's table of contents; an unreadable archive stops
#      the script before anything is touched.
#   4. Temporary databases that earlier killed or failed runs for DBNAME left
#      (arcrestore_new_<key>_* and arcrestore_old_<key>_*, <key> derived from DBNAME) are
#      dropped.
#   5. A new database under a temporary name is created with the encoding, locale and
#      tablespace that the archive records (archives of arcpgdump.bat hold them because it
#      dumps with --create), or, for an archive without them, with the encoding and locale of
#      the database to replace. The archive is restored into it with as many jobs as there are
#      processors (at most 8), stopping at the first error. Object owners and privileges are
#      restored as the archive records them (no --no-owner): the product's user must own its
#      tables again, whoever runs the restore.
#   6. Sessions on DBNAME that USER may not end (a superuser's) are waited for up to ten
#      seconds; one that stays stops the restore, named, before anything changed.
#   7. Only then, in one transaction: the client sessions on DBNAME are ended, the old
#      database is renamed away, the new one takes its name, and the archive's database-level
#      statements (owner, privileges, settings, per-role settings, comment, connection limit)
#      are applied to it under that final name. A statement that USER may not apply is left
#      out and named (the data is restored all the same). Either all of it happens or none.
#      When the answer to that transaction is lost (a dropped connection, a server restart),
#      the catalog tells which database holds DBNAME, and that is what the script reports.
#   8. The old database is dropped.
# On a failure before step 7 the temporary database is dropped and the old one is untouched.
#
# Exit status: 0 done; 80 + the sum of these notes when the restore was done and something
# is worth saying: 1 leftovers of earlier runs were removed (one line "removed database
# NAME" or "removed folder PATH" each on standard output), 2 the old database could not be
# dropped and is kept (one line "kept database NAME" on standard output), 4 database-level
# statements were left out (one line "skipped STATEMENT: ERROR" each on standard output). Any
# other status is a failure (messages on standard error).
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
newdb=
cleanup() {
  status=$?
  # The temporary name is free once the swap happened, whatever the script knows of it.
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

notes=0
# arcload hands over the dump it opened and checked as the path of its open file
# (/proc/<pid>/fd/<n>), whose folder is no folder of the file system: the work folder goes
# beside the file that path names.
case $dump in
  /proc/*/fd/*) dumpdir=$(dirname -- "$(readlink -- "$dump")") ;;
  *) dumpdir=$(dirname -- "$dump") ;;
esac
# mktemp's six characters; what does not match is not ours.
for old in "$dumpdir"/arcpgrestore.??????; do
  case ${old##*.} in
    *[!A-Za-z0-9]*) continue ;;
  esac
  if [ -d "$old" ] && [ ! -L "$old" ]; then
    rm -rf -- "$old"
    printf 'removed folder %s\n' "$old"
    notes=1
  fi
done
if ! work=$(mktemp -d -- "$dumpdir/arcpgrestore.XXXXXX"); then
  work=
  say "a work folder cannot be made beside the dump in $dumpdir; the database was not touched"
  exit 1
fi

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
# for the archived name; arcpgrestore.sql creates the new database from it, and the swap
# applies the rest to the database under its final name.
step entries -v toc="$work/toc" >"$work/dblist"
dbsql=
if [ -s "$work/dblist" ]; then
  dbsql=$work/db.sql
  "$pg_restore" --create --use-list="$work/dblist" --file="$dbsql" -- "$dump"
  created=1
  step create -v dbsql="$dbsql" -v new="$newdb" >/dev/null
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
  created=1
  "$createdb" "$@" -- "$newdb"
fi
newoid=$(step oid -v db="$newdb")

jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
if [ "$jobs" -gt 8 ]; then
  jobs=8
fi
"$pg_restore" -h "$host" -p "$port" -U "$user" -w --exit-on-error --jobs="$jobs" --dbname="$newdb" -- "$dump"

# The database that holds DBNAME now: its oid, "" for none, or "?" when the server cannot
# be asked for half a minute (it may be restarting).
holder() {
  waited=0
  until answer=$(step oid -v db="$dbname" 2>/dev/null); do
    waited=$((waited + 1))
    if [ "$waited" -ge 30 ]; then
      echo '?'
      return 0
    fi
    sleep 1
  done
  printf '%s\n' "$answer"
}

oldoid=$(holder)
if [ "$oldoid" = '?' ]; then
  say "the server cannot be reached; the database was not changed"
  exit 1
fi
swapold=
if [ -n "$oldoid" ]; then
  swapold=$olddb
fi

# A session that connects between ending the old ones and the rename makes the rename fail
# as a whole; try again a few times, then give up with the old database in place. After any
# failure the catalog tells whether the swap happened all the same (its answer was lost).
tries=0
while :; do
  if [ -n "$oldoid" ]; then
    step blockers -v db="$dbname" >"$work/blockers"
    if [ -s "$work/blockers" ]; then
      say "$dbname has sessions that $user may not end: $(cat "$work/blockers"); the database was not changed"
      exit 1
    fi
  fi
  if step swap -v db="$dbname" -v new="$newdb" -v old="$swapold" -v dbsql="$dbsql" >"$work/swapped"; then
    break
  fi
  now=$(holder)
  if [ "$now" = "$newoid" ]; then
    say "the answer to the swap was lost, but the catalog shows that $dbname is the restored database"
    break
  fi
  if [ "$now" = '?' ]; then
    say "the answer to the swap was lost and the server cannot be reached: whether $dbname is the restored database or still the previous one is not known"
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$now" != "$oldoid" ] || [ "$tries" -ge 3 ]; then
    say "the restored database could not take the place of $dbname; the database was not changed"
    exit 1
  fi
  sleep 1
done
swapped=1

if grep -q '^skipped ' "$work/swapped"; then
  grep '^skipped ' "$work/swapped"
  say "$dbname is restored without the database-level statements that $user may not apply (named on standard output)"
  notes=$((notes | 4))
fi
if [ -n "$swapold" ] && ! "$dropdb" -h "$host" -p "$port" -U "$user" -w -- "$olddb"; then
  say "$dbname is restored, but its previous contents are kept as $olddb and could not be dropped"
  printf 'kept database %s\n' "$olddb"
  notes=$((notes | 2))
fi
if [ "$notes" -ne 0 ]; then
  exit $((80 + notes))
fi
