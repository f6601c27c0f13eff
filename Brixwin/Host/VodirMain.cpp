// The process entry: the library starts, the main thread keeps the main run loop while WinMain runs on its
// own thread, and the library shuts down.

#include "Files/CFileUtilities.h"
#include "Files/CVodirBrixFiles.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Threads/CHThread.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <brixwin_startup.h>
#include <windows.h>

namespace
{
// The program's own WinMain until the game shell provides the engine's: nothing to run yet.
int WINAPI VodirWinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}

// The least form of the game's VFS start-up: the Windows locations, mapped onto the user's folders beside
// the registry file and onto the application's data and executable, then the emulation's file system.
void InitialiseVFS()
{
    const NFile preferences = GetBrixRegistryLocation();
    if (!preferences.IsValid())
        return;
    NFile data = CFileUtilities::GetDataRoot();
    if (!data.IsValid())
        data = CFileUtilities::GetApplicationResourcesFolder();

    CVodirVFSXMLBuilder builder;
    const std::pair<const char*, const char*> values[] = {
        {"${BrixTemp}", "C:\\Vodir\\Temp"},
        {"${BrixProgramFiles}", "C:\\Vodir\\Program Files"},
        {"${BrixUserProfile}", "C:\\Vodir\\Users\\Default"},
        {"${BrixUserDocuments}", "${BrixUserProfile}\\My Documents"},
        {"${BrixUserPictures}", "${BrixUserProfile}\\My Pictures"},
        {"${BrixUserDataRoaming}", "${BrixUserProfile}\\AppData\\Roaming"},
        {"${BrixUserDataLocal}", "${BrixUserProfile}\\AppData\\Local"},
        {"${BrixAppDeveloper}", "WinDeveloper"},
        {"${BrixAppExe}", "WinApp.exe"},
        {"${BrixAppInstall}", "${BrixProgramFiles}\\${BrixAppDeveloper}"},
        {"${BrixAppInstallExe}", "${BrixAppInstall}\\${BrixAppExe}"},
        {"${BrixSteamStorage}", "C:\\Vodir\\Steam\\Storage"},
        {"${BrixSteamWorkshop}", "C:\\Vodir\\Steam\\Workshop"},
    };
    for (const auto& [name, text] : values)
        builder.SetValue(name, text);
    builder.SetValue("${AppPreferences}", preferences.GetPath());
    if (data.IsValid())
    {
        builder.SetValue("${AppData}", data.GetPath());
        builder.AddImplicitMapping("${BrixAppInstall}", "${AppData}");
    }
    builder.AddImplicitMapping("C:\\Temp", "${AppPreferences}/VFS/Temp");
    builder.AddImplicitMapping("${BrixTemp}", "${AppPreferences}/VFS/Temp");
    builder.AddImplicitMapping("${BrixUserProfile}", "${AppPreferences}/VFS/User");
    builder.AddImplicitMapping("${BrixSteamStorage}", "${AppPreferences}/VFS/Storage");
    const NFile executable = CFileUtilities::GetApplicationFile();
    if (executable.IsValid())
        builder.AddImplicitMapping("${BrixAppInstallExe}", executable.GetPath());

    CVodirVFS* vfs = CVodirVFS::Create(builder);
    if (vfs != nullptr)
        Brixwin::BrixInitialiseFilesystem(builder.GetBuiltValues(), *vfs, true, false);
}
} // namespace

int main()
{
    BrixInitialiseThreads();
    BrixInitialize();
    InitialiseVFS();
    BrixSetWinMain(VodirWinMain);
    BrixInvokeWinMain();
    CVodirVFS::Terminate(CVodirVFS::Get());
    BrixTerminate();
    return 0;
}
