#pragma once

#include "Modules/Resources/CBrixResourceFile.h"
#include "Modules/Resources/CHResource.h"
#include "System/CHObject.h"

#include <list>
#include <unordered_map>

class CWPEFakeExportInfo;

// A module: the main module, an emulated system DLL answering from its export table, or a module loaded
// from a file. File modules are opened for their resources only: their code is never loaded or run.
class CHModule : public CHObject
{
  public:
    // A file module (load: read its resources now).
    CHModule(const NString& path, const NString& name, bool load);
    // A system module answering from its export table.
    CHModule(const NString& dllName, const CWPEFakeExportInfo* table);
    ~CHModule() override;

    void LoadModule();
    void UnloadModule();

    NString GetPath() const { return mPath; }
    HMODULE GetHMODULE() { return reinterpret_cast<HMODULE>(this); }
    bool IsSystemModule() const { return mFakeExportInfo != nullptr; }

    void* GetFunction(const char* name) const;
    void* GetFunction(unsigned short ordinal) const;
    BOOL CallDllMain(DWORD reason, void* reserved);

    // The borrowed handle of a resource: one already handed out, or a new one from the resource file.
    CHResource* GetResource(const CBrixResourceID& name, const CBrixResourceID& type);
    const CBrixResourceFile& GetResourceFile() const { return mResourceFile; }

    static void* GetModuleValue(const NString& moduleName, const NString& valueName);
    static NString GetValueKey(const NString& moduleName, const NString& valueName);

  private:
    NString mPath;
    std::list<CHResource*> mResources; // newest first; one reference each
    CBrixResourceFile mResourceFile;
    const CWPEFakeExportInfo* mFakeExportInfo = nullptr;
};

namespace Brixwin
{
// The association of HMODULE values and module objects; unknown values answer null.
void AssociateHMODULEAndCHModule(HMODULE module, CHModule* object);
void DisassociateHMODULEAndCHModule(CHModule* object);
CHModule* HMODULEToCHModulePtr(HMODULE module);
HMODULE CHModulePtrToHMODULE(CHModule* object);

// Makes sure the 29 system modules exist; answers the map from lower-case DLL name to module.
const std::unordered_map<NString, CHModule*>& GetSystemModuleMap();

// The host file whose bytes a module's Windows path names, through the drive translation and the VFS; an
// invalid file when the path resolves nowhere or lies inside a packed file system.
NFile ResolveModuleFile(const NString& path);
// The virtual path a module's Windows path translates to; the path as given while there is no VFS.
NString TranslateModulePath(const NString& path);

// The main module's path for an executable path: its first ".exe", in any case, becomes ".dll".
NString MainModulePathForExecutable(const NString& executablePath);
// The virtual path of the install executable (its drive location); empty until the locations are set up.
NString GetInstallExecutablePath();
} // namespace Brixwin
