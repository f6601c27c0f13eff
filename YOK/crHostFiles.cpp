#include "crHostFiles.h"

#include "NFileUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace YOK
{
namespace HostFiles
{

namespace
{

uint64_t CreationTicks(const std::string& path)
{
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return 0;
    // Fall back to the modification time where the file system keeps no birth time.
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return uint64_t(t.tv_sec) * 10000000u + t.tv_nsec / 100;
}

} // namespace

bool CreateFolder(const char* path, bool& alreadyExists)
{
    alreadyExists = false;
    if (mkdir(path, 0755) == 0)
        return true;
    alreadyExists = errno == EEXIST;
    return false;
}

bool GetTempFolder(std::string& folder)
{
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return true;
}

bool FileExists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

bool DeleteFile(const char* path)
{
    return unlink(path) == 0;
}

std::vector<FoundFile> ListFiles(const char* folder, const char* suffix)
{
    std::vector<FoundFile> found;
    DIR* dir = opendir(*folder != 0 ? folder : ".");
    if (dir == nullptr)
        return found;
    const size_t suffixLength = std::strlen(suffix);
    while (const dirent* entry = readdir(dir))
    {
        const size_t n = std::strlen(entry->d_name);
        if (n < suffixLength || std::strcmp(entry->d_name + n - suffixLength, suffix) != 0)
            continue;
        const std::string path = std::string(folder) + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.push_back({entry->d_name, CreationTicks(path)});
    }
    closedir(dir);
    return found;
}

// A plain descriptor: writes reach the system at once, as WriteFile's do.
struct File
{
    int fd;
};

File* CreateForWriting(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 ? new File{fd} : nullptr;
}

bool Write(File* file, const void* data, uint32_t size)
{
    if (file == nullptr)
        return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = write(file->fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= uint32_t(n);
    }
    return true;
}

bool Flush(File* file)
{
    return file != nullptr && fsync(file->fd) == 0;
}

void Close(File* file)
{
    if (file == nullptr)
        return;
    close(file->fd);
    delete file;
}

bool GetSpecialFolder(int csidl, std::string& folder)
{
    NFile location;
    switch (csidl)
    {
    case 5:
    case 26:
        location = NFileUtilities::GetDirectory(kNLocationAppSupport);
        break;
    case 39:
        location = NFileUtilities::GetDirectory(kNLocationPictures);
        break;
    default:
        return false;
    }
    folder = location.GetPathUTF8();
    return !folder.empty();
}

uint64_t GetFreeDiskBytes(const char* path)
{
    struct statvfs st;
    if (statvfs(path, &st) != 0)
        return 0;
    return uint64_t(st.f_bavail) * st.f_frsize;
}

} // namespace HostFiles
} // namespace YOK
