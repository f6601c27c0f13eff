/*
 * Sets up the emulated Windows environment for the program. A table of named location values is
 * fed to a VFS builder, and some of those locations are mapped onto host folders beside the
 * registry file, onto the application's data and onto its executable. The built VFS then starts
 * the emulation's file system. BrixStartProgram runs its steps in a fixed order (threads, VFS,
 * library), and BrixStopProgram ends the VFS before the library.
 */
#include "Brix/BrixProgramStartup.h"

#include "Files/CFileUtilities.h"
#include "Files/CVodirBrixFiles.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Threads/CHThread.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <brixwin_startup.h>

#include <utility>

namespace Brixwin
{
void BrixSetWindowsLocationValues(CVodirVFSXMLBuilder& builder)
{
    // Some texts are written in terms of other names: ${BrixAppInstallExe} is
    // ${BrixAppInstall}\\${BrixAppExe}, and ${BrixAppInstall} is in turn
    // ${BrixProgramFiles}\\${BrixAppDeveloper}.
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
}

bool BrixInitialiseProgramVFS()
{
    const NFile preferences = GetBrixRegistryLocation();
    if (!preferences.IsValid())
        return false;
    NFile data = CFileUtilities::GetDataRoot();
    if (!data.IsValid())
        data = CFileUtilities::GetApplicationResourcesFolder();

    CVodirVFSXMLBuilder builder;
    BrixSetWindowsLocationValues(builder);
    builder.SetValue("${AppPreferences}", preferences.GetPath());
    // ${AppData} and the install folder's mapping are added only when the data root or the
    // resources folder was found; otherwise the install location is left unmapped.
    if (data.IsValid())
    {
        builder.SetValue("${AppData}", data.GetPath());
        builder.AddImplicitMapping("${BrixAppInstall}", "${AppData}");
    }
    // The bare C:\\Temp and ${BrixTemp} both land in the same host folder under the preferences
    // location.
    builder.AddImplicitMapping("C:\\Temp", "${AppPreferences}/VFS/Temp");
    builder.AddImplicitMapping("${BrixTemp}", "${AppPreferences}/VFS/Temp");
    builder.AddImplicitMapping("${BrixUserProfile}", "${AppPreferences}/VFS/User");
    builder.AddImplicitMapping("${BrixSteamStorage}", "${AppPreferences}/VFS/Storage");
    const NFile executable = CFileUtilities::GetApplicationFile();
    if (executable.IsValid())
        builder.AddImplicitMapping("${BrixAppInstallExe}", executable.GetPath());

    CVodirVFS* vfs = CVodirVFS::Create(builder);
    if (vfs == nullptr)
        return false;
    // The file system is given the values the builder produced, so it sees the same locations the
    // VFS was built from.
    BrixInitialiseFilesystem(builder.GetBuiltValues(), *vfs, true, false);
    return true;
}

void BrixStartProgram()
{
    BrixInitialiseThreads();
    BrixInitialiseProgramVFS();
    // The environment block reads the locations the file system has just set up.
    BrixInitialize();
}

void BrixStopProgram()
{
    if (CVodirVFS* vfs = CVodirVFS::Get())
        CVodirVFS::Terminate(vfs);
    BrixTerminate();
}
} // namespace Brixwin
