// Directories, listings, the current directory, temporary names, disk space and the shell's directory
// functions.

#include "Files/BrixFileText.h"
#include "Files/BrixFilesInternal.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "Files/CBrixFiles.h"
#include "Files/CBrixPath.h"
#include "Files/CFileUtilities.h"
#include "Files/CVodirBrixFiles.h"
#include "Files/CWBrixNTFSFileSorter.h"
#include "Time/CBrixTime.h"
#include "VFS/CVodirVFS.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <sys/statvfs.h>

using namespace Brixwin;

namespace
{
// The record behind a find handle: the whole sorted listing, made at FindFirstFileW.
struct BrixFindState
{
    // Index of the entry FindNextFileW returns next; it starts at 1 because FindFirstFileW hands
    // entry 0 to its caller directly.
    int64_t mNext = 1;
    // Number of entries, set once the listing is sorted; FindNextFileW stops with
    // ERROR_NO_MORE_FILES when mNext reaches it.
    int64_t mCount = 0;
    std::vector<WIN32_FIND_DATAW> mEntries;
};

// Live find handles, so that a stale or foreign value is refused rather than followed.
std::mutex& FindLock()
{
    // Allocated once and never deleted, so the lock stays usable while static objects are
    // destroyed at exit.
    static auto* sLock = new std::mutex;
    return *sLock;
}

std::unordered_set<BrixFindState*>& FindStates()
{
    // The addresses of the states handed out by FindFirstFileW and not yet closed; guarded by
    // FindLock.
    static auto* sStates = new std::unordered_set<BrixFindState*>;
    return *sStates;
}

// A handle is the state's address; it is returned only if still registered, otherwise null. The
// lock covers the lookup only.
BrixFindState* FindStateFromHandle(HANDLE h)
{
    std::lock_guard<std::mutex> hold(FindLock());
    auto* state = static_cast<BrixFindState*>(h);
    return FindStates().count(state) != 0 ? state : nullptr;
}

// Sets the thread's last error and returns FALSE, for the BOOL functions' failure paths.
BOOL FailBool(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// True when the parent is a directory, or when there is no valid parent at all.
bool ParentIsDirectory(const VFile& file)
{
    const VFile parent = file.GetParent();
    return !parent.IsValid() || parent.IsDirectory();
}

// Builds one listing entry; a name starting with a dot, including . and .., is marked hidden. The
// 64-bit size is split, so 0x100000005 bytes gives nFileSizeHigh 1 and nFileSizeLow 5. The name is
// cut to MAX_PATH - 1 units; the zeroed structure supplies the terminator and leaves
// cAlternateFileName empty.
WIN32_FIND_DATAW MakeEntry(const std::string& name, const NFileStat& stat)
{
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = BrixGetFileAttributes(stat);
    if (!name.empty() && name[0] == '.')
        data.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    BrixToFileTime(stat.creationTime, data.ftCreationTime);
    BrixToFileTime(stat.accessTime, data.ftLastAccessTime);
    BrixToFileTime(stat.modificationTime, data.ftLastWriteTime);
    data.nFileSizeHigh = DWORD(stat.theSize >> 32);
    data.nFileSizeLow = DWORD(stat.theSize);
    const std::u16string wide = NString(name).GetUTF16();
    const size_t length = std::min<size_t>(wide.size(), MAX_PATH - 1);
    std::memcpy(data.cFileName, wide.data(), length * sizeof(WCHAR));
    return data;
}

// The narrow form of a wide name of at most `units` units, cut on a character boundary to fit `size` bytes.
void CopyNameNarrow(const WCHAR* name, size_t units, char* out, size_t size)
{
    // Counts units up to the first null but never past `units`, so a field filled to its end is
    // not read beyond.
    const size_t length = std::min(std::char_traits<char16_t>::length(name), units);
    CopyNarrow(NString(std::u16string_view(name, length)), out, size);
}

// The entries of a folder, each once by its exact name: host folders can hold names that differ only in case,
// which the VFS's own child list folds together.
std::vector<std::pair<std::string, VFile>> ListChildren(const VFile& folder)
{
    // Pairs of exact name and file; the set drops any later name already seen, so an entry from
    // the VFS node wins over a host entry of the same name.
    std::vector<std::pair<std::string, VFile>> children;
    std::unordered_set<std::string> seen;
    const auto add = [&](const std::string& name, VFile&& child) {
        if (seen.insert(name).second)
            children.emplace_back(name, std::move(child));
    };
    const VodirVFS_VFile_t* node = folder.GetNode();
    // The node's own children are listed only when the folder is the node itself rather than a
    // path below it; each is kept only if it exists.
    if (folder.GetSubPath().empty() && node != nullptr)
        for (uint32_t index = 0; index < node->childCount; ++index)
        {
            const VodirVFS_VFile_t& child = node->children[index];
            VFile file = folder.GetChild(child.name, child.nameLength);
            if (file.Exists())
                add(std::string(child.name, child.nameLength), std::move(file));
        }
    const CVodirVFSTransformer transformer = folder.GetFileSystem()->GetTransformer(node);
    // Host entries: the last component after the final '/' is mapped to its virtual name by the
    // node's transformer before the child is looked up.
    for (const NString& path : folder.GetChildrenPaths())
    {
        const std::string& text = path.GetStdString();
        const size_t slash = text.rfind('/');
        const NString name =
            transformer.MakeVirtualSubpath(NString(slash == std::string::npos ? text : text.substr(slash + 1)));
        add(name.GetStdString(), folder.GetChild(name));
    }
    return children;
}

NFile DiskSpaceFolder(LPCWSTR root)
{
    // With no root, the application's own file stands for the disk.
    if (root == nullptr)
        return CFileUtilities::GetApplicationFile();
    const std::string text = BrixWideToUTF8(root);
    const VFile file = CBrixDrive::TranslateToFile(text);
    // A packed file has no host disk, so an invalid file is returned and GetDiskFreeSpaceW fails.
    if (file.IsPacked())
        return NFile();
    if ((text.size() >= 3 && text.compare(1, std::string::npos, ":\\") == 0) || !file.IsDirectory())
        return CFileUtilities::GetApplicationSupportFolder();
    return file.GetSystemFile();
}
} // namespace

namespace Brixwin
{
// Copies the fixed fields unchanged and converts both names to the narrow code page within their
// fixed sizes of MAX_PATH and 14 bytes.
void WideFindDataToMultiByte(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& narrow)
{
    narrow.dwFileAttributes = wide.dwFileAttributes;
    narrow.ftCreationTime = wide.ftCreationTime;
    narrow.ftLastAccessTime = wide.ftLastAccessTime;
    narrow.ftLastWriteTime = wide.ftLastWriteTime;
    narrow.nFileSizeHigh = wide.nFileSizeHigh;
    narrow.nFileSizeLow = wide.nFileSizeLow;
    narrow.dwReserved0 = wide.dwReserved0;
    narrow.dwReserved1 = wide.dwReserved1;
    CopyNameNarrow(wide.cFileName, MAX_PATH, narrow.cFileName, MAX_PATH);
    CopyNameNarrow(wide.cAlternateFileName, 14, narrow.cAlternateFileName, 14);
}
} // namespace Brixwin

extern "C" {
BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    // Checks run in this order: an untranslatable path, an existing entry of any kind, a missing
    // parent. The status of MakeDirectory is mapped last, with a duplicate counting as already
    // existing.
    const VFile file = TranslateWide(lpPathName);
    if (!file.IsValid())
        return FailBool(ERROR_INVALID_FUNCTION);
    if (file.Exists())
        return FailBool(ERROR_ALREADY_EXISTS);
    // One level only: the host would make missing parents.
    if (!ParentIsDirectory(file))
        return FailBool(ERROR_PATH_NOT_FOUND);
    const NStatus status = file.MakeDirectory(false);
    if (status == kNoErr)
        return TRUE;
    if (status == kNErrNotFound)
        return FailBool(ERROR_PATH_NOT_FOUND);
    return FailBool(status == kNErrDuplicate ? ERROR_ALREADY_EXISTS : ERROR_INVALID_FUNCTION);
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES security)
{
    return CreateDirectoryW(BrixNarrowToWide(lpPathName).c_str(), security);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName)
{
    const VFile file = TranslateWide(lpPathName);
    // Only an existing, empty directory is removed; the checks give distinct Win32 errors for
    // missing, not a directory and not empty.
    if (!file.Exists())
        return FailBool(ERROR_FILE_NOT_FOUND);
    if (!file.IsDirectory())
        return FailBool(ERROR_DIRECTORY);
    if (!file.GetChildren().empty())
        return FailBool(ERROR_DIR_NOT_EMPTY);
    const NStatus status = file.Delete(false);
    if (status == kNoErr)
        return TRUE;
    return FailBool(status == kNErrNotFound ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_FUNCTION);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName)
{
    return RemoveDirectoryW(BrixNarrowToWide(lpPathName).c_str());
}

// Returns a Win32 error code instead of setting the last error. A null path is not found and an
// empty one already exists; like CreateDirectoryW it makes one level only, so a missing parent
// gives ERROR_PATH_NOT_FOUND.
int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR pszPath, const SECURITY_ATTRIBUTES*)
{
    if (pszPath == nullptr)
        return ERROR_PATH_NOT_FOUND;
    if (pszPath[0] == 0)
        return ERROR_ALREADY_EXISTS;
    const VFile file = TranslateWide(pszPath);
    if (file.Exists())
        return ERROR_FILE_EXISTS;
    if (!file.IsValid() || !ParentIsDirectory(file) || file.MakeDirectory(false) != kNoErr)
        return ERROR_PATH_NOT_FOUND;
    return ERROR_SUCCESS;
}

int WINAPI SHCreateDirectoryExA(HWND hwnd, LPCSTR pszPath, const SECURITY_ATTRIBUTES* psa)
{
    // Null goes straight on, so the wide form's null answer applies.
    if (pszPath == nullptr)
        return SHCreateDirectoryExW(hwnd, nullptr, psa);
    return SHCreateDirectoryExW(hwnd, BrixNarrowToWide(pszPath).c_str(), psa);
}

int WINAPI SHCreateDirectory(HWND, LPCWSTR pszPath)
{
    return SHCreateDirectoryExW(nullptr, pszPath, nullptr);
}

int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp)
{
    if (lpFileOp == nullptr)
        return 0x75;
    int result = 0x75;
    // Only FO_DELETE acts; every other operation returns 0x75 and is marked aborted.
    if (lpFileOp->wFunc == FO_DELETE)
    {
        const NStatus status = lpFileOp->pFrom != nullptr ? TranslateWide(lpFileOp->pFrom).Delete(true)
                                                          : kNErrNotFound;
        // Delete statuses map to fixed result numbers: success 0, kNErrPermission 0x78,
        // kNErrNotFound 0x7C and anything else 0x75. A null pFrom counts as not found.
        result = status == kNoErr ? 0 : status == kNErrPermission ? 0x78 : status == kNErrNotFound ? 0x7C : 0x75;
    }
    lpFileOp->fAnyOperationsAborted = result != 0;
    return result;
}

int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp)
{
    if (lpFileOp == nullptr)
        return 0x75;
    const std::u16string from = BrixNarrowToWide(lpFileOp->pFrom);
    const std::u16string to = BrixNarrowToWide(lpFileOp->pTo);
    // The converted strings live in locals for the whole call; a null pFrom or pTo stays null, and
    // fAnyOperationsAborted is copied back afterwards.
    SHFILEOPSTRUCTW wide{lpFileOp->hwnd, lpFileOp->wFunc, lpFileOp->pFrom != nullptr ? from.c_str() : nullptr,
                         lpFileOp->pTo != nullptr ? to.c_str() : nullptr, lpFileOp->fFlags, FALSE, nullptr,
                         nullptr};
    const int result = SHFileOperationW(&wide);
    lpFileOp->fAnyOperationsAborted = wide.fAnyOperationsAborted;
    return result;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    VFile file = CBrixDrive::TranslateToFile(BrixWideToUTF8(lpFileName));
    std::string path = file.GetVirtualPath(0).GetStdString();
    std::replace(path.begin(), path.end(), '/', '\\');
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    const size_t slash = path.rfind('\\');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (file.IsValid())
        file.SetVirtualPath(directory.empty() ? NString(CBrixDrive::GetCurrentDir()) : NString(directory));
    if (!file.IsDirectory())
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto state = std::make_unique<BrixFindState>();
    // Both full wildcards add . and .. first; where the parent is not a directory, .. takes the
    // folder's own stat.
    if (pattern == "*.*" || pattern == "*")
    {
        const NFileStat self = file.Stat();
        const VFile parent = file.GetParent();
        const NFileStat above = parent.IsValid() && parent.IsDirectory() ? parent.Stat() : self;
        state->mEntries.push_back(MakeEntry(".", self));
        state->mEntries.push_back(MakeEntry("..", above));
    }
    for (const auto& [name, child] : ListChildren(file))
    {
        // .DS_Store is never listed; *.* matches everything without calling BrixMatchFilename,
        // while * and every other pattern go through it.
        if (name == ".DS_Store" || (pattern != "*.*" && !BrixMatchFilename(pattern, name)))
            continue;
        // One child that cannot be resolved fails the whole search; the unique_ptr frees the
        // partial state.
        if (!child.IsValid())
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        state->mEntries.push_back(MakeEntry(name, child.Stat()));
    }
    if (state->mEntries.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Entries are ordered by CWBrixNTFSFileSorter before entry 0 goes to the caller, so
    // FindNextFileW walks them in that order.
    std::sort(state->mEntries.begin(), state->mEntries.end(), CWBrixNTFSFileSorter());
    state->mCount = int64_t(state->mEntries.size());
    if (lpFindFileData != nullptr)
        *lpFindFileData = state->mEntries[0];
    // Registered before release, so FindNextFileW and FindClose accept the returned pointer as a
    // handle.
    std::lock_guard<std::mutex> hold(FindLock());
    FindStates().insert(state.get());
    return state.release();
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    WIN32_FIND_DATAW wide{};
    // The narrow record is filled only when a handle was opened.
    const HANDLE h = FindFirstFileW(BrixNarrowToWide(lpFileName).c_str(), &wide);
    if (h != INVALID_HANDLE_VALUE && lpFindFileData != nullptr)
        WideFindDataToMultiByte(wide, *lpFindFileData);
    return h;
}

HANDLE WINAPI FindFirstFileExA(LPCSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                               FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags)
{
    // Only the plain standard search is passed on; any other level, operation, filter or flag
    // returns INVALID_HANDLE_VALUE without setting the last error.
    if (fInfoLevelId != FindExInfoStandard || fSearchOp != FindExSearchNameMatch || lpSearchFilter != nullptr ||
        dwAdditionalFlags != 0)
        return INVALID_HANDLE_VALUE;
    return FindFirstFileA(lpFileName, static_cast<LPWIN32_FIND_DATAA>(lpFindFileData));
}

HANDLE WINAPI FindFirstFileExW(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD)
{
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    // Null and INVALID_HANDLE_VALUE fail without a last error; an unregistered value fails with
    // ERROR_INVALID_HANDLE.
    if (hFindFile == nullptr || hFindFile == INVALID_HANDLE_VALUE)
        return FALSE;
    BrixFindState* state = FindStateFromHandle(hFindFile);
    if (state == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    if (state->mNext >= state->mCount)
        return FailBool(ERROR_NO_MORE_FILES);
    if (lpFindFileData != nullptr)
        *lpFindFileData = state->mEntries[size_t(state->mNext)];
    ++state->mNext;
    return TRUE;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    WIN32_FIND_DATAW wide{};
    if (!FindNextFileW(hFindFile, &wide))
        return FALSE;
    if (lpFindFileData != nullptr)
        WideFindDataToMultiByte(wide, *lpFindFileData);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    if (hFindFile == nullptr || hFindFile == INVALID_HANDLE_VALUE)
        return FALSE;
    // The state is unregistered under the lock before it is deleted, so closing the same value
    // twice gives ERROR_INVALID_HANDLE the second time.
    auto* state = static_cast<BrixFindState*>(hFindFile);
    {
        std::lock_guard<std::mutex> hold(FindLock());
        if (FindStates().erase(state) == 0)
            return FailBool(ERROR_INVALID_HANDLE);
    }
    delete state;
    return TRUE;
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName)
{
    std::string path = BrixWideToUTF8(lpPathName);
    // A folder path ends in a separator; an empty one is the root.
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path.push_back('\\');
    return CBrixDrive::ChangeDirectory(path) ? TRUE : FALSE;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName)
{
    return SetCurrentDirectoryW(BrixNarrowToWide(lpPathName).c_str());
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    // The trailing backslash is dropped. A buffer too small for text and terminator, or none at
    // all, gets the size needed including the terminator; on success the length without it is
    // returned. With 8 units, nBufferLength 8 returns 9, while 9 copies and returns 8.
    std::string current = CBrixDrive::GetCurrentDir();
    if (!current.empty() && current.back() == '\\')
        current.pop_back();
    const std::u16string wide = NString(current).GetUTF16();
    if (lpBuffer == nullptr || wide.size() >= nBufferLength)
        return DWORD(wide.size() + 1);
    std::memcpy(lpBuffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return DWORD(wide.size());
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    if (nBufferLength == 0 && lpBuffer == nullptr)
        return GetCurrentDirectoryW(0, nullptr);
    // A wide buffer one unit larger than the caller's; the length it reports counts UTF-16 units,
    // and that count decides whether the narrow buffer is large enough.
    std::u16string wide(size_t(nBufferLength) + 1, u'\0');
    const DWORD length = GetCurrentDirectoryW(nBufferLength, wide.data());
    if (length >= nBufferLength || lpBuffer == nullptr)
        return length >= nBufferLength ? length : length + 1;
    const std::string narrow = BrixToMultiByte(NString(wide.c_str()));
    // The narrow bytes are cut to nBufferLength - 1 and terminated; the value returned is the wide
    // length.
    const size_t copied = std::min<size_t>(narrow.size(), nBufferLength - 1);
    std::memcpy(lpBuffer, narrow.data(), copied);
    lpBuffer[copied] = 0;
    return length;
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    NString path = CBrixDriveLocations::GetLocation(kBrixwinLocationTemp).GetVirtualPath(0);
    CFileUtilities::AddTrailingSeparator(path, kFilePathStyleWindows);
    const std::u16string wide = path.GetUTF16();
    // The text is cut to fit the buffer with its terminator, but the full length without
    // terminator is returned either way.
    if (lpBuffer != nullptr && nBufferLength > 0)
    {
        const size_t copied = std::min<size_t>(wide.size(), nBufferLength - 1);
        std::memcpy(lpBuffer, wide.data(), copied * sizeof(WCHAR));
        lpBuffer[copied] = 0;
    }
    return DWORD(wide.size());
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer)
{
    NString path = CBrixDriveLocations::GetLocation(kBrixwinLocationTemp).GetVirtualPath(0);
    CFileUtilities::AddTrailingSeparator(path, kFilePathStyleWindows);
    CopyNarrow(path, lpBuffer, nBufferLength);
    // Returns the byte length of the narrow form, while CopyNarrow fits as much as the buffer
    // takes.
    return DWORD(BrixToMultiByte(path).size());
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName)
{
    if (lpTempFileName == nullptr)
        return 0;
    const NString folder(BrixWideToUTF8(lpPathName));
    std::u16string prefix = lpPrefixString != nullptr ? std::u16string(lpPrefixString) : std::u16string();
    // At most three prefix units are used. Names take the form folder\prefix, four hex digits and
    // .TMP, so prefix tmpx with number 26 gives folder\tmp001A.TMP.
    prefix.resize(std::min<size_t>(prefix.size(), 3));
    const NString prefixText(prefix);
    const auto nameFor = [&](UINT number) { return NString::Format("%@\\%@%04X.TMP", folder, prefixText, number); };
    const auto store = [&](const NString& name) {
        const std::u16string wide = name.GetUTF16();
        // The caller's buffer is taken to hold MAX_PATH units; longer names are cut.
        const size_t copied = std::min<size_t>(wide.size(), MAX_PATH - 1);
        std::memcpy(lpTempFileName, wide.data(), copied * sizeof(WCHAR));
        lpTempFileName[copied] = 0;
    };
    // A nonzero uUnique only builds the name and returns that number; no file is created and the
    // folder is not checked.
    if (uUnique != 0)
    {
        store(nameFor(uUnique));
        return uUnique;
    }
    // Nothing is made in a folder that does not exist.
    if (!CBrixDrive::TranslateToFile(folder.GetStdString()).IsDirectory())
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Numbers 1 to 0xFFFE are tried in turn. An existing name or a failed create moves on, and the
    // number of the first file created is returned; when all are taken the result is 0.
    for (UINT number = 1; number < 0xFFFF; ++number)
    {
        const NString name = nameFor(number);
        NFile host = CBrixDrive::TranslateToFile(name.GetStdString()).GetSystemFile();
        if (!host.IsValid())
            return 0; // no number can be made there
        if (host.Exists())
            continue;
        if (const NStatus status = host.CreateNewFile(); status == kNErrNotFound)
        {
            SetLastError(ERROR_PATH_NOT_FOUND); // the folder went away meanwhile
            return 0;
        }
        else if (status != kNoErr)
            continue;
        store(name);
        return number;
    }
    return 0;
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName)
{
    const std::u16string path = BrixNarrowToWide(lpPathName);
    const std::u16string widePrefix = BrixNarrowToWide(lpPrefixString);
    WCHAR wide[MAX_PATH] = {};
    // A null output stays null for the wide call, which then returns 0; otherwise the wide name is
    // converted into MAX_PATH bytes.
    const UINT result = GetTempFileNameW(path.c_str(), widePrefix.c_str(), uUnique,
                                         lpTempFileName != nullptr ? wide : nullptr);
    if (lpTempFileName != nullptr)
        CopyNarrow(NString(wide), lpTempFileName, MAX_PATH);
    return result;
}

BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters)
{
    const NFile folder = DiskSpaceFolder(lpRootPathName);
    struct statvfs info
    {
    };
    if (!folder.IsValid() || statvfs(folder.GetPathUTF8().c_str(), &info) != 0)
        return FailBool(ERROR_INVALID_FUNCTION);
    // One sector per cluster, a sector being the file system block, so free bytes are f_bsize
    // times f_bavail: 4096 x 1000 gives 4096000. f_bavail counts blocks available to unprivileged
    // users, and all counts are cut to 32 bits.
    if (lpSectorsPerCluster != nullptr)
        *lpSectorsPerCluster = 1;
    if (lpBytesPerSector != nullptr)
        *lpBytesPerSector = DWORD(info.f_bsize);
    if (lpNumberOfFreeClusters != nullptr)
        *lpNumberOfFreeClusters = DWORD(info.f_bavail);
    if (lpTotalNumberOfClusters != nullptr)
        *lpTotalNumberOfClusters = DWORD(info.f_blocks);
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters)
{
    // Null goes straight on so the wide form uses the application file.
    if (lpRootPathName == nullptr)
        return GetDiskFreeSpaceW(nullptr, lpSectorsPerCluster, lpBytesPerSector, lpNumberOfFreeClusters,
                                 lpTotalNumberOfClusters);
    return GetDiskFreeSpaceW(BrixNarrowToWide(lpRootPathName).c_str(), lpSectorsPerCluster, lpBytesPerSector,
                             lpNumberOfFreeClusters, lpTotalNumberOfClusters);
}

BOOL WINAPI GetVolumeInformationW(LPCWSTR, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD)
{
    return FALSE;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR, LPSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPSTR, DWORD)
{
    return FALSE;
}

// No drive letters are reported: the bitmask is empty.
DWORD WINAPI GetLogicalDrives(void)
{
    return 0;
}

DWORD WINAPI GetLogicalDriveStringsW(DWORD, LPWSTR)
{
    return 0;
}

DWORD WINAPI GetLogicalDriveStringsA(DWORD, LPSTR)
{
    return 0;
}

BOOL WINAPI ReadDirectoryChangesW(HANDLE, LPVOID, DWORD, BOOL, DWORD, LPDWORD, LPOVERLAPPED,
                                  LPOVERLAPPED_COMPLETION_ROUTINE)
{
    return FALSE;
}

HRESULT WINAPI SHGetSpecialFolderLocation(HWND, int, PIDLIST_ABSOLUTE* ppidl)
{
    // The out pointer is cleared so callers never read an unset item list.
    if (ppidl != nullptr)
        *ppidl = nullptr;
    return E_NOTIMPL;
}

HRESULT WINAPI SHGetDesktopFolder(IShellFolder** ppshf)
{
    if (ppshf != nullptr)
        *ppshf = nullptr;
    return E_NOTIMPL;
}

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE, LPWSTR)
{
    return FALSE;
}

BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE, LPSTR)
{
    return FALSE;
}

HRESULT WINAPI SHParseDisplayName(LPCWSTR, IBindCtx*, PIDLIST_ABSOLUTE*, ULONG, ULONG*)
{
    return S_FALSE;
}

DWORD_PTR WINAPI SHGetFileInfoW(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT)
{
    return 0;
}

UINT WINAPI DragQueryFileW(HDROP, UINT, LPWSTR, UINT)
{
    return 0;
}

UINT WINAPI DragQueryFileA(HDROP, UINT, LPSTR, UINT)
{
    return 0;
}

BOOL WINAPI DeleteMetaFile(HMETAFILE)
{
    return FALSE;
}

BOOL WINAPI PlayMetaFile(HDC, HMETAFILE)
{
    return FALSE;
}

HMETAFILE WINAPI GetMetaFileW(LPCWSTR)
{
    return nullptr;
}

// The name is converted and discarded; no metafile is returned.
HMETAFILE WINAPI GetMetaFileA(LPCSTR lpName)
{
    (void)BrixNarrowToWide(lpName);
    return nullptr;
}
}
