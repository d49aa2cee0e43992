-- arcpgrestore.sql: the SQL of arcpgrestore.bat (both the POSIX and the Windows one), one step
-- per psql run, in a maintenance database:
--   psql -X -q -A -t -v ON_ERROR_STOP=1 -v step=STEP [-v NAME=VALUE ...] -f arcpgrestore.sql
-- Names reach the SQL only as psql variables, quoted here as literals (:'name') or
-- identifiers (:"name"). The steps and their variables:
--   key (db)            prints the key of database db: 16 hex digits of its name's SHA-256
--   leftovers (key)     prints the temporary databases that earlier runs for that key left
--   current (db)        prints encoding|collate|ctype|provider|icu locale of database db
--   exists (db)         prints 1 when database db exists
--   entries (toc)       prints the dump ids of the database-level entries (the database, its
--                       properties, comment, privileges and security labels) of file toc
--                       (pg_restore --list --create's table of contents), one a line, in a
--                       form that pg_restore --use-list reads; nothing when the archive does
--                       not record its database
--   create (dbsql, new) creates database new as the CREATE DATABASE statement of file dbsql
--                       (pg_restore's SQL of an archive's database-level entries) describes
--   props (dbsql, new)  applies the other statements of dbsql to database new (run it with
--                       psql -1: all of them or none)
--   rename (db, new)    renames database new to db
--   swap (db, new, old) ends the sessions on db, renames db to old and new to db, in one
--                       transaction
\set ON_ERROR_STOP 1
SELECT :'step' IN ('create', 'props') AS arc_dbsql, :'step' = 'key' AS arc_key,
       :'step' = 'leftovers' AS arc_leftovers, :'step' = 'current' AS arc_current,
       :'step' = 'exists' AS arc_exists, :'step' = 'entries' AS arc_entries,
       :'step' = 'rename' AS arc_rename,
       :'step' = 'swap' AS arc_swap \gset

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
\elif :arc_exists
SELECT 1 FROM pg_database WHERE datname = :'db';
\elif :arc_entries
-- Only the ASCII start of each line is looked at. The lines are read as LATIN1, which takes
-- every byte as it is, where the server converts from it; elsewhere as the server's encoding.
CREATE TEMP TABLE arc_toc (n bigint GENERATED ALWAYS AS IDENTITY, line text);
SELECT CASE WHEN current_setting('server_encoding') IN ('UTF8', 'LATIN1', 'MULE_INTERNAL', 'SQL_ASCII')
            THEN 'LATIN1' ELSE current_setting('server_encoding') END AS arc_encoding,
       format('\copy pg_temp.arc_toc (line) FROM %s WITH (FORMAT csv, DELIMITER E''\x01'', QUOTE E''\x02'')',
              '''' || replace(:'toc', '''', '''''') || '''') AS arc_copy \gset
SET client_encoding = :'arc_encoding';
:arc_copy
SELECT substring(line FROM '^[0-9]+') FROM pg_temp.arc_toc
 WHERE line ~ '^[0-9]+; [0-9]+ [0-9]+ (DATABASE (PROPERTIES )?- |(COMMENT|ACL|SECURITY LABEL) - DATABASE )'
   AND EXISTS (SELECT FROM pg_temp.arc_toc WHERE line ~ '^[0-9]+; [0-9]+ [0-9]+ DATABASE - ')
 ORDER BY n;
\elif :arc_rename
ALTER DATABASE :"new" RENAME TO :"db";
\elif :arc_swap
BEGIN;
SELECT count(pg_terminate_backend(pid)) AS ended_sessions
  FROM pg_stat_activity
 WHERE datname = :'db' AND pid <> pg_backend_pid();
ALTER DATABASE :"db" RENAME TO :"old";
ALTER DATABASE :"new" RENAME TO :"db";
COMMIT;
\elif :arc_dbsql
-- The file's lines, read as they are: no character is a delimiter or a quote of this CSV.
-- They are read once in SQL_ASCII to learn the encoding that the file declares, then again
-- in that encoding.
CREATE TEMP TABLE arc_lines (n bigint GENERATED ALWAYS AS IDENTITY, line text);
SELECT format('\copy pg_temp.arc_lines (line) FROM %s WITH (FORMAT csv, DELIMITER E''\x01'', QUOTE E''\x02'')',
              '''' || replace(:'dbsql', '''', '''''') || '''') AS arc_copy \gset
SET client_encoding = 'SQL_ASCII';
:arc_copy
SELECT coalesce((SELECT substring(line FROM '^SET client_encoding = ''([A-Za-z0-9_]+)'';$')
                   FROM pg_temp.arc_lines WHERE line ~ '^SET client_encoding = ' ORDER BY n LIMIT 1),
                current_setting('server_encoding')) AS arc_encoding \gset
SET client_encoding = :'arc_encoding';
TRUNCATE pg_temp.arc_lines;
:arc_copy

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
  SELECT string_agg(coalesce(line, ''), E'\n' ORDER BY n) INTO body FROM pg_temp.arc_lines;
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

SELECT :'step' = 'create' AS arc_create \gset
\if :arc_create
SELECT statement FROM pg_temp.arc_statements(:'new') WHERE creating OR before_create \gexec
\else
SELECT statement FROM pg_temp.arc_statements(:'new') WHERE NOT creating \gexec
\endif
\else
DO $arc$BEGIN RAISE EXCEPTION 'arcpgrestore.sql: unknown step'; END$arc$;
\endif
