#pragma once

#include <windows.h>

#include <brixwin_startup.h>

#include <NanoTypes.h>

namespace Brixwin
{
// The main module's instance handle as WinMain and the shell functions hand it out (GetModuleHandleA(NULL)).
HINSTANCE GetBrixMainInstance();

// Where lpCmdLine starts in a command line: after the first space outside double quotes, or at the end.
char* FindBrixWinMainCommandLine(char* commandLine);

// What installing the MSVC-style formatter into the framework's debug log answered; the library installs it
// while it loads.
extern NStatus gFormatterStatus;
void InstallLogFormatter();
} // namespace Brixwin
