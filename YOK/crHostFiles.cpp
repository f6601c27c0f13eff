/*
 * Thin wrappers over the ANSI Win32 file, folder and shell calls that report failure as false,
 * null, an empty list or 0 instead of an error code. A written file lives behind a heap-allocated
 * File holding its handle: CreateForWriting makes it, Write and Flush fail on null, and Close must
 * run once to close the handle and free it.
 */
#include "crHostFiles.h"

#include <shlobj.h>
#include <windows.h>

#include <cstring>

namespace YOK
{
namespace HostFiles
{

bool CreateFolder(const char* path, bool& alreadyExists)
{
    alreadyExists = false;
    if (CreateDirectoryA(path, nullptr))
        return true;
    // GetLastError must be read straight after the failed call; any other failure, such as a
    // missing parent folder, leaves alreadyExists false.
    alreadyExists = GetLastError() == ERROR_ALREADY_EXISTS;
    return false;
}

bool GetTempFolder(std::string& folder)
{
    char buffer[1024] = {};
    const DWORD n = GetTempPathA(sizeof(buffer), buffer);
    // GetTempPathA returns the size it needs when the buffer is too small, so n at or above the
    // buffer size means nothing usable was written.
    if (n == 0 || n >= sizeof(buffer))
        return false;
    folder.assign(buffer, n);
    return true;
}

bool FileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteFile(const char* path)
{
    return DeleteFileA(path) != FALSE;
}

std::vector<FoundFile> ListFiles(const char* folder, const char* suffix)
{
    std::vector<FoundFile> found;
    // folder is joined with no separator, so it must end in one: "C:\\Logs\\" and ".log" search
    // "C:\\Logs\\*.log".
    const std::string pattern = std::string(folder) + "*" + suffix;
    WIN32_FIND_DATAA data = {};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    const size_t suffixLength = std::strlen(suffix);
    do
    {
        const size_t n = std::strlen(data.cFileName);
        // The pattern may also match names whose 8.3 form ends so; keep exact suffixes only.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || n < suffixLength ||
            std::strcmp(data.cFileName + n - suffixLength, suffix) != 0)
            continue;
        // FILETIME splits the 64-bit tick count into two halves; the high one goes above the low
        // one.
        const uint64_t ticks =
            (uint64_t(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
        found.push_back({data.cFileName, ticks});
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return found;
}

struct File
{
    HANDLE handle;
};

File* CreateForWriting(const char* path)
{
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE ? new File{handle} : nullptr;
}

bool Write(File* file, const void* data, uint32_t size)
{
    if (file == nullptr)
        return false;
    DWORD written = 0;
    // A short write counts as failure even when WriteFile succeeds.
    return WriteFile(file->handle, data, size, &written, nullptr) && written == size;
}

bool Flush(File* file)
{
    return file != nullptr && FlushFileBuffers(file->handle);
}

void Close(File* file)
{
    if (file == nullptr)
        return;
    CloseHandle(file->handle);
    delete file;
}

bool GetSpecialFolder(int csidl, std::string& folder)
{
    if (csidl != CSIDL_PERSONAL && csidl != CSIDL_APPDATA && csidl != CSIDL_MYPICTURES)
        return false;
    char buffer[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE))
        return false;
    folder = buffer;
    return !folder.empty();
}

uint64_t GetFreeDiskBytes(const char* path)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(path, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return 0;
    // The product is taken in 64 bits: 8 sectors of 512 bytes times 2,000,000 clusters is
    // 8,192,000,000, beyond 32 bits.
    return uint64_t(bytesPerSector) * sectorsPerCluster * freeClusters;
}

} // namespace HostFiles
} // namespace YOK
