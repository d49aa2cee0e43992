#!/bin/sh
# arcpgdump.bat: dumps the product database into one archive file that arcpgrestore.bat reads.
#
# Usage: arcpgdump.bat PG_DUMP HOST PORT USER DUMPFILE DBNAME
#   PG_DUMP   path of the pg_dump program
#   HOST PORT USER  where and as whom to connect; the password comes from the file that
#             PGPASSFILE names (the tool never prompts)
#   DUMPFILE  path of the archive to write
#   DBNAME    database to dump
#
# The archive is pg_dump's custom format with the fastest zlib level (-Z1): the dump is the
# time a product update waits, and level 1 costs far less time than the default level for a
# file only a little larger. It is written under a temporary name beside DUMPFILE, synced,
# and renamed into place only when pg_dump succeeded, so a failed dump never leaves a partial
# file under DUMPFILE's name. Exit status 0 on success, non-zero on any failure.
set -eu

if [ $# -ne 6 ]; then
  echo "usage: arcpgdump.bat PG_DUMP HOST PORT USER DUMPFILE DBNAME" >&2
  exit 2
fi
pg_dump=$1
host=$2
port=$3
user=$4
dump=$5
dbname=$6

# The database name goes in as a quoted connection-string value, so that a name holding "="
# or a URI prefix is never read as connection options.
quoted_dbname=$(printf '%s' "$dbname" | sed "s/[\\\\']/\\\\&/g")

tmp=$(mktemp -- "$dump.XXXXXX")
trap 'rm -f -- "$tmp"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$pg_dump" -h "$host" -p "$port" -U "$user" -w --format=custom --compress=1 \
  --file="$tmp" --dbname="dbname='$quoted_dbname'"
sync -- "$tmp"
mv -f -- "$tmp" "$dump"
sync -- "$(dirname -- "$dump")"
