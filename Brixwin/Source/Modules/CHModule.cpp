/*
 * CHModule objects stand for modules that never run file code. Resources are read from a resolved
 * file, and functions come only from an export table. Each object registers its own address as its
 * HMODULE when it is built and removes that entry when it is destroyed. GetResource caches
 * resource handles newest first, and UnloadModule releases them and closes the resource file.
 * Per-module values, such as a DllMain entry, sit in one process-wide map guarded by a mutex and
 * keyed by GetValueKey.
 */
#include "Modules/CHModule.h"

#include "Modules/ExportInfo/CWPEFakeExportInfo.h"

#include <map>
#include <mutex>

namespace
{
struct ModuleValues
{
    std::mutex lock;
    std::map<NString, void*> values;
};

ModuleValues& GetModuleValues()
{
    // Allocated once and never freed, so lookups made while other statics are being destroyed
    // still find a live map.
    static ModuleValues* const values = new ModuleValues;
    return *values;
}
} // namespace

CHModule::CHModule(const NString& path, const NString& name, bool load)
    : CHObject(kHandleTypeModule, name), mPath(path)
{
    if (load)
        LoadModule();
    // Registration happens whether or not the file was loaded; the handle is the object's own
    // address.
    Brixwin::AssociateHMODULEAndCHModule(GetHMODULE(), this);
}

CHModule::CHModule(const NString& dllName, const CWPEFakeExportInfo* table)
    : CHModule(NString(), dllName, false)
{
    // Set after the delegated constructor has registered the module, with an empty path and no
    // file loaded; a non-null table makes IsSystemModule true.
    mFakeExportInfo = table;
}

CHModule::~CHModule()
{
    UnloadModule();
    Brixwin::DisassociateHMODULEAndCHModule(this);
}

void CHModule::LoadModule()
{
    // Resources only: a module file is never handed to the system's dynamic loader, so code from writable
    // or downloaded folders cannot run.
    NFile file = Brixwin::ResolveModuleFile(mPath);
    if (file.IsValid() && file.IsFile())
        mResourceFile.LoadFile(file);
}

void CHModule::UnloadModule()
{
    while (!mResources.empty())
    {
        CHResource* resource = mResources.front();
        mResources.pop_front();
        // Calls Release as many times as the retain count reported before the loop, e.g. three for
        // a count of 3, so references taken by other holders are dropped too.
        for (int32_t count = resource->GetRetainCount(); count > 0; --count)
            resource->Release();
    }
    mResourceFile.UnloadFile();
}

void* CHModule::GetFunction(const char* name) const
{
    // File modules have no table and so never answer a function by name or ordinal.
    return mFakeExportInfo != nullptr ? (*mFakeExportInfo)[name] : nullptr;
}

void* CHModule::GetFunction(unsigned short ordinal) const
{
    return mFakeExportInfo != nullptr ? (*mFakeExportInfo)[ordinal] : nullptr;
}

BOOL CHModule::CallDllMain(DWORD reason, void* reserved)
{
    using DllMainFunction = BOOL (*)(HMODULE, DWORD, void*);
    // The key lower-cases only the module name, so "DllMain" must match exactly.
    void* entry = GetModuleValue(GetName(), "DllMain");
    if (entry == nullptr)
        return TRUE;
    return reinterpret_cast<DllMainFunction>(entry)(GetHMODULE(), reason, reserved);
}

CHResource* CHModule::GetResource(const CBrixResourceID& name, const CBrixResourceID& type)
{
    // Linear search; a cached handle is reused only when both the ID and the type match.
    for (CHResource* resource : mResources)
    {
        CBrixResourceInfo info = resource->GetInfo();
        if (info.GetID() == name && info.GetType() == type)
            return resource;
    }
    CBrixResourceInfo record;
    // When the file has no such resource, null is returned and nothing is cached.
    if (!mResourceFile.GetResourceInfo(name, type, record))
        return nullptr;
    auto* resource = new CHResource(GetHMODULE(), record, mResourceFile.GetResourceData(record));
    mResources.push_front(resource);
    return resource;
}

void* CHModule::GetModuleValue(const NString& moduleName, const NString& valueName)
{
    ModuleValues& values = GetModuleValues();
    std::lock_guard lock(values.lock);
    auto found = values.values.find(GetValueKey(moduleName, valueName));
    return found != values.values.end() ? found->second : nullptr;
}

NString CHModule::GetValueKey(const NString& moduleName, const NString& valueName)
{
    // For "KERNEL32.dll" and "DllMain" this gives "kernel32.dll_DllMain"; the value name keeps its
    // case.
    return moduleName.GetLower() + NString("_") + valueName;
}
