// The game's virtual file system start-up.

#include "Game/CVodirGame.h"

#include "Files/CFileUtilities.h"
#include "Files/CVodirBrixFiles.h"
#include "Registry/CVodirBrixRegistry.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

// The least form of the VFS start-up: the Windows locations, mapped onto the user's folders beside the
// registry file and onto the application's data and executable, then the emulation's file system.
void CVodirGame::InitialiseVFS()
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
