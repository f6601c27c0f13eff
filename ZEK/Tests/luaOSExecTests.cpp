// os.exec through the emulation, which starts no process but a relaunch of the program itself.
#include "zekFileFixture.h"

#include <libloaderapi.h>
#include <winbase.h>
#include <winerror.h>

#include <filesystem>

namespace luaOSExecTests
{
// Names of the stdin files os.exec left in the temporary folder.
std::vector<std::string> TempFilesLeft(const NFile& root)
{
    std::vector<std::string> left;
    for (const auto& entry :
         std::filesystem::directory_iterator(root.GetChild("Temp").GetPath().GetStdString()))
        if (entry.path().filename().string().rfind("~yok-temp-", 0) == 0)
            left.push_back(entry.path().filename().string());
    return left;
}
} // namespace luaOSExecTests

using zektest::ScriptFileTest;

TEST_F(ScriptFileTest, ExecGivesTheEmulationsAnswers)
{
    // The program's own path comes from its install location.
    auto values = m_builder.GetBuiltValues();
    values[NString("${BrixAppInstallExe}")] = NString("C:\\Vodir\\Temp\\Game.exe");
    CBrixDriveLocations::InitLocationsFromVFS(values, *m_vfs);
    CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");
    char own[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, own, MAX_PATH), 0u);
    lua_pushstring(L, own);
    lua_setglobal(L, "own");

    const zektest::ScriptCase cases[] = {
        {"return os.exec('x')", "1||System (50)"},
        {"return os.exec{command = 'x', stdin = 'abc', wait = true, hidden = true, title = 't'}",
         "1||System (50)"},
        {"return os.exec{command = own, stdin = 'abc', minimized = true}", "0|||0"},
        // The relaunch has no process to wait for: it has ended.
        {"return os.exec{command = own, wait = true}", "0|||0"},
    };
    for (const auto& c : cases)
    {
        // An older failure must not be named as the reason.
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    }
    EXPECT_EQ(luaOSExecTests::TempFilesLeft(m_root), std::vector<std::string>());
}
