// The program's own start-up road, as the vodir program runs it: what WinMain sees of the emulated
// locations through the command line and the environment.

#include "Brix/BrixProgramStartup.h"
#include "Files/CVodirFolders.h"
#include "Registry/CVodirBrixRegistry.h"
#include "System/BrixLocalBlocks.h"
#include "System/BrixLocations.h"

#include <brixwin_startup.h>
#include <windows.h>

#include <NBundle.h>
#include <NCommandLine.h>
#include <NData.h>
#include <NFile.h>
#include <NFileUtilities.h>
#include <NRunLoop.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ProgramStartupTests
{
struct Seen
{
    std::u16string commandLine;
    std::vector<std::u16string> emptyLineArguments;
    std::string appData;
    std::string userProfile;
    std::u16string currentDirectory;
} gSeen;

std::string Variable(const char* name)
{
    char buffer[MAX_PATH] = {};
    return GetEnvironmentVariableA(name, buffer, MAX_PATH) < MAX_PATH ? std::string(buffer) : "(too long)";
}

int WINAPI RecordingWinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    gSeen.commandLine = GetCommandLineW();
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(u"", &count);
    for (int i = 0; arguments != nullptr && i < count; i++)
        gSeen.emptyLineArguments.emplace_back(arguments[i]);
    BrixFreeLocalBlock(arguments);
    gSeen.appData = Variable("APPDATA");
    gSeen.userProfile = Variable("USERPROFILE");
    WCHAR directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    gSeen.currentDirectory = directory;
    return 0;
}

// Runs the program's start-up, WinMain and shut-down in this process; the exit code has one bit for each
// thing WinMain saw wrong, described on standard error.
[[noreturn]] void RunProgramAndReport()
{
    int failures = 0;
    const auto check = [&failures](int bit, bool good, const std::string& what)
    {
        if (!good)
        {
            failures |= bit;
            std::fprintf(stderr, "%s\n", what.c_str());
        }
    };
    check(1, NRunLoop::GetMain()->IsCurrent(), "not on the main thread");
    std::string pattern = "/tmp/brixstart-XXXXXX";
    check(2, mkdtemp(pattern.data()) != nullptr, "no scratch folder");
    const NFile root(pattern.c_str());
    const NFile bundle = root.GetChild("Bundle");
    const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
    check(2, NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data())) == kNoErr, "no bundle");
    NBundle::SetMainFolder(bundle);
    NFileUtilities::SetHomeDirectory(root.GetChild("Home"));
    CVodirFolders::SetAppSupport(root.GetChild("Home"));
    SetBrixLocationProvider({}); // as the program starts: nothing installed
    NCommandLine::Get()->SetArguments({"/host/bin/vodir", "-x"});

    Brixwin::BrixStartProgram();
    BrixSetWinMain(RecordingWinMain);
    BrixInvokeWinMain();
    const NFile preferences = GetBrixRegistryLocation();
    check(4, preferences.GetChild("VFS/Temp").IsDirectory(), "no host folders beside the registry");
    Brixwin::BrixStopProgram();
    NFile(root).Delete();

    const std::u16string executable = u"C:\\Vodir\\Program Files\\WinDeveloper\\WinApp.exe";
    check(8, gSeen.commandLine == u"\"" + executable + u"\" -x",
          "command line " + NString(gSeen.commandLine).GetStdString());
    check(16, gSeen.emptyLineArguments == std::vector<std::u16string>{executable},
          "arguments of an empty line: " + std::to_string(gSeen.emptyLineArguments.size()) + ", first " +
              (gSeen.emptyLineArguments.empty() ? std::string() : NString(gSeen.emptyLineArguments[0]).GetStdString()));
    check(32, gSeen.appData == "C:\\Vodir\\Users\\Default\\AppData\\Roaming", "APPDATA " + gSeen.appData);
    check(64, gSeen.userProfile == "C:\\Vodir\\Users\\Default", "USERPROFILE " + gSeen.userProfile);
    check(128, gSeen.currentDirectory == u"C:\\Vodir\\Program Files\\WinDeveloper",
          "current directory " + NString(gSeen.currentDirectory).GetStdString());
    std::fflush(stderr);
    std::_Exit(failures);
}

// In a process of its own: start-up makes the main module once per process, as the program does.
TEST(ProgramStartup, WinMainSeesTheEmulatedLocations)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunProgramAndReport(), ::testing::ExitedWithCode(0), "");
}
} // namespace ProgramStartupTests
