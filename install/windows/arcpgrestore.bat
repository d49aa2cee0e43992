@echo off
rem arcpgrestore.bat: puts an archive of arcpgdump.bat back as the product database, with the
rem database's own properties, without ever leaving the product without a database.
rem
rem Usage: arcpgrestore.bat PG_RESTORE HOST PORT USER DUMPFILE DBNAME DROPDB CREATEDB OWNER
rem   PG_RESTORE  path of pg_restore.exe; psql.exe is taken from the same folder
rem   HOST PORT USER  where and as whom to connect; the password comes from the file that
rem               PGPASSFILE names (the tools never prompt)
rem   DUMPFILE    the archive to restore
rem   DBNAME      the database to replace (created when it does not exist)
rem   DROPDB CREATEDB  paths of dropdb.exe and createdb.exe
rem   OWNER       owner of the new database when the archive does not record one
rem
rem The order of work, the exit statuses and the messages are those of the POSIX
rem arcpgrestore.bat: the four programs checked (the first missing one named, exit 127), work
rem folders that killed runs left removed ("removed folder PATH", +1), the archive's table of
rem contents read, leftovers of earlier runs for DBNAME dropped ("removed database NAME", +1),
rem a new database created as the archive describes it and filled with as many jobs as there
rem are processors (at most 8), sessions on DBNAME that USER may not end waited for up to ten
rem seconds and named when they stay, then in one transaction the sessions ended, the swap by
rem renaming and the archive's database-level statements applied under the final name (those
rem that USER may not apply left out: "skipped STATEMENT: ERROR", +4); when the answer to it is
rem lost, the catalog tells which database holds DBNAME; the old database dropped ("kept
rem database NAME" and +2 when it cannot be). Exit status 0 done, 80 + notes done with
rem something to say, any other a failure; on a failure before the swap the new database is
rem dropped and DBNAME is untouched. The SQL is that of arcpgrestore.sql beside this file. The
rem tools take their arguments in the system's ANSI code page, so no folder name reaches them:
rem they run in DUMPFILE's folder, are given its file name, and work in a folder
rem arcpgrestore.NNNN made there (with a copy of arcpgrestore.sql).
setlocal EnableExtensions DisableDelayedExpansion
chcp 65001 >nul 2>&1

set "pg_restore=%~1"
set "host=%~2"
set "port=%~3"
set "user=%~4"
set "dump=%~5"
set "dbname=%~6"
set "dropdb=%~7"
set "createdb=%~8"
set "owner=%~9"
if not defined createdb goto usage
if not defined dbname (
  set "msg=no database name given"
  call :say
  exit /b 2
)
for %%i in ("%pg_restore%") do set "bindir=%%~dpi"
set "psql=%bindir%psql.exe"
set "missing="
for %%p in (pg_restore psql dropdb createdb) do call :check_program %%p
if defined missing exit /b 127
for %%i in ("%dump%") do (
  set "dumpdir=%%~dpi"
  set "dumpleaf=%%~nxi"
)

set "work="
set "created="
set "swapped="
set "status=1"
set "notes=0"
pushd "%dumpdir%"
if errorlevel 1 (
  set "msg=the folder of the dump cannot be entered: %dumpdir%; the database was not touched"
  call :say
  exit /b 1
)
rem Work folders that earlier runs, killed before they could remove them, left beside the dump.
for /f "delims=" %%f in ('dir /b /ad "arcpgrestore.*" 2^>nul') do (
  set "old=%%f"
  call :remove_old
)
:pick
set "work=arcpgrestore.%RANDOM%%RANDOM%"
if exist "%work%" goto pick
mkdir "%work%" >nul 2>&1
if errorlevel 1 (
  set "msg=a work folder cannot be made beside the dump: %dumpdir%%work%"
  set "work="
  goto fail
)
set "sqlfile=%work%\arcpgrestore.sql"
copy /y "%~dp0arcpgrestore.sql" "%sqlfile%" >nul
if errorlevel 1 (
  set "msg=arcpgrestore.sql cannot be read beside arcpgrestore.bat; the database was not touched"
  goto fail
)

"%pg_restore%" --list --create -- "%dumpleaf%" >"%work%\toc"
if errorlevel 1 (
  set "msg=the dump file cannot be read: %dump%; the database was not touched"
  goto fail
)

set "maint=dbname=postgres client_encoding=auto"
"%psql%" -X -q -A -t -w -h "%host%" -p "%port%" -U "%user%" -d "%maint%" -c "SELECT 1" >nul 2>&1
if errorlevel 1 set "maint=dbname=template1 client_encoding=auto"
set psql_step="%psql%" -X -q -A -t -P pager=off -w -h "%host%" -p "%port%" -U "%user%" -d "%maint%" -v ON_ERROR_STOP=1 -f "%sqlfile%"

%psql_step% -v step=key -v "db=%dbname%" >"%work%\key"
if errorlevel 1 goto fail
set /p key=<"%work%\key"
%psql_step% -v step=leftovers -v "key=%key%" >"%work%\leftovers"
if errorlevel 1 goto fail
for /f "usebackq delims=" %%l in ("%work%\leftovers") do (
  set "leftover=%%l"
  call :drop_leftover
)

set "stamp=%key%_%RANDOM%%RANDOM%_%RANDOM%"
set "newdb=arcrestore_new_%stamp%"
set "olddb=arcrestore_old_%stamp%"

rem The database-level entries of the archive: the database, its properties, comment,
rem privileges and security labels, as arcpgrestore.sql picks them from the table of contents.
%psql_step% -v step=entries -v "toc=%work%\toc" >"%work%\dblist"
if errorlevel 1 goto fail
set "dbsql="
set "entry="
set /p entry=<"%work%\dblist"
if not defined entry goto create_plain
set "dbsql=%work%\db.sql"
"%pg_restore%" --create "--use-list=%work%\dblist" "--file=%dbsql%" -- "%dumpleaf%"
if errorlevel 1 goto fail
set "created=1"
%psql_step% -v step=create -v "dbsql=%dbsql%" -v "new=%newdb%" >nul
if errorlevel 1 goto fail
goto restore

:create_plain
rem An archive without database properties: the encoding and locale of the database to
rem replace, owned by OWNER.
%psql_step% -v step=current -v "db=%dbname%" >"%work%\current"
if errorlevel 1 goto fail
set "encoding="
for /f "usebackq tokens=1-5 delims=|" %%a in ("%work%\current") do (
  set "encoding=%%a"
  set "collate=%%b"
  set "ctype=%%c"
  set "provider=%%d"
  set "icu_locale=%%e"
)
set "options=--template=template0"
if defined owner set options=%options% "--owner=%owner%"
if defined encoding set options=%options% "--encoding=%encoding%" "--lc-collate=%collate%" "--lc-ctype=%ctype%"
if defined encoding if "%provider%"=="i" set options=%options% --locale-provider=icu "--icu-locale=%icu_locale%"
set "created=1"
"%createdb%" -h "%host%" -p "%port%" -U "%user%" -w %options% -- "%newdb%"
if errorlevel 1 goto fail

:restore
%psql_step% -v step=oid -v "db=%newdb%" >"%work%\newoid"
if errorlevel 1 goto fail
set "newoid="
set /p newoid=<"%work%\newoid"
set "jobs=%NUMBER_OF_PROCESSORS%"
if not defined jobs set "jobs=1"
if %jobs% gtr 8 set "jobs=8"
"%pg_restore%" -h "%host%" -p "%port%" -U "%user%" -w --exit-on-error "--jobs=%jobs%" "--dbname=%newdb%" -- "%dumpleaf%"
if errorlevel 1 goto fail

call :holder
if "%now%"=="?" (
  set "msg=the server cannot be reached; the database was not changed"
  goto fail
)
set "oldoid=%now%"
set "swapold="
if defined oldoid set "swapold=%olddb%"

rem A session that connects between ending the old ones and the rename makes the rename fail
rem as a whole; try again a few times, then give up with the old database in place. After any
rem failure the catalog tells whether the swap happened all the same (its answer was lost).
set "tries=0"
:swap_again
if not defined oldoid goto swap_now
%psql_step% -v step=blockers -v "db=%dbname%" >"%work%\blockers"
if errorlevel 1 goto fail
rem The line names what any client may choose (its application name): it is only ever
rem expanded late, never parsed as part of a command.
set "blockers="
set /p blockers=<"%work%\blockers"
if not defined blockers goto swap_now
setlocal EnableDelayedExpansion
>&2 echo.arcpgrestore: !dbname! has sessions that !user! may not end: !blockers!; the database was not changed
endlocal
set "msg="
goto fail
:swap_now
%psql_step% -v step=swap -v "db=%dbname%" -v "new=%newdb%" -v "old=%swapold%" -v "dbsql=%dbsql%" >"%work%\swapped"
if not errorlevel 1 goto swapped
call :holder
if "%now%"=="%newoid%" (
  set "msg=the answer to the swap was lost, but the catalog shows that %dbname% is the restored database"
  call :say
  goto swapped
)
if "%now%"=="?" (
  set "msg=the answer to the swap was lost and the server cannot be reached: whether %dbname% is the restored database or still the previous one is not known"
  goto fail
)
set /a tries+=1
set "again="
if "%now%"=="%oldoid%" if %tries% lss 3 set "again=1"
if not defined again (
  set "msg=the restored database could not take the place of %dbname%; the database was not changed"
  goto fail
)
ping -n 2 127.0.0.1 >nul
goto swap_again
:swapped
set "swapped=1"
rem The swap's output holds nothing but its "skipped" lines, in UTF-8: they are copied as
rem they are (a line that cmd reads is taken in another code page).
set "skipped="
for /f "usebackq delims=" %%a in ("%work%\swapped") do set "skipped=1"
if not defined skipped goto drop_old
type "%work%\swapped"
set "msg=%dbname% is restored without the database-level statements that %user% may not apply (named on standard output)"
call :say
set /a "notes|=4"
:drop_old
if not defined swapold goto done
"%dropdb%" -h "%host%" -p "%port%" -U "%user%" -w -- "%olddb%"
if not errorlevel 1 goto done
set "msg=%dbname% is restored, but its previous contents are kept as %olddb% and could not be dropped"
call :say
echo kept database %olddb%
set /a "notes|=2"

:done
rmdir /s /q "%work%" >nul 2>&1
popd
if %notes% neq 0 set /a status=80+notes
if %notes% equ 0 set "status=0"
exit /b %status%

:fail
if defined msg call :say
if defined created if not defined swapped (
  "%dropdb%" -h "%host%" -p "%port%" -U "%user%" -w --if-exists -- "%newdb%"
)
if defined work rmdir /s /q "%work%" >nul 2>&1
popd
exit /b 1

:usage
set "msg=usage: arcpgrestore.bat PG_RESTORE HOST PORT USER DUMPFILE DBNAME DROPDB CREATEDB OWNER"
call :say
exit /b 2

rem Drops the database leftover that an earlier run left.
:drop_leftover
"%dropdb%" -h "%host%" -p "%port%" -U "%user%" -w -- "%leftover%"
if errorlevel 1 (
  set "msg=the database %leftover%, left by an earlier run, could not be dropped"
  call :say
  exit /b 0
)
echo removed database %leftover%
set /a "notes|=1"
exit /b 0

rem Removes the work folder old that an earlier run left.
:remove_old
rmdir /s /q "%old%" >nul 2>&1
if exist "%old%" exit /b 0
set /a "notes|=1"
setlocal EnableDelayedExpansion
echo.removed folder !dumpdir!!old!
endlocal
exit /b 0

rem Sets now to the oid of the database that holds DBNAME, to nothing for none, or to "?" when
rem the server cannot be asked for half a minute (it may be restarting).
:holder
set "waited=0"
:holder_again
%psql_step% -v step=oid -v "db=%dbname%" >"%work%\now" 2>nul
if not errorlevel 1 goto holder_read
set /a waited+=1
set "now=?"
if %waited% geq 30 exit /b 0
ping -n 2 127.0.0.1 >nul
goto holder_again
:holder_read
set "now="
set /p now=<"%work%\now"
exit /b 0

rem The program named by the argument (pg_restore, psql, dropdb, createdb) must be a file; the
rem first one that is not is named and sets missing.
:check_program
if defined missing exit /b 0
setlocal EnableDelayedExpansion
set "path_=!%1!"
if exist "!path_!" if not exist "!path_!\*" (endlocal & exit /b 0)
set "msg=%1.exe is missing or cannot be run: !path_!; the database was not touched"
call :say
endlocal
set "missing=1"
exit /b 0

rem Writes msg to standard error.
:say
setlocal EnableDelayedExpansion
>&2 echo.arcpgrestore: !msg!
endlocal
exit /b 0
