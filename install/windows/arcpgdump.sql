-- arcpgdump.sql: writes the connection service file through which arcpgdump.bat's pg_dump finds
-- the database, with the database's name in UTF-8 whatever the system's code page:
--   psql -X -q -A -t -v ON_ERROR_STOP=1 -v db=DBNAME -v servicefile=PATH -f arcpgdump.sql
-- The name arrives in the client encoding that psql chose for its command line; the server
-- keeps it while the session turns to UTF-8 for the file.
\set ON_ERROR_STOP 1
SELECT set_config('arcdump.db', :'db', false) \gset
SET client_encoding = 'UTF8';
\o :servicefile
SELECT E'[arcdump]\ndbname=' || current_setting('arcdump.db');
\o
