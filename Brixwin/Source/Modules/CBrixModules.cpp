/*
 * Provides the Win32 module loader and resource calls, backed by CHModule objects. A fixed set of
 * system modules is built once, each with its own export table. Other libraries are found again by
 * leaf name or loaded as new file modules and attached through DllMain. The main module's path
 * comes from the install executable with ".exe" changed to ".dll". On first creation that step
 * also changes the current directory to the module's folder. GetProcAddress looks functions up by
 * ordinal or by name, and a found resource's handle serves as its HRSRC, HGLOBAL and lock handle.
 */
#include "Modules/CHModule.h"

#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "Files/CBrixVersionInfo.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"

#include <cstring>
#include <mutex>

namespace
{
using SystemModuleMap = std::unordered_map<NString, CHModule*>;

std::u16string LowerWide(const std::u16string& text)
{
    return NString(std::u16string_view(text)).GetLower().GetUTF16();
}

// The leaf of a path: what follows its last backslash or slash.
NString LeafName(const NString& path)
{
    // Both slash kinds count, so "C:/x\\y.dll" gives "y.dll", and a path with neither slash comes
    // back unchanged.
    std::u16string text = path.GetUTF16();
    size_t cut = text.find_last_of(u"\\/");
    return cut == std::u16string::npos ? path : NString(std::u16string_view(text).substr(cut + 1));
}

bool EndsWith(const std::u16string& text, const char16_t* suffix)
{
    size_t length = std::char_traits<char16_t>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

CHModule* FindFileModule(const NString& leaf)
{
    // The caller receives a retained module. A name that belongs to a system module is released
    // and answers null, so only file modules are found here.
    auto* module = static_cast<CHModule*>(CHObject::FindAndRetainByName(kHandleTypeModule, leaf));
    if (module != nullptr && module->IsSystemModule())
    {
        module->Release();
        return nullptr;
    }
    return module;
}

CHModule* GetMainModule()
{
    static std::mutex lock;
    static CHModule* sPathless = nullptr; // the main module while no install executable is known
    std::lock_guard guard(lock);
    // The path is recomputed on every call, so a newly known install executable is picked up. For
    // example, "C:\\Game\\app.exe" gives "C:\\Game\\app.dll" and the leaf "app.dll".
    const NString path = Brixwin::MainModulePathForExecutable(Brixwin::GetInstallExecutablePath());
    const NString leaf = LeafName(path);
    // While there is no install executable, one pathless main module is made once and reused.
    if (leaf.IsEmpty())
    {
        if (sPathless == nullptr)
            sPathless = new CHModule(NString(), NString(), true);
        return sPathless;
    }
    // An existing module is returned without being retained.
    if (auto* module = static_cast<CHModule*>(CHObject::FindByName(kHandleTypeModule, leaf)))
        return module;
    // Lives for the whole run: its one reference is never released.
    auto* module = new CHModule(path, leaf, true);
    const std::string text = path.GetStdString();
    const size_t cut = text.find_last_of("\\/");
    // Only when the main module is first created does the current directory move to its folder,
    // here "C:\\Game\\".
    if (cut != std::string::npos)
        CBrixDrive::ChangeDirectory(text.substr(0, cut + 1));
    return module;
}

template <class Character> DWORD CopyModulePath(HMODULE hModule, Character* buffer, DWORD size)
{
    CHModule* module = Brixwin::HMODULEToCHModulePtr(hModule);
    // A zero size fails before the handle is even checked.
    if (size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (module == nullptr)
    {
        // A null handle means the main module; a non-null handle that is not a module fails with
        // ERROR_INVALID_HANDLE.
        if (hModule != nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        module = GetMainModule();
    }
    NString path = module->GetPath();
    std::basic_string<Character> text;
    if constexpr (sizeof(Character) == 2)
        text = path.GetUTF16();
    else
        text = Brixwin::StringToNarrow(path);
    // One trailing backslash is dropped from the path.
    if (!text.empty() && text.back() == Character('\\'))
        text.pop_back();
    size_t copied = text.size() < size ? text.size() : size;
    std::memcpy(buffer, text.data(), copied * sizeof(Character));
    std::fill(buffer + copied, buffer + size, Character(0));
    // With room to spare, the length without the terminator is returned. When the path does not
    // fit, it is cut and terminated and the full size is returned with ERROR_INSUFFICIENT_BUFFER.
    // With "a\\b.dll" (7 characters), size 8 returns 7, while size 5 leaves "a\\b." and returns 5.
    if (text.size() < size)
        return DWORD(text.size());
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

CHResource* ResourceFromHandle(const void* handle)
{
    return CHObject::FromHandle<CHResource>(handle, kHandleTypeResource);
}
} // namespace

const SystemModuleMap& Brixwin::GetSystemModuleMap()
{
    // Built once and never freed. Each row makes a module holding its export table, and the map
    // keeps that module's reference for the whole run. The three d3dcompiler names share one
    // table.
    static const SystemModuleMap* const map = []
    {
        struct Row
        {
            const char* name;
            const CWPEFakeExportInfo& (*table)();
        };
        static const Row rows[] = {
            {"advapi32.dll", GetADVAPI32_dllExportInfo},
            {"api_ms_win_crt_heap_l1_1_0.dll", Getapi_ms_win_crt_heap_l1_1_0_dllExportInfo},
            {"comctl32.dll", GetCOMCTL32_dllExportInfo},
            {"d3d8.dll", Getd3d8_dllExportInfo},
            {"d3d9.dll", Getd3d9_dllExportInfo},
            {"d3d10.dll", Getd3d10_dllExportInfo},
            {"d3d11.dll", Getd3d11_dllExportInfo},
            {"d3dcompiler.dll", GetD3DCOMPILER_46_dllExportInfo},
            {"d3dcompiler_46.dll", GetD3DCOMPILER_46_dllExportInfo},
            {"d3dcompiler_47.dll", GetD3DCOMPILER_46_dllExportInfo},
            {"dbghelp.dll", Getdbghelp_dllExportInfo},
            {"ddraw.dll", Getddraw_dllExportInfo},
            {"dinput8.dll", GetDINPUT8_dllExportInfo},
            {"dsound.dll", GetDSOUND_dllExportInfo},
            {"dxgi.dll", Getdxgi_dllExportInfo},
            {"imm32.dll", GetIMM32_dllExportInfo},
            {"gdi32.dll", GetGDI32_dllExportInfo},
            {"kernel32.dll", GetKERNEL32_dllExportInfo},
            {"ole32.dll", Getole32_dllExportInfo},
            {"shell32.dll", GetSHELL32_dllExportInfo},
            {"user32.dll", GetUSER32_dllExportInfo},
            {"userenv.dll", GetUSERENV_dllExportInfo},
            {"usp10.dll", GetUSP10_dllExportInfo},
            {"version.dll", GetVERSION_dllExportInfo},
            {"winhttp.dll", GetWINHTTP_dllExportInfo},
            {"wininet.dll", GetWININET_dllExportInfo},
            {"windowscodecs.dll", GetWindowsCodecs_dllExportInfo},
            {"xinput1_3.dll", GetXINPUT1_3_dllExportInfo},
            {"xinput9_1_0.dll", GetXINPUT9_1_0_dllExportInfo},
        };
        auto* modules = new SystemModuleMap;
        for (const Row& row : rows)
            modules->emplace(NString(row.name), new CHModule(NString(row.name), &row.table()));
        return modules;
    }();
    return *map;
}

NFile Brixwin::ResolveModuleFile(const NString& path)
{
    // Files inside packed file systems have no host file to read a resource directory from.
    const VFile file = CBrixDrive::TranslateToFile(path.GetStdString());
    // An invalid path or a file inside a packed file system answers an empty NFile.
    if (!file.IsValid() || file.IsPacked())
        return NFile();
    return file.GetSystemFile();
}

NString Brixwin::TranslateModulePath(const NString& path)
{
    const VFile file = CBrixDrive::TranslateToFile(path.GetStdString());
    // A path that cannot be translated is returned unchanged.
    return file.IsValid() ? file.GetVirtualPath(0) : path;
}

NString Brixwin::MainModulePathForExecutable(const NString& executablePath)
{
    std::u16string text = executablePath.GetUTF16();
    std::u16string lower = LowerWide(text);
    // The search runs on a lowercased copy, so "Game.EXE" becomes "Game.dll". The length check
    // ensures the index found in the copy is valid in the original text.
    size_t at = lower.find(u".exe");
    if (at != std::u16string::npos && lower.size() == text.size())
        text.replace(at, 4, u".dll");
    return NString(std::u16string_view(text));
}

NString Brixwin::GetInstallExecutablePath()
{
    return CBrixDriveLocations::GetLocation(kBrixwinLocationInstallExe).GetVirtualPath(0);
}

extern "C"
{
    HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD)
    {
        if (lpLibFileName == nullptr)
            return nullptr;
        std::u16string given(lpLibFileName, Brixwin::WideLength(lpLibFileName));
        // Only what follows the last backslash is matched, lowercased, so
        // "C:\\Windows\\USER32.DLL" finds "user32.dll".
        std::u16string lower = LowerWide(given);
        size_t cut = lower.rfind(u'\\');
        if (cut != std::u16string::npos)
            lower.erase(0, cut + 1);
        const SystemModuleMap& system = Brixwin::GetSystemModuleMap();
        auto found = system.find(NString(std::u16string_view(lower)));
        if (found != system.end())
        {
            // Each load of a system module adds a reference, which FreeLibrary later takes back.
            found->second->Retain();
            return found->second->GetHMODULE();
        }

        NString path = Brixwin::TranslateModulePath(NString(std::u16string_view{given}));
        NString leaf = LeafName(path);
        // The reference FindFileModule took becomes this load's reference.
        if (CHModule* module = FindFileModule(leaf))
            return module->GetHMODULE();
        auto* module = new CHModule(path, leaf, true);
        // A DllMain that refuses attaching is sent a detach, and the module is released, so a
        // failed load leaves no module behind.
        if (!module->CallDllMain(DLL_PROCESS_ATTACH, nullptr))
        {
            module->CallDllMain(DLL_PROCESS_DETACH, nullptr);
            module->Release();
            return nullptr;
        }
        return module->GetHMODULE();
    }

    HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
    {
        return LoadLibraryExW(lpLibFileName, nullptr, 0);
    }

    HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
    {
        if (lpLibFileName == nullptr)
            return nullptr;
        // The narrow name is widened; the file handle and flags are passed on but not used.
        std::u16string name = Brixwin::NarrowToWide(lpLibFileName);
        return LoadLibraryExW(name.c_str(), hFile, dwFlags);
    }

    HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
    {
        return LoadLibraryExA(lpLibFileName, nullptr, 0);
    }

    BOOL WINAPI FreeLibrary(HMODULE hLibModule)
    {
        // A null handle succeeds without doing anything.
        if (hLibModule == nullptr)
            return TRUE;
        CHModule* module = Brixwin::HMODULEToCHModulePtr(hLibModule);
        if (module == nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Every successful FreeLibrary sends a detach, even when other references remain.
        module->CallDllMain(DLL_PROCESS_DETACH, nullptr);
        // The system module map keeps its own reference for the whole run.
        if (!module->IsSystemModule() || module->GetRetainCount() > 1)
            module->Release();
        return TRUE;
    }

    FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
    {
        CHModule* module = Brixwin::HMODULEToCHModulePtr(hModule);
        if (module == nullptr || lpProcName == nullptr)
            return nullptr;
        auto value = reinterpret_cast<uintptr_t>(lpProcName);
        // Values below 0x10000 are ordinals, as with MAKEINTRESOURCE, so their low 16 bits are
        // looked up instead of being read as a string.
        if (value < 0x10000)
            return reinterpret_cast<FARPROC>(
                module->GetFunction(static_cast<unsigned short>(value & 0xFFFF)));
        NString name = Brixwin::NarrowToString(lpProcName);
        void* function = module->GetFunction(name.GetUTF8());
        // A name that is not in the module's exports falls back to a value looked up by module
        // name.
        if (function == nullptr)
            function = CHModule::GetModuleValue(module->GetName(), name);
        return reinterpret_cast<FARPROC>(function);
    }

    HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
    {
        if (lpModuleName == nullptr)
            return GetMainModule()->GetHMODULE();
        // Makes sure the system modules exist before the name lookup.
        Brixwin::GetSystemModuleMap();
        std::u16string name = LowerWide(std::u16string(lpModuleName, Brixwin::WideLength(lpModuleName)));
        // A name without an extension gets ".dll": "KERNEL32" becomes "kernel32.dll", while
        // "game.exe" is kept as it is.
        if (!EndsWith(name, u".dll") && !EndsWith(name, u".exe"))
            name += u".dll";
        auto* module = static_cast<CHModule*>(
            CHObject::FindByName(kHandleTypeModule, NString(std::u16string_view(name))));
        // The module is found without being retained, as Win32's GetModuleHandle does not add a
        // reference.
        return module != nullptr ? module->GetHMODULE() : nullptr;
    }

    HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
    {
        if (lpModuleName == nullptr)
            return GetModuleHandleW(nullptr);
        std::u16string name = Brixwin::NarrowToWide(lpModuleName);
        return GetModuleHandleW(name.c_str());
    }

    BOOL WINAPI GetModuleHandleExA(DWORD, LPCSTR, HMODULE*)
    {
        return FALSE;
    }

    BOOL WINAPI GetModuleHandleExW(DWORD, LPCWSTR, HMODULE*)
    {
        return FALSE;
    }

    DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
    {
        return CopyModulePath(hModule, lpFilename, nSize);
    }

    DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
    {
        return CopyModulePath(hModule, lpFilename, nSize);
    }

    BOOL WINAPI SetDllDirectoryA(LPCSTR)
    {
        return FALSE;
    }

    BOOL WINAPI SetDllDirectoryW(LPCWSTR)
    {
        return FALSE;
    }

    BOOL WINAPI DisableThreadLibraryCalls(HMODULE)
    {
        return TRUE;
    }

    HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
    {
        CHModule* module = Brixwin::HMODULEToCHModulePtr(hModule);
        if (module == nullptr)
            return nullptr;
        // Wide names and types are taken as they are; each may be a string or a numeric id.
        return reinterpret_cast<HRSRC>(module->GetResource(CBrixResourceID(lpName), CBrixResourceID(lpType)));
    }

    HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
    {
        CHModule* module = Brixwin::HMODULEToCHModulePtr(hModule);
        if (module == nullptr)
            return nullptr;
        // Narrow names and types are read in the multibyte encoding.
        NStringEncoding encoding = GetBrixMultiByteEncoding();
        return reinterpret_cast<HRSRC>(
            module->GetResource(CBrixResourceID(lpName, encoding), CBrixResourceID(lpType, encoding)));
    }

    HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD)
    {
        // FindResourceExA takes the type before the name, so the two are swapped back for
        // FindResourceA; the language is not used.
        return FindResourceA(hModule, lpName, lpType);
    }

    HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo)
    {
        // The HRSRC is returned as the HGLOBAL once it is confirmed to be a resource.
        return ResourceFromHandle(hResInfo) != nullptr ? HGLOBAL(hResInfo) : nullptr;
    }

    DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo)
    {
        CHResource* resource = ResourceFromHandle(hResInfo);
        // An unknown handle answers size 0.
        return resource != nullptr ? DWORD(resource->GetInfo().GetSize()) : 0;
    }

    LPVOID WINAPI LockResource(HGLOBAL hResData)
    {
        CHResource* resource = ResourceFromHandle(hResData);
        if (resource == nullptr)
            return nullptr;
        // SwapData runs once, on the first lock of the resource, guarded by IsSwapped.
        if (!resource->IsSwapped())
            resource->SwapData();
        // A version block queried in place must not be read or written past the resource's own bytes.
        const CBrixResourceID type = resource->GetInfo().GetType();
        // Numeric type 16 is RT_VERSION in Win32.
        if (type.IsNumericID() && type.GetNumericID() == 16)
            Brixwin::BrixVersionBlockHeldInPlace(resource->GetData(), size_t(resource->GetInfo().GetSize()));
        return resource->GetData();
    }

    BOOL WINAPI FreeResource(HGLOBAL)
    {
        return FALSE;
    }

    BOOL WINAPI EnumResourceNamesA(HMODULE, LPCSTR, ENUMRESNAMEPROCA, LONG_PTR)
    {
        return TRUE;
    }

    BOOL WINAPI EnumResourceNamesW(HMODULE, LPCWSTR, ENUMRESNAMEPROCW, LONG_PTR)
    {
        return TRUE;
    }
}
