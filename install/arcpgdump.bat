#!/bin/sh
# arcpgdump.bat: dumps the product database into one archive file that arcpgrestore.bat reads.
#
# Usage: arcpgdump.bat PG_DUMP HOST PORT USER DUMPFILE DBNAME
#   PG_DUMP   path of the pg_dump program; pg_restore is taken from the same directory
#   HOST PORT USER  where and as whom to connect; the password comes from the file that
#             PGPASSFILE names (the tool never prompts)
#   DUMPFILE  path of the archive to write
#   DBNAME    database to dump
#
# The archive is pg_dump's custom format with the fastest zlib level (-Z1): the dump is the
# time a product update waits, and level 1 costs far less time than the default level for a
# file only a little larger. It is taken with --create, so that it also records the
# database's own properties (owner, encoding and locale, tablespace, privileges, settings,
# comment, connection limit), which arcpgrestore.bat gives back. It is written under a
# temporary name DUMPFILE.XXXXXX beside DUMPFILE, read back with pg_restore --list, synced,
# and renamed into place only when all of that succeeded, so a failed dump never leaves a
# partial or unreadable file under DUMPFILE's name. Temporary files of earlier dumps that
# were killed before they could remove them are deleted first.
#
# Exit status: 0 done; 81 done, and temporary files of earlier dumps were removed (one line
# "removed file PATH" each on standard output). Any other status is a failure (messages on
# standard error); a missing pg_dump or pg_restore is named and gives 127; a database name
# with a line break (which pg_restore can never restore) is refused before anything is written.
set -eu

say() { printf 'arcpgdump: %s\n' "$*" >&2; }

if [ $# -ne 6 ]; then
  say "usage: arcpgdump.bat PG_DUMP HOST PORT USER DUMPFILE DBNAME"
  exit 2
fi
pg_dump=$1
host=$2
port=$3
user=$4
dump=$5
dbname=$6
pg_restore=$(dirname -- "$pg_dump")/pg_restore

for program in "$pg_dump" "$pg_restore"; do
  if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    say "$(basename -- "$program") is missing or cannot be run: $program"
    exit 127
  fi
done

# pg_restore refuses every archive of a database whose name holds a line break: such a dump
# could never be restored, so none is taken.
case $dbname in
  *'
'*|*"$(printf '\r')"*)
    say "the database name holds a line break, which pg_restore cannot restore; no dump was taken"
    exit 1
    ;;
esac

# The dump is renamed onto DUMPFILE: a directory there would receive it, a link would be
# replaced. Only a regular file (an older dump) may be in the way.
check_target() {
  if [ -L "$dump" ] || { [ -e "$dump" ] && [ ! -f "$dump" ]; }; then
    say "the dump path is not a regular file: $dump"
    exit 1
  fi
}
check_target

notes=0
# mktemp's six characters; what does not match is not ours.
for old in "$dump".??????; do
  case ${old##*.} in
    *[!A-Za-z0-9]*) continue ;;
  esac
  if [ -f "$old" ] && [ ! -L "$old" ]; then
    rm -f -- "$old"
    printf 'removed file %s\n' "$old"
    notes=81
  fi
done

# The database name goes in as a quoted connection-string value, so that a name holding "="
# or a URI prefix is never read as connection options.
quoted_dbname=$(printf '%s' "$dbname" | sed "s/[\\\\']/\\\\&/g")

tmp=$(mktemp -- "$dump.XXXXXX")
trap 'rm -f -- "$tmp"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$pg_dump" -h "$host" -p "$port" -U "$user" -w --format=custom --compress=1 --create \
  --file="$tmp" --dbname="dbname='$quoted_dbname'"
if ! "$pg_restore" --list -- "$tmp" >/dev/null; then
  say "the dump just written cannot be read back; no dump was kept"
  exit 1
fi
sync -- "$tmp"
check_target
mv -f -- "$tmp" "$dump"
sync -- "$(dirname -- "$dump")"
exit "$notes"
