#!/bin/bash
# The Windows batch files arcpgdump.bat and arcpgrestore.bat, run by Wine's cmd with the Windows
# PostgreSQL client programs against a throwaway PostgreSQL on the loopback address.
#
#   tests/windows/batch-files.sh [PGBIN]
#
# PGBIN is the folder of the Windows client programs (pg_dump.exe ... psql.exe with their
# DLLs); default $ARC_WINDOWS_DEPS/pgsql/bin or build-windows/deps/pgsql/bin. The server comes
# from ARC_TEST_PG* when they are set, else one is started here and stopped at the end. Wine
# runs in WINEPREFIX when it is set, else in a prefix of its own under the scratch folder.
# Each case prints "ok <case>" or "FAIL <case>: why"; the exit status is 1 when any failed.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/lib/common.sh"

pgbin=${1:-${ARC_WINDOWS_DEPS:-$ARC_ROOT/build-windows/deps}/pgsql/bin}
for tool in pg_dump pg_restore psql createdb dropdb; do
  [ -f "$pgbin/$tool.exe" ] || { arc_say "no $tool.exe in $pgbin"; exit 1; }
done
command -v wine >/dev/null || { arc_say "wine is not installed"; exit 1; }

scratch=$(mktemp -d /tmp/arc-winbat.XXXXXX)
own_pg=
cleanup() {
  [ -n "$own_pg" ] && arc_pg_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
if [ -z "${ARC_TEST_PGPORT:-}" ]; then
  arc_pg_start || exit 1
  own_pg=1
fi
export WINEPREFIX=${WINEPREFIX:-$scratch/wine} WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# Wine reads names from Linux in the locale's encoding: UTF-8 for the non-ASCII cases.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wineserver -p30 >/dev/null 2>&1
wine cmd /d /c exit 0 </dev/null >/dev/null 2>&1 ||
  { arc_say "Wine does not run cmd"; exit 1; }

# The server as the Linux side sees it; the password only in the password file.
export PGHOST=$ARC_TEST_PGHOST PGPORT=$ARC_TEST_PGPORT PGUSER=$ARC_TEST_PGUSER
unset PGPASSWORD PGDATABASE
printf '%s:%s:*:%s:%s\n' "$PGHOST" "$PGPORT" "$PGUSER" "$ARC_TEST_PGPASSWORD" >"$scratch/pgpass.conf"
chmod 600 "$scratch/pgpass.conf"
export PGPASSFILE=$scratch/pgpass.conf
# The Linux psql: ARC_TEST_PGBIN names the Windows client programs when CTest runs this for the
# Windows build.
linux_psql=$(arc_pg_bindir)/psql || { arc_say "PostgreSQL programs for Linux not found"; exit 1; }
q() { "$linux_psql" -X -q -A -t -v ON_ERROR_STOP=1 -d postgres "$@"; }

failures=0
ok() { printf 'ok %s\n' "$1"; }
fail() { printf 'FAIL %s: %s\n' "$1" "$2"; failures=$((failures + 1)); }

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# bat OUT SCRIPT ARG...: runs SCRIPT (a Linux path) through "cmd /d /c" with ARG..., quoted
# as arcload quotes them for cmd (in quotes, a quote doubled, every % as %%cd:~,% so that cmd
# replaces no variable), standard output in OUT, standard error in OUT.err; sets rc.
bat() {
  local out=$1 line arg
  shift
  line="\"$(winpath "$1")\""
  shift
  for arg in "$@"; do
    arg=${arg//\"/\"\"}
    arg=${arg//%/%%cd:~,%}
    line+=" \"$arg\""
  done
  ARC_LINE=$line PGPASSFILE=$(winpath "$PGPASSFILE") wine cmd /d /c '%ARC_LINE%' </dev/null >"$out" 2>"$out.err"
  rc=$?
}

# install TOOLDIR BINDIR: the batch files and SQL files as an installation lays them out, and the
# client programs.
install_tools() {
  mkdir -p "$1" "$2" &&
    cp "$ARC_ROOT"/install/windows/* "$ARC_ROOT/install/arcpgrestore.sql" "$1/" &&
    cp "$pgbin"/*.exe "$pgbin"/*.dll "$2/"
}

# dump TOOLDIR BINDIR DUMPFILE DBNAME / restore TOOLDIR BINDIR DUMPFILE DBNAME [USER]
dump() {
  bat "$scratch/out" "$1/arcpgdump.bat" "$(winpath "$2")\\pg_dump.exe" "$PGHOST" "$PGPORT" "$PGUSER" \
    "$(winpath "$3")" "$4"
}
restore() {
  local b; b=$(winpath "$2")
  bat "$scratch/out" "$1/arcpgrestore.bat" "$b\\pg_restore.exe" "$PGHOST" "$PGPORT" "${5:-$PGUSER}" \
    "$(winpath "$3")" "$4" "$b\\dropdb.exe" "$b\\createdb.exe" "${5:-$PGUSER}"
}

# What must come back: owner, privileges, settings of the database and of a role in it,
# comment, connection limit, and the rows.
props() {
  q -v db="$1" <<'EOF'
SELECT concat_ws(' | ', pg_get_userbyid(d.datdba), d.datacl::text, d.datconnlimit,
         shobj_description(d.oid, 'pg_database'),
         (SELECT string_agg(coalesce(r.rolname, '*') || ':' || array_to_string(s.setconfig, ','), ';'
                            ORDER BY r.rolname NULLS FIRST)
            FROM pg_db_role_setting s LEFT JOIN pg_roles r ON r.oid = s.setrole
           WHERE s.setdatabase = d.oid))
  FROM pg_database d WHERE d.datname = :'db';
EOF
  q -d "$1" -c 'SELECT string_agg(a::text, $$,$$ ORDER BY a) FROM t' 2>/dev/null
}
make_db() {
  q -v db="$1" <<'EOF'
DROP DATABASE IF EXISTS :"db";
CREATE DATABASE :"db" OWNER arcwinowner CONNECTION LIMIT 7;
COMMENT ON DATABASE :"db" IS 'コメント & comment';
REVOKE CONNECT, TEMPORARY ON DATABASE :"db" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"db" TO arcwinreader;
ALTER DATABASE :"db" SET work_mem = '7MB';
ALTER ROLE arcwinreader IN DATABASE :"db" SET search_path = 'a, b';
EOF
  q -d "$1" -c 'CREATE TABLE t (a int); INSERT INTO t VALUES (1), (2)'
}
temp_dbs() { q -c "SELECT string_agg(datname, ' ') FROM pg_database WHERE datname ~ '^arcrestore_'"; }
# True when a restore left a temporary database or a work folder beside the dumps.
left_behind() { [ -n "$(temp_dbs)" ] || ls -d "$dumps"/arcpgrestore.* >/dev/null 2>&1; }
key_of() { q -v db="$1" <<<"SELECT left(encode(sha256(convert_to(:'db', 'UTF8')), 'hex'), 16);"; }

# Temporary databases of restores that earlier runs of this test left.
q -c "SELECT format('DROP DATABASE %I;', datname) FROM pg_database WHERE datname ~ '^arcrestore_'" |
  q >/dev/null
q -c 'DROP ROLE IF EXISTS arcwinowner' -c 'DROP ROLE IF EXISTS arcwinreader' \
  -c 'CREATE ROLE arcwinowner' -c 'CREATE ROLE arcwinreader' >/dev/null

tools=$scratch/tools
bin=$scratch/bin
dumps=$scratch/dumps
install_tools "$tools" "$bin" && mkdir -p "$dumps" || { arc_say "cannot lay out the tools"; exit 1; }

# A whole dump and restore: the restored database has every property and the rows of the dump.
case_name="dump and restore with the database's properties"
make_db arcwin_a
before=$(props arcwin_a)
dump "$tools" "$bin" "$dumps/a.dump" arcwin_a
if [ "$rc" -ne 0 ] || [ ! -s "$dumps/a.dump" ]; then
  fail "$case_name" "arcpgdump.bat exited $rc: $(cat "$scratch/out.err")"
else
  q -d arcwin_a -c 'INSERT INTO t VALUES (3)'
  q <<<'ALTER DATABASE arcwin_a CONNECTION LIMIT 3; COMMENT ON DATABASE arcwin_a IS NULL;
         GRANT CONNECT ON DATABASE arcwin_a TO PUBLIC;'
  restore "$tools" "$bin" "$dumps/a.dump" arcwin_a
  after=$(props arcwin_a)
  if [ "$rc" -ne 0 ]; then
    fail "$case_name" "arcpgrestore.bat exited $rc: $(cat "$scratch/out.err")"
  elif [ "$after" != "$before" ]; then
    fail "$case_name" "before: [$before] after: [$after]"
  elif left_behind; then
    fail "$case_name" "left behind: $(temp_dbs) $(ls "$dumps")"
  else
    ok "$case_name"
  fi
fi

# A failing restore leaves the database as it was and drops its temporary one: an archive
# that is not one, and one whose restore fails midway (its table's owner is gone).
q -c 'DROP ROLE IF EXISTS arcwingone' -c 'CREATE ROLE arcwingone' >/dev/null
q -c 'DROP DATABASE IF EXISTS arcwin_src' -c 'CREATE DATABASE arcwin_src' >/dev/null
q -d arcwin_src -c 'CREATE TABLE gone (a int)' -c 'ALTER TABLE gone OWNER TO arcwingone'
dump "$tools" "$bin" "$dumps/midway.dump" arcwin_src
q -c 'DROP DATABASE arcwin_src' -c 'DROP ROLE arcwingone'
head -c 4000 /dev/urandom >"$dumps/corrupt.dump"
for archive in corrupt midway; do
  case_name="a failing restore ($archive archive) touches nothing"
  before=$(props arcwin_a)
  restore "$tools" "$bin" "$dumps/$archive.dump" arcwin_a
  if [ "$rc" -eq 0 ] || [ "$rc" -ge 80 ]; then
    fail "$case_name" "arcpgrestore.bat exited $rc"
  elif [ "$(props arcwin_a)" != "$before" ]; then
    fail "$case_name" "the database changed: [$before] -> [$(props arcwin_a)]"
  elif left_behind; then
    fail "$case_name" "left behind: $(temp_dbs) $(ls "$dumps")"
  elif [ ! -s "$scratch/out.err" ]; then
    fail "$case_name" "no message on standard error"
  else
    ok "$case_name"
  fi
done

# Leftovers of killed runs: the dump's temporary files, the restore's temporary databases
# and work folder. Each is removed, named, and noted in the exit status (81).
case_name="leftovers of earlier runs are removed"
key=$(key_of arcwin_a)
touch "$dumps/a.dump.123456" "$dumps/a.dump.654321.conf"
mkdir -p "$dumps/arcpgrestore.4242"
q -c "CREATE DATABASE arcrestore_new_${key}_1_2" -c "CREATE DATABASE arcrestore_old_${key}_3_4"
dump "$tools" "$bin" "$dumps/a.dump" arcwin_a
dump_rc=$rc
dump_out=$(cat "$scratch/out")
restore "$tools" "$bin" "$dumps/a.dump" arcwin_a
if [ "$dump_rc" -ne 81 ] || [ "$rc" -ne 81 ]; then
  fail "$case_name" "exit statuses $dump_rc and $rc: $(cat "$scratch/out.err")"
elif [ -n "$(temp_dbs)" ] || [ -n "$(ls "$dumps" | grep -v -x -e a.dump -e corrupt.dump -e midway.dump)" ]; then
  fail "$case_name" "left behind: $(temp_dbs) $(ls "$dumps")"
elif ! grep -q "^removed file .*a\.dump\.123456" <<<"$dump_out" ||
     ! grep -q "^removed database arcrestore_new_${key}_1_2" "$scratch/out" ||
     ! grep -q "^removed folder .*arcpgrestore\.4242" "$scratch/out"; then
  fail "$case_name" "not all named: $dump_out $(cat "$scratch/out")"
else
  ok "$case_name"
fi

# Folders and a database name with what cmd treats specially, and Japanese characters in the
# folders. Not % and !: Wine's cmd expands the text that a %1 or !name! expansion gave once
# more (Windows' cmd does not), so that they cannot be passed through it.
odd='x & (y) ^ z'
printf 'skip %% and ! in names: Wine'"'"'s cmd expands expanded values again\n'
case_name="paths and a database name with blanks, &, ^, parentheses and Japanese"
otools="$scratch/tools $odd 日本語"
obin="$scratch/pg bin $odd"
odumps="$scratch/dumps $odd 保存"
odb="arcwin $odd"
install_tools "$otools" "$obin" && mkdir -p "$odumps" && make_db "$odb"
before=$(props "$odb")
dump "$otools" "$obin" "$odumps/odd $odd.dump" "$odb"
dump_rc=$rc
dump_err=$(cat "$scratch/out.err")
q -d "$odb" -c 'INSERT INTO t VALUES (3)'
restore "$otools" "$obin" "$odumps/odd $odd.dump" "$odb"
if [ "$dump_rc" -ne 0 ] || [ "$rc" -ne 0 ]; then
  fail "$case_name" "exit statuses $dump_rc and $rc: $dump_err $(cat "$scratch/out.err")"
elif [ "$(props "$odb")" != "$before" ]; then
  fail "$case_name" "before: [$before] after: [$(props "$odb")]"
elif [ "$(ls -A "$odumps")" != "odd $odd.dump" ]; then
  fail "$case_name" "the dump folder holds: $(ls -A "$odumps")"
else
  ok "$case_name"
fi

# A tool user that is no superuser and owns the database: a superuser's session on it stops
# the restore, named, before anything changes; without it, the restore is done without the
# superuser's setting for another role (named, +4), and the comment, which holds what a
# line-, delimiter- or quote-based reading of the archive would break on, comes back as it was.
q -c 'DROP ROLE IF EXISTS arcwintool' -c "CREATE ROLE arcwintool LOGIN CREATEDB PASSWORD 'tool-pw'" >/dev/null
printf '%s:%s:*:arcwintool:tool-pw\n' "$PGHOST" "$PGPORT" >>"$scratch/pgpass.conf"
q <<'EOF'
DROP DATABASE IF EXISTS arcwin_t;
CREATE DATABASE arcwin_t OWNER arcwintool;
COMMENT ON DATABASE arcwin_t IS E'line\n\\.\nsoh \x01 stx \x02\x02 it''s "q" $$ DATABASE arcwin_t';
ALTER ROLE arcwinreader IN DATABASE arcwin_t SET search_path = 'a, b';
EOF
q -d arcwin_t -c 'SET ROLE arcwintool' -c 'CREATE TABLE t (a int)' -c 'INSERT INTO t VALUES (1), (2)' >/dev/null
comment() { q -c "SELECT encode(convert_to(shobj_description(oid, 'pg_database'), 'UTF8'), 'hex') FROM pg_database WHERE datname = 'arcwin_t'"; }
before=$(comment)
dump "$tools" "$bin" "$dumps/t.dump" arcwin_t
dump_rc=$rc
q -c "COMMENT ON DATABASE arcwin_t IS 'changed'" -c 'ALTER ROLE arcwinreader IN DATABASE arcwin_t RESET ALL'
case_name="a superuser's session stops a tool user's restore, named"
"$linux_psql" -X -q -d arcwin_t -c "SET application_name = 'held by the test'" -c 'SELECT pg_sleep(60)' >/dev/null 2>&1 &
held=$!
for _ in $(seq 50); do
  [ -n "$(q -c "SELECT pid FROM pg_stat_activity WHERE application_name = 'held by the test'")" ] && break
  sleep 0.2
done
restore "$tools" "$bin" "$dumps/t.dump" arcwin_t arcwintool
q -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'held by the test'" >/dev/null
wait "$held" 2>/dev/null
if [ "$dump_rc" -ne 0 ] || [ "$rc" -ne 1 ]; then
  fail "$case_name" "exit statuses $dump_rc and $rc: $(cat "$scratch/out.err")"
elif ! grep -q "arcwin_t has sessions that arcwintool may not end: pid [0-9]*, user $PGUSER, application held by the test; the database was not changed" "$scratch/out.err"; then
  fail "$case_name" "not named: $(cat "$scratch/out.err")"
elif [ "$(comment)" = "$before" ] || [ -n "$(temp_dbs)" ]; then
  fail "$case_name" "something changed: $(temp_dbs)"
else
  ok "$case_name"
fi
case_name="what a tool user may not set is left out, named, and any text of a comment comes back"
restore "$tools" "$bin" "$dumps/t.dump" arcwin_t arcwintool
if [ "$rc" -ne 84 ]; then
  fail "$case_name" "arcpgrestore.bat exited $rc: $(cat "$scratch/out.err")"
elif ! grep -q '^skipped ALTER ROLE arcwinreader IN DATABASE arcwin_t SET search_path' "$scratch/out"; then
  fail "$case_name" "not named: $(cat "$scratch/out")"
elif [ "$(comment)" != "$before" ] || [ "$(q -d arcwin_t -c 'SELECT count(*) FROM t')" != 2 ]; then
  fail "$case_name" "comment $(comment), expected $before"
elif left_behind; then
  fail "$case_name" "left behind: $(temp_dbs) $(ls "$dumps")"
else
  ok "$case_name"
fi
q -c 'DROP DATABASE arcwin_t' -c 'DROP ROLE arcwintool' >/dev/null

# A missing tool is named, exit status 127, and nothing is touched.
for missing in pg_dump.exe pg_restore.exe psql.exe createdb.exe dropdb.exe; do
  case_name="a missing $missing is named"
  partial=$scratch/partial
  rm -rf "$partial" && mkdir -p "$partial" && cp "$bin"/* "$partial/" && rm "$partial/$missing"
  before=$(props arcwin_a)
  dbs_before=$(q -c 'SELECT string_agg(datname, $$ $$ ORDER BY datname) FROM pg_database')
  stamp=$(stat -c %Y.%s "$dumps/a.dump")
  results=
  if [ "$missing" != createdb.exe ] && [ "$missing" != dropdb.exe ]; then
    dump "$tools" "$partial" "$dumps/a.dump" arcwin_a
    results+="$rc:$(grep -c "$missing" "$scratch/out.err") "
  fi
  if [ "$missing" != pg_dump.exe ]; then
    restore "$tools" "$partial" "$dumps/a.dump" arcwin_a
    results+="$rc:$(grep -c "$missing" "$scratch/out.err") "
  fi
  if [ -n "$(tr -d ' ' <<<"${results//127:1/}")" ]; then
    fail "$case_name" "exit status:lines naming it: $results"
  elif [ "$(props arcwin_a)" != "$before" ] || [ "$stamp" != "$(stat -c %Y.%s "$dumps/a.dump")" ] ||
       [ "$dbs_before" != "$(q -c 'SELECT string_agg(datname, $$ $$ ORDER BY datname) FROM pg_database')" ]; then
    fail "$case_name" "something was touched"
  else
    ok "$case_name"
  fi
done

# The password reaches the tools only through the file that PGPASSFILE names: the batch files
# pass no password option or variable (and the runs above had none in their environment).
case_name="no password on a command line"
if grep -n -E '(^|[[:space:]"])(-W|--password)([[:space:]"=]|$)' "$ARC_ROOT"/install/windows/*.bat ||
   grep -n -i -E 'PGPASSWORD|password=' "$ARC_ROOT"/install/windows/*.bat; then
  fail "$case_name" "a batch file passes a password"
else
  ok "$case_name"
fi

q -c 'DROP DATABASE IF EXISTS arcwin_a' -c "DROP DATABASE IF EXISTS \"$odb\"" \
  -c 'DROP ROLE arcwinowner' -c 'DROP ROLE arcwinreader' >/dev/null
[ "$failures" -eq 0 ]
