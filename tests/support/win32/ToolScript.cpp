// ToolScript on Windows: a batch file (files have no mode bits, so no ".mode" record). Each
// argument is recorded without its quotes; delayed expansion writes it as it is, but for "!".
#include "support/ToolScript.h"

std::string ToolScript::Text(int exitCode) {
  return "@echo off\r\n"
         "setlocal EnableExtensions DisableDelayedExpansion\r\n"
         "set \"rec=%~f0\"\r\n"
         "type nul >\"%rec%.args\"\r\n"
         ":next\r\n"
         "set \"arg=%1\"\r\n"
         "if not defined arg goto done\r\n"
         "set \"arg=%~1\"\r\n"
         "setlocal EnableDelayedExpansion\r\n"
         ">>\"!rec!.args\" echo.!arg!\r\n"
         "endlocal\r\n"
         "shift\r\n"
         "goto next\r\n"
         ":done\r\n"
         ">\"%rec%.passfile\" echo.%PGPASSFILE%\r\n"
         "if defined PGPASSFILE if exist \"%PGPASSFILE%\" type \"%PGPASSFILE%\" >\"%rec%.line\"\r\n"
         "set >\"%rec%.env\"\r\n"
         "echo tool output\r\n"
         "echo tool error 1>&2\r\n"
         "exit /b " +
         std::to_string(exitCode) + "\r\n";
}
