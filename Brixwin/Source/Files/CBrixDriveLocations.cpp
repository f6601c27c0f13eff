/*
 * Maps the well-known folder locations to VFS files and answers the shell folder queries from
 * them. InitLocationsFromVFS resolves each location variable found in the given map through the
 * VFS and stores the result in a process-wide map; GetLocation reads it back.
 * _SHGetFolderPath_Core turns a CSIDL value into the virtual path of one of those locations and
 * can create the folder. The exported shell and profile entry points wrap it and copy the text
 * into the caller's buffers. Until a location has been stored, queries for it get an empty file or
 * an empty path.
 */
#include "Files/CBrixDriveLocations.h"

#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "VFS/CVodirVFS.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
std::map<BrixwinLocation, VFile>& LocationMap()
{
    static std::map<BrixwinLocation, VFile> sLocationMap;
    return sLocationMap;
}

// Indexed by BrixwinLocation value, so this order must match the enum. InitLocationsFromVFS reads
// this array at each id from install to user profile.
constexpr const char* kLocationVariables[] = {
    "${BrixAppInstall}", "${BrixAppInstallExe}", "${BrixUserDataRoaming}",
    "${BrixUserPictures}", "${BrixTemp}", "${BrixUserProfile}",
};

// The highest CSIDL value accepted once the create flag is masked off. Larger values fail before
// the switch.
constexpr DWORD kCsidlLast = 0x2E;

// Copies into a MAX_PATH buffer, cut so that the terminator fits.
void CopyPath(const std::string& path, LPWSTR out)
{
    const std::u16string wide = NString(path).GetUTF16();
    // Example: a path of 300 units is cut to MAX_PATH - 1 = 259 units, which leaves out[259] for
    // the terminator.
    const size_t length = std::min<size_t>(wide.size(), MAX_PATH - 1);
    std::memcpy(out, wide.data(), length * sizeof(WCHAR));
    out[length] = 0;
}

void CopyPath(const std::string& path, LPSTR out)
{
    Brixwin::CopyNarrow(NString(path), out, MAX_PATH);
}

// The folder of a CSIDL into a MAX_PATH buffer, which is left empty on failure.
template <typename Char>
bool FolderPathInto(int csidl, Char* out)
{
    // Cleared first so that the caller's buffer holds an empty string when the lookup fails.
    out[0] = 0;
    std::string path;
    if (!Brixwin::_SHGetFolderPath_Core(csidl, path))
        return false;
    CopyPath(path, out);
    return true;
}
} // namespace

void CBrixDriveLocations::InitLocationsFromVFS(const Values& values, const CVodirVFS& vfs)
{
    // Walks the enum range as integers. A variable missing from the map leaves any earlier entry
    // for that location in place.
    for (int id = kBrixwinLocationInstall; id <= kBrixwinLocationUserProfile; ++id)
    {
        const auto found = values.find(NString(kLocationVariables[id]));
        if (found != values.end())
            LocationMap()[BrixwinLocation(id)] = vfs.GetFile(found->second);
    }
}

VFile CBrixDriveLocations::GetLocation(BrixwinLocation location)
{
    // Without a VFS every location reads as empty, even one that was stored earlier.
    if (CVodirVFS::Get() == nullptr)
        return VFile();
    const auto found = LocationMap().find(location);
    return found != LocationMap().end() ? found->second : VFile();
}

bool Brixwin::_SHGetFolderPath_Core(int csidl, std::string& out)
{
    // The create flag is stripped for the range check and the switch, then tested again at the
    // end.
    const DWORD value = DWORD(csidl) & ~DWORD(CSIDL_FLAG_CREATE);
    if (value > kCsidlLast)
        return false;
    BrixwinLocation location;
    switch (value)
    {
    case CSIDL_PERSONAL:
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA:
    // Five CSIDL values share the roaming user data location and only pictures has its own; every
    // other value fails.
    case CSIDL_COMMON_DOCUMENTS: location = kBrixwinLocationUserDataRoaming; break;
    case CSIDL_MYPICTURES: location = kBrixwinLocationUserPictures; break;
    default: return false;
    }
    const VFile file = CBrixDriveLocations::GetLocation(location);
    out = file.GetVirtualPath(0).GetStdString();
    // A trailing separator is dropped, so a folder read as "C:\data\" is reported as "C:\data".
    if (!out.empty() && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    // Only a valid folder that does not exist is created, and that creation decides the result. An
    // existing folder, or an invalid file, returns true with the path as read.
    if ((DWORD(csidl) & CSIDL_FLAG_CREATE) != 0 && file.IsValid() && !file.Exists())
        return file.MakeDirectory(false) == kNoErr;
    return true;
}

extern "C" {
HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath)
{
    // A null buffer or a failed lookup both give E_INVALIDARG. The window, token and flags are
    // ignored.
    return pszPath != nullptr && FolderPathInto(csidl, pszPath) ? S_OK : E_INVALIDARG;
}

HRESULT WINAPI SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath)
{
    return pszPath != nullptr && FolderPathInto(csidl, pszPath) ? S_OK : E_INVALIDARG;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND, LPWSTR pszPath, int csidl, BOOL)
{
    return pszPath != nullptr && FolderPathInto(csidl, pszPath) ? TRUE : FALSE;
}

BOOL WINAPI SHGetSpecialFolderPathA(HWND, LPSTR pszPath, int csidl, BOOL)
{
    return pszPath != nullptr && FolderPathInto(csidl, pszPath) ? TRUE : FALSE;
}

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD, HANDLE, PWSTR* ppszPath)
{
    // The out pointer is nulled before any other check, so the caller sees null on every failure
    // after this point.
    if (ppszPath == nullptr)
        return E_INVALIDARG;
    *ppszPath = nullptr;
    const VFile folder = CBrixDriveLocations::GetLocation(kBrixwinLocationUserDataRoaming);
    // Only FOLDERID_RoamingAppData is served, and only once that location is valid.
    if (rfid != FOLDERID_RoamingAppData || !folder.IsValid())
        return E_INVALIDARG;
    const std::u16string path = folder.GetVirtualPath(0).GetUTF16();
    // Allocated with CoTaskMemAlloc because the caller frees it with CoTaskMemFree. The size
    // counts the terminator, which is copied from c_str.
    auto* copy = static_cast<PWSTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    *ppszPath = copy;
    return S_OK;
}

BOOL WINAPI GetUserProfileDirectoryW(HANDLE, LPWSTR lpProfileDir, LPDWORD lpcchSize)
{
    std::string path;
    // The profile directory is answered with the CSIDL_PERSONAL folder.
    if (!Brixwin::_SHGetFolderPath_Core(CSIDL_PERSONAL, path))
        return FALSE;
    const std::u16string wide = NString(path).GetUTF16();
    BOOL result = FALSE;
    // Example: a path of 20 units needs a size of at least 21. A smaller size gets FALSE, but 21
    // is still written back as the size required.
    if (lpProfileDir != nullptr && lpcchSize != nullptr && *lpcchSize >= wide.size() + 1)
    {
        std::memcpy(lpProfileDir, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
        result = TRUE;
    }
    if (lpcchSize != nullptr)
        *lpcchSize = DWORD(wide.size() + 1);
    return result;
}

BOOL WINAPI GetUserProfileDirectoryA(HANDLE token, LPSTR lpProfileDir, LPDWORD lpcchSize)
{
    // A buffer with no size pointer fails outright.
    if (lpProfileDir != nullptr && lpcchSize == nullptr)
        return FALSE;
    // A null buffer or a zero size is a size query: the length needed in UTF-16 units is stored
    // and FALSE returned.
    if (lpProfileDir == nullptr || *lpcchSize == 0)
    {
        std::string path;
        if (lpcchSize != nullptr && Brixwin::_SHGetFolderPath_Core(CSIDL_PERSONAL, path))
            *lpcchSize = DWORD(NString(path).GetUTF16().size() + 1);
        return FALSE;
    }
    // The wide call fills a temporary of the caller's size. The text is then converted into the
    // narrow buffer, capped at the size the wide call wrote back.
    std::u16string wide(*lpcchSize, u'\0');
    const BOOL result = GetUserProfileDirectoryW(token, wide.data(), lpcchSize);
    if (result)
    {
        Brixwin::CopyNarrow(NString(wide.c_str()), lpProfileDir, *lpcchSize);
    }
    return result;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR, UINT)
{
    // Always answers zero, which callers read as failure.
    return 0;
}

DWORD WINAPI GetShortPathNameW(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}
}
