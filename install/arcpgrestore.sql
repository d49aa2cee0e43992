-- arcpgrestore.sql: the SQL of arcpgrestore.bat (both the POSIX and the Windows one), one step
-- per psql run, in a maintenance database:
--   psql -X -q -A -t -v ON_ERROR_STOP=1 -v step=STEP [-v NAME=VALUE ...] -f arcpgrestore.sql
-- Names reach the SQL only as psql variables, quoted here as literals (:'name') or
-- identifiers (:"name"). Files reach the server as they are, byte for byte, through
-- \lo_import in a transaction that removes the large object again (no text format that a
-- byte of a name or a comment could break). The steps and their variables:
--   key (db)            prints the key of database db: 16 hex digits of its name's SHA-256
--   leftovers (key)     prints the temporary databases that earlier runs for that key left
--   current (db)        prints encoding|collate|ctype|provider|icu locale of database db
--   oid (db)            prints the oid of database db (nothing when there is none)
--   entries (toc)       prints the dump ids of the database-level entries (the database, its
--                       properties, comment, privileges and security labels) of file toc
--                       (pg_restore --list --create's table of contents), one a line, in a
--                       form that pg_restore --use-list reads; nothing when the archive does
--                       not record its database
--   create (dbsql, new) creates database new as the CREATE DATABASE statement of file dbsql
--                       (pg_restore's SQL of an archive's database-level entries) describes
--   blockers (db)       waits up to ten seconds for the sessions on db that this user may not
--                       end (another role's, a superuser's) to go; prints those that stay on
--                       one line: "pid N, user U, application A; pid ..." (nothing when none)
--   swap (db, new, old, dbsql)  in one transaction: ends the client sessions on db (the
--                       server itself ends its autovacuum workers for the rename), renames db
--                       to old and new to db (only new to db when old is empty), then applies
--                       the other statements of dbsql (none when dbsql is empty) to db under
--                       its final name, each on its own: one that this user may not apply (a
--                       setting of another role, a grant to a role that is gone) is left out
--                       and printed as "skipped STATEMENT: ERROR", one a line
\set ON_ERROR_STOP 1
SELECT :'step' = 'key' AS arc_key, :'step' = 'leftovers' AS arc_leftovers,
       :'step' = 'current' AS arc_current, :'step' = 'oid' AS arc_oid,
       :'step' = 'entries' AS arc_entries, :'step' = 'create' AS arc_create,
       :'step' = 'blockers' AS arc_blockers, :'step' = 'swap' AS arc_swap,
       :'step' IN ('key', 'leftovers', 'current', 'oid', 'entries', 'create', 'blockers', 'swap')
         AS arc_known \gset
\if :arc_known
\else
DO $arc$BEGIN RAISE EXCEPTION 'arcpgrestore.sql: unknown step'; END$arc$;
\endif

-- The file of the step, loaded into pg_temp.arc_file as bytes. The large object lives only
-- inside a transaction: the swap's own, or one that ends right after the load.
\set arc_file ''
\if :arc_entries
\set arc_file :toc
\elif :arc_create
\set arc_file :dbsql
\elif :arc_swap
\set arc_file :dbsql
\endif
SELECT :'arc_file' <> '' AS arc_load \gset
\if :arc_load
BEGIN;
\lo_import :arc_file
\set arc_object :LASTOID
CREATE TEMP TABLE arc_file AS SELECT lo_get(:arc_object) AS bytes;
SELECT lo_unlink(:arc_object) AS arc_unlinked \gset
\if :arc_swap
\else
COMMIT;
\endif
\elif :arc_swap
BEGIN;
\endif

-- The client sessions on database db, but this one. The server's own processes (autovacuum
-- and other workers) never count: they run as no user. Without the right to read other
-- users' sessions in full, their kind is hidden; a session of a user is then taken for a
-- client's.
SELECT :'arc_blockers'::boolean OR :'arc_swap'::boolean AS arc_sessions \gset
\if :arc_sessions
CREATE FUNCTION pg_temp.arc_clients(db text)
RETURNS TABLE (pid int, userid oid, application text) LANGUAGE sql AS $arc$
  SELECT a.pid, a.usesysid, a.application_name FROM pg_stat_activity a
   WHERE a.datname = db AND a.pid <> pg_backend_pid()
     AND coalesce(a.backend_type = 'client backend', a.usesysid IS NOT NULL)
$arc$;
\endif

\if :arc_key
SELECT left(encode(sha256(convert_to(:'db', current_setting('server_encoding'))), 'hex'), 16);
\elif :arc_leftovers
SELECT datname FROM pg_database
 WHERE datname ~ ('^arcrestore_(new|old)_' || :'key' || '_[0-9]+_[0-9]+$')
 ORDER BY datname;
\elif :arc_current
SELECT concat_ws('|', pg_encoding_to_char(d.encoding), d.datcollate, d.datctype,
                 coalesce(to_jsonb(d) ->> 'datlocprovider', 'c'),
                 coalesce(to_jsonb(d) ->> 'daticulocale', to_jsonb(d) ->> 'datlocale', ''))
  FROM pg_database d
 WHERE d.datname = :'db';
\elif :arc_oid
SELECT oid FROM pg_database WHERE datname = :'db';
\elif :arc_entries
-- Only the ASCII start of each line is looked at: the bytes are read in the escape form,
-- which shows every byte that is not ASCII as an escape and leaves the line feeds.
WITH toc AS (
  SELECT line, n
    FROM regexp_split_to_table((SELECT encode(bytes, 'escape') FROM pg_temp.arc_file), E'\n')
         WITH ORDINALITY AS lines (line, n))
SELECT substring(line FROM '^[0-9]+') FROM toc
 WHERE line ~ '^[0-9]+; [0-9]+ [0-9]+ (DATABASE (PROPERTIES )?- |(COMMENT|ACL|SECURITY LABEL) - DATABASE )'
   AND EXISTS (SELECT FROM toc WHERE line ~ '^[0-9]+; [0-9]+ [0-9]+ DATABASE - ')
 ORDER BY n;
\elif :arc_blockers
-- A session is this user's to end when the user is a superuser, or the session is no
-- superuser's and the user is a member of its role or of pg_signal_backend.
CREATE FUNCTION pg_temp.arc_unendable(db text) RETURNS SETOF text LANGUAGE sql AS $arc$
  SELECT format('pid %s, user %s, application %s', c.pid, r.rolname, c.application)
    FROM pg_temp.arc_clients(db) c JOIN pg_roles r ON r.oid = c.userid
   WHERE NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user)
     AND (r.rolsuper OR NOT (pg_has_role(current_user, r.oid, 'MEMBER')
                             OR pg_has_role(current_user, 'pg_signal_backend', 'MEMBER')))
   ORDER BY c.pid
$arc$;
CREATE FUNCTION pg_temp.arc_blockers(db text) RETURNS SETOF text LANGUAGE plpgsql AS $arc$
BEGIN
  FOR tries IN 1 .. 20 LOOP
    PERFORM pg_stat_clear_snapshot();
    EXIT WHEN NOT EXISTS (SELECT FROM pg_temp.arc_unendable(db));
    PERFORM pg_sleep(0.5);
  END LOOP;
  PERFORM pg_stat_clear_snapshot();
  RETURN QUERY SELECT * FROM pg_temp.arc_unendable(db);
END
$arc$;
-- The line is UTF-8, whatever the command line's code page.
SELECT set_config('arc.db', :'db', false) AS arc_db \gset
SET client_encoding = 'UTF8';
SELECT string_agg(b, '; ') FROM pg_temp.arc_blockers(current_setting('arc.db')) b HAVING count(*) > 0;
\endif

\if :arc_load
\if :arc_entries
\else
-- The text of pg_restore's SQL of the database-level entries, in the encoding that the file
-- declares (it says so in an ASCII line of its own).
CREATE FUNCTION pg_temp.arc_encoding() RETURNS text LANGUAGE sql AS $arc$
  SELECT coalesce(substring(encode(bytes, 'escape') FROM '(?n)^SET client_encoding = ''([A-Za-z0-9_]+)'';$'),
                  current_setting('server_encoding'))
    FROM pg_temp.arc_file
$arc$;
CREATE FUNCTION pg_temp.arc_text() RETURNS text LANGUAGE sql AS $arc$
  SELECT convert_from(bytes, pg_temp.arc_encoding()) FROM pg_temp.arc_file
$arc$;

-- pg_restore writes the statements for the archived database's name. They are split into
-- statements and turned to database newname: the name after "DATABASE " is replaced wherever
-- it stands outside literals, quoted names and comments; the lines of psql commands that
-- pg_restore adds (\connect and the like) are dropped, and any other backslash outside a
-- literal is an error. One row per statement: creating for the CREATE DATABASE statement,
-- before_create for the session settings in front of it.
CREATE FUNCTION pg_temp.arc_statements(newname text)
RETURNS TABLE (creating boolean, before_create boolean, statement text)
LANGUAGE plpgsql AS $arc$
DECLARE
  body text;
  toks text[] := '{}';
  stms int[] := '{}';
  tok text;
  prev text := E'\n';
  s int := 1;
  i int;
  texts text[];
  code boolean[];
  created int;
  qarch text;
  m text[];
BEGIN
  SELECT pg_temp.arc_text() INTO body;
  FOR tok IN
    SELECT t[1] FROM regexp_matches(coalesce(body, ''),
      $re$([Ee]'(?:[^'\\]|\\.|'')*'|'(?:[^']|'')*'|"(?:[^"]|"")*"|--[^\n]*|\\[^\n]*|[A-Za-z_][A-Za-z0-9_$]*|\s+|.)$re$,
      'g') AS t
  LOOP
    IF left(tok, 1) = '\' THEN
      IF right(prev, 1) <> E'\n' THEN
        RAISE EXCEPTION 'unexpected backslash in the dump: %', tok;
      END IF;
      IF tok !~ '^\\(connect|encoding|restrict|unrestrict)( |$)' THEN
        RAISE EXCEPTION 'unexpected psql command in the dump: %', tok;
      END IF;
      prev := tok;
      CONTINUE;
    END IF;
    IF tok IN ('''', '"') THEN
      RAISE EXCEPTION 'the dump ends inside a literal';
    END IF;
    toks := toks || tok;
    stms := stms || s;
    IF tok = ';' THEN
      s := s + 1;
    END IF;
    prev := tok;
  END LOOP;

  texts := array_fill(''::text, ARRAY[s]);
  code := array_fill(false, ARRAY[s]);
  FOR i IN 1 .. coalesce(array_length(toks, 1), 0) LOOP
    texts[stms[i]] := texts[stms[i]] || toks[i];
    IF toks[i] !~ '^(\s+|--.*)$' THEN
      code[stms[i]] := true;
    END IF;
  END LOOP;

  FOR i IN 1 .. s LOOP
    m := regexp_match(texts[i], $re$^(?:\s|--[^\n]*)*CREATE DATABASE ("(?:[^"]|"")*"|[a-z_][a-z0-9_$]*)[ ;]$re$);
    IF m IS NOT NULL THEN
      IF created IS NOT NULL THEN
        RAISE EXCEPTION 'the dump creates more than one database';
      END IF;
      created := i;
      qarch := m[1];
    ELSIF created IS NULL AND texts[i] ~ '^(?:\s|--[^\n]*)*CREATE DATABASE ' THEN
      RAISE EXCEPTION 'the dump names its database in an unexpected form';
    END IF;
  END LOOP;
  IF created IS NULL THEN
    RAISE EXCEPTION 'the dump does not create its database';
  END IF;

  texts := array_fill(''::text, ARRAY[s]);
  FOR i IN 1 .. coalesce(array_length(toks, 1), 0) LOOP
    IF stms[i] >= created AND i > 2 AND toks[i] = qarch AND toks[i - 1] = ' ' AND toks[i - 2] = 'DATABASE' THEN
      toks[i] := quote_ident(newname);
    END IF;
    texts[stms[i]] := texts[stms[i]] || toks[i];
  END LOOP;
  FOR i IN 1 .. s LOOP
    IF code[i] THEN
      creating := i = created;
      before_create := i < created;
      statement := texts[i];
      RETURN NEXT;
    END IF;
  END LOOP;
END
$arc$;
\endif
\endif

\if :arc_create
-- The statements come to psql and go back in the encoding that the file's own settings,
-- run first, turn the session to.
SELECT set_config('client_encoding', pg_temp.arc_encoding(), false) AS arc_client_encoding \gset
SELECT statement FROM pg_temp.arc_statements(:'new') WHERE creating OR before_create \gexec
\elif :arc_swap
-- Sessions that connect between these ends and the rename make the rename fail as a whole.
SELECT count(pg_terminate_backend(pid, 5000)) AS arc_ended FROM pg_temp.arc_clients(:'db') \gset
SELECT :'old' <> '' AS arc_has_old \gset
\if :arc_has_old
ALTER DATABASE :"db" RENAME TO :"old";
\endif
ALTER DATABASE :"new" RENAME TO :"db";
\if :arc_load
-- The archive's statements for its database, now under its final name, each in a
-- subtransaction of its own; the session settings that pg_restore puts in front of its
-- entries are this session's business and are left out.
SET LOCAL standard_conforming_strings = on;
SELECT set_config('search_path', '', true) AS arc_search_path, set_config('arc.db', :'db', true) AS arc_db \gset
CREATE FUNCTION pg_temp.arc_apply(target text) RETURNS SETOF text LANGUAGE plpgsql AS $arc$
DECLARE
  statement text;
BEGIN
  FOR statement IN
    SELECT s.statement FROM pg_temp.arc_statements(target) s
     WHERE NOT s.creating AND NOT s.before_create
       AND s.statement !~ '^(\s|--[^\n]*)*(SET |SELECT pg_catalog\.set_config\()'
  LOOP
    BEGIN
      EXECUTE statement;
    EXCEPTION WHEN OTHERS THEN
      RETURN NEXT 'skipped ' || btrim(regexp_replace(regexp_replace(statement, '--[^\n]*', '', 'g'), '\s+', ' ', 'g'))
                  || ': ' || regexp_replace(SQLERRM, '\s+', ' ', 'g');
    END;
  END LOOP;
END
$arc$;
-- The lines that name what was left out are UTF-8, whatever the command line's code page.
SET LOCAL client_encoding = 'UTF8';
SELECT * FROM pg_temp.arc_apply(current_setting('arc.db'));
\endif
COMMIT;
\endif
