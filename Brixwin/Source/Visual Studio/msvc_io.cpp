// The C runtime's stat, _find family and directory functions over the emulation's file layer.

#include "Files/BrixFileText.h"
#include "Files/CBrixDrive.h"
#include "Files/CWFileStream.h"

#include <brixwin_io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
constexpr int64_t kVFSTimeToUnix = 978307200; // 1 January 2001 in seconds since 1970

// Copies one host find result into the C runtime's record. An entry whose attributes are only
// FILE_ATTRIBUTE_NORMAL is reported as attribute 0. nFileSizeHigh is never read, so only the low
// 32 bits of the size are kept.
void FillFindRecord(const WIN32_FIND_DATAA& data, _finddata64i32_t& record)
{
    record.attrib = data.dwFileAttributes == FILE_ATTRIBUTE_NORMAL ? 0 : data.dwFileAttributes;
    record.time_create = Brixwin::FileTimeToUnixTime(data.ftCreationTime);
    record.time_access = Brixwin::FileTimeToUnixTime(data.ftLastAccessTime);
    record.time_write = Brixwin::FileTimeToUnixTime(data.ftLastWriteTime);
    record.size = data.nFileSizeLow;
    // strnlen bounds the copy to the record's name field less one byte, so a longer host name is
    // cut short and is still terminated.
    const size_t length = strnlen(data.cFileName, sizeof(record.name) - 1);
    std::memcpy(record.name, data.cFileName, length);
    record.name[length] = '\0';
}

// errno of a failed call, returning -1.
int Fail(int value)
{
    errno = value;
    return -1;
}

// A file-layer status as the C runtime answers it: 0, or -1 with errno set.
int FailStatus(NStatus status)
{
    // Any status not listed falls to EIO, so a new file-layer error needs its own case here to get
    // a more precise errno.
    switch (status)
    {
    case kNoErr:
        return 0;
    case kNErrPermission:
        return Fail(EACCES);
    case kNErrNotFound:
        return Fail(ENOENT);
    case kNErrDuplicate:
        return Fail(EEXIST);
    default:
        return Fail(EIO);
    }
}

// Fills a host stat record for a path in the emulated layout and returns 0, or -1 with errno set.
// Missing and ghost entries are ENOENT. Packed entries are answered from the file layer's own
// stat, and anything else is resolved to its host file and handed to the platform stat.
int StatCore(const std::string& path, struct stat& out)
{
    const VFile file = CBrixDrive::TranslateToFile(path);
    if (!file.Exists() || file.IsGhost())
        return Fail(ENOENT);
    if (file.IsPacked())
    {
        const NFileStat info = file.Stat();
        // The file layer counts seconds from 2001, so the offset is added: a time of 0 becomes
        // 978307200.
        out.st_atim.tv_sec = time_t(int64_t(info.accessTime) + kVFSTimeToUnix);
        out.st_mtim.tv_sec = time_t(int64_t(info.modificationTime) + kVFSTimeToUnix);
        out.st_ctim.tv_sec = time_t(int64_t(info.creationTime) + kVFSTimeToUnix);
        // These are the usual POSIX bits for directory, regular file, owner read and owner write;
        // group and other permission bits are never set here.
        out.st_mode = (info.isDirectory ? 0x4000 : 0) | (info.isFile ? 0x8000 : 0) | (info.isReadable ? 0x100 : 0) |
                      (info.isWriteable ? 0x80 : 0);
        out.st_size = off_t(info.theSize);
        errno = 0;
        return 0;
    }
    const NFile host = file.GetSystemFile();
    if (!host.IsValid())
        return Fail(ENOENT);
    if (::stat(host.GetPathUTF8().c_str(), &out) != 0)
        return -1; // errno is the platform's
    errno = 0;
    return 0;
}

// Whether the process may read and search a directory by its mode bits: owner, group or others.
bool CanEnter(const struct stat& info)
{
    const bool owner = info.st_uid == getuid();
    const bool group = info.st_gid == getgid();
    // Each call tests one kind of right across the owner, group and any-user masks. The third mask
    // is honoured with no identity check, and when both owner and group match, either of their
    // bits is enough.
    const auto grants = [&](mode_t user, mode_t others, mode_t all) {
        return (owner && (info.st_mode & user) != 0) || (group && (info.st_mode & others) != 0) ||
               (info.st_mode & all) != 0;
    };
    // The first call tests the read bits and the second the execute bits, which together are what
    // entering a directory needs.
    return grants(0x100, 0x20, 0x4) && grants(0x40, 0x8, 0x1);
}

// Answers a file-layer status for changing to path, and makes the change only after every check
// has passed.
int ChangeDirectoryStatus(const std::string& path)
{
    const VFile file = CBrixDrive::TranslateToFile(path);
    if (!file.IsDirectory())
        return kNErrNotFound;
    // Packed folders and folders of the configuration alone have no host folder to test.
    if (!file.IsPacked() && !file.IsGhost())
    {
        const NFile host = file.GetSystemFile();
        if (!host.IsValid() || !host.Exists())
            return kNErrNotFound;
        struct stat info
        {
        };
        if (::stat(host.GetPathUTF8().c_str(), &info) != 0)
            return errno == ENOENT ? kNErrNotFound : errno == EACCES ? kNErrPermission : kNErrIO;
        if (!CanEnter(info))
            return kNErrPermission;
    }
    return CBrixDrive::ChangeDirectory(path) ? kNoErr : kNErrPermission;
}
} // namespace

extern "C" {
// stat over the emulated layout, packed into the C runtime's record with a 32-bit size.
int brixwin_stat(const char* path, _stat64i32* record)
{
    if (path == nullptr || record == nullptr)
        return Fail(EINVAL);
    struct stat info
    {
    };
    const int result = StatCore(Brixwin::BrixNarrowToString(path).GetStdString(), info);
    // The record is cleared and filled even when StatCore failed, so on error it carries zeros or
    // whatever partial fields StatCore wrote.
    std::memset(record, 0, sizeof(*record));
    record->st_dev = uint32_t(info.st_dev);
    record->st_ino = uint16_t(info.st_ino);
    record->st_mode = uint16_t(info.st_mode);
    record->st_nlink = int16_t(info.st_nlink);
    record->st_uid = int16_t(info.st_uid);
    record->st_gid = int16_t(info.st_gid);
    record->st_rdev = uint32_t(info.st_rdev);
    // Only the low 32 bits of the size survive, read as a signed value.
    record->st_size = int32_t(uint32_t(info.st_size));
    record->st_atime = int64_t(info.st_atim.tv_sec);
    record->st_mtime = int64_t(info.st_mtim.tv_sec);
    record->st_ctime = int64_t(info.st_ctim.tv_sec);
    return result;
}

intptr_t _findfirst(const char* pattern, _finddata64i32_t* record)
{
    WIN32_FIND_DATAA data{};
    // The pattern reaches the host find call unchanged, without the emulated path translation, and
    // on failure errno is left as the host call set it.
    HANDLE handle = FindFirstFileA(pattern, &data);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    if (record != nullptr)
        FillFindRecord(data, *record);
    // The host find handle itself serves as the C runtime's find handle, to be passed back to
    // _findnext and _findclose.
    return reinterpret_cast<intptr_t>(handle);
}

int _findnext(intptr_t handle, _finddata64i32_t* record)
{
    WIN32_FIND_DATAA data{};
    // A false answer, including when no entries remain, gives -1 and leaves the record untouched.
    if (!FindNextFileA(reinterpret_cast<HANDLE>(handle), &data))
        return -1;
    if (record != nullptr)
        FillFindRecord(data, *record);
    return 0;
}

int _findclose(intptr_t handle)
{
    return FindClose(reinterpret_cast<HANDLE>(handle)) ? 0 : Fail(EINVAL);
}

int brixwin_wchdir(const WCHAR* path)
{
    if (path == nullptr)
        return Fail(EINVAL);
    // The file-layer status from ChangeDirectoryStatus goes to BrixSetERRNO, and any nonzero
    // answer from it becomes -1.
    return BrixSetERRNO(ChangeDirectoryStatus(Brixwin::BrixWideToUTF8(path))) != 0 ? -1 : 0;
}

int brixwin_chdir(const char* path)
{
    // The narrow path is widened here and then turned into UTF-8 by the wide entry point.
    return path != nullptr ? brixwin_wchdir(Brixwin::BrixNarrowToWide(path).c_str()) : Fail(EINVAL);
}

int brixwin_wmkdir(const WCHAR* path)
{
    if (path == nullptr)
        return Fail(EINVAL);
    const VFile file = CBrixDrive::TranslateToFile(Brixwin::BrixWideToUTF8(path));
    // The parent must already exist, so only the last path element is ever created. An invalid
    // translation is also reported as ENOENT.
    if (!file.IsValid() || !file.GetParent().Exists())
        return Fail(ENOENT);
    // FailStatus turns a directory that is already there into EEXIST and a refused one into
    // EACCES.
    return FailStatus(file.MakeDirectory(false));
}

int brixwin_mkdir(const char* path)
{
    return path != nullptr ? brixwin_wmkdir(Brixwin::BrixNarrowToWide(path).c_str()) : Fail(EINVAL);
}

int brixwin_wrmdir(const WCHAR* path)
{
    if (path == nullptr)
        return Fail(EINVAL);
    const VFile file = CBrixDrive::TranslateToFile(Brixwin::BrixWideToUTF8(path));
    if (!file.Exists())
        return Fail(ENOENT);
    // Directories only, and only once empty: nothing inside is ever deleted.
    if (!file.IsDirectory())
        return Fail(ENOTDIR);
    if (!file.GetChildren().empty())
        return Fail(ENOTEMPTY);
    return FailStatus(file.Delete(false));
}

int brixwin_rmdir(const char* path)
{
    return path != nullptr ? brixwin_wrmdir(Brixwin::BrixNarrowToWide(path).c_str()) : Fail(EINVAL);
}

char* brixwin_getcwd(char* buffer, int size)
{
    std::string current = CBrixDrive::GetCurrentDir();
    // A trailing backslash is dropped unless the path is three characters or fewer, so "C:\" stays
    // as it is while "C:\Games\" becomes "C:\Games".
    if (current.size() > 3 && current.back() == '\\')
        current.pop_back();
    const std::string text = Brixwin::BrixToMultiByte(NString(current));
    const size_t needed = text.size() + 1;
    if (buffer != nullptr)
    {
        // With a caller buffer, size must cover the text and its terminator: "C:\Games" needs 9
        // bytes, so a size of 8 fails with ERANGE.
        if (size < 0 || size_t(size) < needed)
        {
            errno = ERANGE;
            return nullptr;
        }
        std::memcpy(buffer, text.c_str(), needed);
        return buffer;
    }
    // With no buffer, a block of at least the needed length comes from malloc and must be released
    // with free. A negative size asks for exactly the needed length, while a size of 20 gives 20
    // bytes for that same text.
    const size_t length = size < 0 ? needed : std::max(size_t(size), needed);
    auto* block = static_cast<char*>(std::malloc(length));
    if (block == nullptr)
    {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(block, text.c_str(), needed);
    return block;
}
}
