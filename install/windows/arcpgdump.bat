@echo off
rem arcpgdump.bat: dumps the product database into one archive file that arcpgrestore.bat reads.
rem
rem Usage: arcpgdump.bat PG_DUMP HOST PORT USER DUMPFILE DBNAME
rem   PG_DUMP   path of pg_dump.exe; pg_restore.exe and psql.exe are taken from the same folder
rem   HOST PORT USER  where and as whom to connect; the password comes from the file that
rem             PGPASSFILE names (the tools never prompt)
rem   DUMPFILE  path of the archive to write
rem   DBNAME    database to dump
rem
rem The archive is pg_dump's custom format at zlib level 1, taken with --create so that it
rem also records the database's own properties, which arcpgrestore.bat gives back. It is
rem written under a temporary name DUMPFILE.NNNNNN beside DUMPFILE, read back with pg_restore
rem --list and moved into place only when both succeeded, so a failed dump never leaves a
rem partial or unreadable file under DUMPFILE's name. Temporary files of earlier dumps that
rem were killed before they could remove them are deleted first.
rem
rem The tools take their arguments in the system's ANSI code page, so no name that may hold
rem other characters reaches them on their command line: they run in DUMPFILE's folder and
rem are given its file name, and pg_dump finds the database through a connection service
rem file that psql writes in UTF-8 (DUMPFILE.NNNNNN.conf, removed with the temporary file);
rem psql reads arcpgdump.sql from its standard input, which cmd opens whatever the folder name.
rem
rem Exit status: 0 done; 81 done, and temporary files of earlier dumps were removed (one line
rem "removed file PATH" each on standard output). Any other status is a failure (messages on
rem standard error; where psql or pg_dump failed, their own words end it and the summary goes
rem to standard output); a missing pg_dump.exe, pg_restore.exe or psql.exe is named and gives 127.
setlocal EnableExtensions DisableDelayedExpansion
chcp 65001 >nul 2>&1

set "pg_dump=%~1"
set "host=%~2"
set "port=%~3"
set "user=%~4"
set "dump=%~5"
set "dbname=%~6"
set "extra=%~7"
if not defined dbname goto usage
if defined extra goto usage

for %%i in ("%pg_dump%") do set "bindir=%%~dpi"
set "pg_restore=%bindir%pg_restore.exe"
set "psql=%bindir%psql.exe"
set "missing="
for %%p in (pg_dump pg_restore psql) do call :check_program %%p
if defined missing exit /b 127

for %%i in ("%dump%") do (
  set "dumpdir=%%~dpi"
  set "dumpleaf=%%~nxi"
)
call :check_target
if errorlevel 1 exit /b 1
pushd "%dumpdir%"
if errorlevel 1 (
  set "msg=the folder of the dump cannot be entered: %dumpdir%"
  call :say
  exit /b 1
)

rem Temporary files of earlier dumps (and their service files), among the folder's files.
set "notes=0"
for /f "delims=" %%f in ('dir /b /a-d 2^>nul') do (
  set "old=%%~nxf"
  call :remove_old
)

:pick
set "suffix=000000%RANDOM%%RANDOM%"
set "tmpleaf=%dumpleaf%.%suffix:~-6%"
if exist "%tmpleaf%" goto pick
if exist "%tmpleaf%.conf" goto pick
set "PGSERVICEFILE=%tmpleaf%.conf"

rem The connection service file names the database in UTF-8, whatever the code page.
"%psql%" -X -q -A -t -w -h "%host%" -p "%port%" -U "%user%" -d "dbname=postgres client_encoding=auto" -v ON_ERROR_STOP=1 -v "db=%dbname%" -v "servicefile=%PGSERVICEFILE%" <"%~dp0arcpgdump.sql"
if errorlevel 1 (
  set "msg=the connection to the database server failed; no dump was taken"
  goto fail_tool
)
type nul >"%tmpleaf%"
"%pg_dump%" -h "%host%" -p "%port%" -U "%user%" -w --format=custom --compress=1 --create "--file=%tmpleaf%" "--dbname=service=arcdump"
if errorlevel 1 (
  set "msg=pg_dump failed; no dump was kept"
  goto fail_tool
)
"%pg_restore%" --list -- "%tmpleaf%" >nul
if errorlevel 1 (
  set "msg=the dump just written cannot be read back; no dump was kept"
  goto fail
)
call :check_target
if errorlevel 1 goto fail_quiet
move /y "%tmpleaf%" "%dumpleaf%" >nul
if errorlevel 1 (
  set "msg=the dump could not be moved into place: %dump%"
  goto fail
)
del /f /q "%PGSERVICEFILE%" >nul 2>&1
popd
exit /b %notes%

:fail
call :say
goto fail_quiet
rem After a tool's own failure its last words end the error output, which the program shows:
rem the summary goes to standard output.
:fail_tool
call :out
:fail_quiet
del /f /q "%tmpleaf%" >nul 2>&1
del /f /q "%PGSERVICEFILE%" >nul 2>&1
popd
exit /b 1

:usage
set "msg=usage: arcpgdump.bat PG_DUMP HOST PORT USER DUMPFILE DBNAME"
call :say
exit /b 2

rem The program named by the argument (pg_dump, pg_restore, psql) must be a file; the
rem first one that is not is named and sets missing.
:check_program
if defined missing exit /b 0
setlocal EnableDelayedExpansion
set "path_=!%1!"
if exist "!path_!" if not exist "!path_!\*" (endlocal & exit /b 0)
set "msg=%1.exe is missing or cannot be run: !path_!"
call :say
endlocal
set "missing=1"
exit /b 0

rem The dump is moved onto DUMPFILE: only a regular file (an older dump) may be in the way.
:check_target
set "attributes="
if exist "%dump%\*" goto not_a_file
if exist "%dump%" (
  for %%i in ("%dump%") do set "attributes=%%~ai"
)
if defined attributes (
  if not "%attributes:l=%"=="%attributes%" goto not_a_file
)
exit /b 0
:not_a_file
set "msg=the dump path is not a regular file: %dump%"
call :say
exit /b 1

rem Removes the file old when an earlier dump left it: DUMPFILE, a dot and the six digits that
rem :pick makes, with or without ".conf" after them; what does not match is not ours.
:remove_old
set "base=%old%"
if /i "%old:~-5%"==".conf" set "base=%old:~0,-5%"
if not "%base:~0,-7%"=="%dumpleaf%" exit /b 0
if not "%base:~-7,1%"=="." exit /b 0
set "digits=%base:~-6%"
for /f "delims=0123456789" %%d in ("%digits%") do exit /b 0
if exist "%old%\*" exit /b 0
del /f /q "%old%" >nul 2>&1
if exist "%old%" exit /b 0
set "msg=removed file %dumpdir%%old%"
set "notes=81"
goto out

rem Writes msg to standard error (say) or standard output (out).
:say
setlocal EnableDelayedExpansion
>&2 echo.arcpgdump: !msg!
endlocal
exit /b 0
:out
setlocal EnableDelayedExpansion
echo.!msg!
endlocal
exit /b 0
