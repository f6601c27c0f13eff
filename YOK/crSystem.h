#pragma once

// Application identity, folders, the executable's path, thread names and the engine's WinMain.

#include <windows.h>

#include <string>

namespace YOK
{

void SetAppId(const char* id);
const std::string& GetAppId();
// From "AppName" (or "appname") under the studio's key of the application; the id when there is none (an empty
// name is kept with allowEmpty).
const std::string& GetAppName(bool allowEmpty);
// From "Language" (or "language"); "English" when there is none.
const std::string& GetLanguage();

int GetWindowsVersion();
bool IsWin95Kernel();
const char* GetAppCmdLine();
int GetInitialDesktopWidth();
int GetInitialDesktopHeight();

std::string AnsiToUTF8(const char* text);
// The user's name, "UNKNOWN" when it cannot be had.
std::string GetUserNameA();
std::string GetDocumentsFolder();
std::string GetAppDataFolder();
std::string GetMyPicsFolder();

// The executable's folder with forward slashes and a trailing separator, and its file name.
const char* GetExecDirectory();
const char* GetExecFilename();
// The folder part (up to and with the last "\\", single "\\" turned into "/", pairs kept) of a Windows path.
std::string ExecPathToDirectory(const std::string& path);
std::string ExecPathToFilename(const std::string& path);

// Names the calling thread for the debugger.
void SetThreadName(const char* name);

// What WinMain records before it runs the engine: instance, command line, counter frequency.
void InitFromWinMain(HINSTANCE instance, LPSTR commandLine);

} // namespace YOK

// The engine's main function, provided by the application shell.
int YokMain();
