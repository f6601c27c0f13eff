/*
 * Maps POSIX error numbers to kit statuses, finds the application's home folder and its standard
 * subfolders, creates uniquely named files, and reads or writes whole files as data or text. The
 * home folder is a process-wide value under a mutex; while it is unset, the default is worked out
 * again on each call from the environment and the executable's name. Unique names are reserved by
 * creating the file exclusively. GetFileText chooses an encoding from a leading byte-order mark,
 * or else by checking whether the bytes are valid UTF-8.
 */
#include "NFileUtilities.h"

#include "NStringEncoder.h"

#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
// While this is invalid, GetHomeDirectory computes the default instead.
std::mutex gHomeLock;
NFile gHome;

std::string GetProgramName()
{
    char path[PATH_MAX] = {};
    // One byte is held back and readlink does not terminate the text, so the returned length
    // bounds the copy. On failure the fixed name "nano" is used.
    ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (size <= 0)
        return "nano";
    std::string text(path, size_t(size));
    size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

NFile GetDefaultHome()
{
    // A non-empty NANO_HOME is used as given. XDG_DATA_HOME and HOME are used only when they are
    // absolute; otherwise /tmp is the base.
    if (const char* home = std::getenv("NANO_HOME"); home != nullptr && *home != 0)
        return NFile(home);
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return NFile(NString(base + "/" + GetProgramName()));
}

uint32_t GetRandomNumber()
{
    uint32_t value = 0;
    // When getrandom fails or returns a short count, std::rand supplies the value.
    if (getrandom(&value, sizeof(value), 0) != sizeof(value))
        value = uint32_t(std::rand());
    return value;
}

// Whether the bytes hold valid UTF-8.
bool IsValidUTF8(const uint8_t* bytes, size_t size)
{
    // A decode can succeed and still count invalid sequences, so both conditions must hold.
    NStringEncoder encoder;
    std::u32string codePoints;
    return encoder.Decode(NStringEncoding::UTF8, bytes, size, codePoints) == kNoErr &&
           encoder.GetInvalidCount() == 0;
}
} // namespace

NStatus NFileUtilities::GetErrno(int sysErr)
{
    switch (sysErr)
    {
        // Zero means no error, so calling GetErrno() after a successful call gives kNoErr.
        case 0:
            return kNoErr;
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return kNErrNotFound;
        case EEXIST:
            return kNErrDuplicate;
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOTEMPTY:
        case EISDIR:
        case ETXTBSY:
            return kNErrPermission;
        case ENOSPC:
        case EDQUOT:
            return kNErrDiskFull;
        case EXDEV:
            return kNErrCrossDevice;
        case ENOMEM:
            return kNErrMemory;
        case EFBIG:
        case ENAMETOOLONG:
        case EOVERFLOW:
        case E2BIG:
            return kNErrTooLarge;
        case EBUSY:
        case EAGAIN:
        case EMFILE:
        case ENFILE:
            return kNErrBusy;
        case EIO:
            return kNErrIO;
        case ETIMEDOUT:
            return kNErrTimeout;
        case ECANCELED:
            return kNErrCancelled;
        case ENOTSUP:
        case ENOSYS:
        case ENODATA:
            return kNErrNotSupported;
        // Any error number not listed here becomes kNErrParam.
        default:
            return kNErrParam;
    }
}

NFile NFileUtilities::GetHomeDirectory()
{
    std::lock_guard lock(gHomeLock);
    // Because the default is worked out on every call, a changed environment takes effect until a
    // folder is set.
    return gHome.IsValid() ? gHome : GetDefaultHome();
}

void NFileUtilities::SetHomeDirectory(const NFile& folder)
{
    std::lock_guard lock(gHomeLock);
    gHome = folder;
}

NFile NFileUtilities::GetDirectory(NDirectoryLocation location, NDirectoryDomain domain, bool create)
{
    // Both known domains give the same folder; any other domain value gives an invalid file.
    if (domain != kNDomainUser && domain != kNDomainSystem)
        return NFile();
    const char* child = nullptr;
    switch (location)
    {
        case kNLocationAppHome:
            break;
        case kNLocationDocuments:
            child = "Documents";
            break;
        case kNLocationCachedData:
            child = "Library/Caches";
            break;
        case kNLocationAppSupport:
            child = "Library/Application Support";
            break;
        case kNLocationPreferences:
            child = "Library/Preferences";
            break;
        case kNLocationLogs:
            child = "Library/Logs";
            break;
        case kNLocationPictures:
            child = "Pictures";
            break;
        case kNLocationTemporary:
            child = "tmp";
            break;
        default:
            return NFile();
    }
    NFile folder = GetHomeDirectory();
    if (child != nullptr)
        folder = folder.GetChild(child);
    // Any status other than kNoErr from CreateDirectory gives an invalid file.
    if (create && folder.CreateDirectory() != kNoErr)
        return NFile();
    return folder;
}

NFile NFileUtilities::GetTemporaryFile(const NString& name)
{
    NFile folder = GetDirectory(kNLocationTemporary);
    if (!folder.IsValid())
        return NFile();
    return GetUniqueFile(folder, name.IsEmpty() ? NString("Temporary") : name);
}

NFile NFileUtilities::GetUniqueFile(const NFile& folder, const NString& name)
{
    NFile file = folder.GetChild(name);
    // A slash would put the file into another folder, so such a name is refused.
    if (!file.IsValid() || name.GetStdString().find('/') != std::string::npos)
        return NFile();
    if (file.CreateNewFile(NFileParents::Make) == kNoErr)
        return file;

    // The name splits at its last dot: report.txt gives report and .txt, and archive.tar.gz gives
    // archive.tar and .gz. A name such as .profile, whose only dot is at the start, stays whole as
    // the stem.
    std::string text = name.GetStdString(), stem = text, extension;
    size_t dot = text.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
    {
        stem = text.substr(0, dot);
        extension = text.substr(dot);
    }
    // Creating the file exclusively reserves the name against other processes choosing it too.
    for (int attempt = 0; attempt < 1000; attempt++)
    {
        char number[16];
        // Each try adds a blank and eight uppercase hex digits, as in report 1A2B3C4D.txt. There
        // are up to 1000 tries, and any error other than a name collision stops early.
        std::snprintf(number, sizeof(number), " %08X", GetRandomNumber());
        file = folder.GetChild(NString(stem + number + extension));
        NStatus err = file.CreateNewFile(NFileParents::Make);
        if (err == kNoErr)
            return file;
        if (err != kNErrDuplicate)
            return NFile();
    }
    return NFile();
}

NStatus NFileUtilities::GetVolumeInfo(const NFile& file, NVolumeInfo& info)
{
    // Cleared first so that info holds zeros after every failure.
    info = NVolumeInfo{};
    if (!file.IsValid())
        return kNErrParam;
    struct statvfs stats
    {
    };
    if (statvfs(file.GetPathUTF8().c_str(), &stats) != 0)
        return GetErrno(errno);
    // Both sizes are counted in fragment units; f_bavail leaves out the blocks reserved for the
    // superuser.
    info.totalBytes = uint64_t(stats.f_frsize) * uint64_t(stats.f_blocks);
    info.availableBytes = uint64_t(stats.f_frsize) * uint64_t(stats.f_bavail);
    return kNoErr;
}

NData NFileUtilities::GetFileData(const NFile& file)
{
    return file.GetData();
}

NStatus NFileUtilities::SetFileData(const NFile& file, const NData& data)
{
    return NFile(file).SetData(data);
}

NString NFileUtilities::GetFileText(const NFile& file)
{
    NData data = file.GetData();
    const uint8_t* bytes = data.GetData();
    size_t size = data.GetSize();
    if (size == 0)
        return NString();

    struct Mark
    {
        const char* bytes;
        size_t size;
        NStringEncoding encoding;
    };
    // Longer marks first: the UTF-32 LE mark begins with the UTF-16 LE one.
    static constexpr Mark kMarks[] = {
        {"\xFF\xFE\x00\x00", 4, NStringEncoding::UTF32LE}, {"\x00\x00\xFE\xFF", 4, NStringEncoding::UTF32BE},
        {"\xEF\xBB\xBF", 3, NStringEncoding::UTF8},        {"\xFF\xFE", 2, NStringEncoding::UTF16LE},
        {"\xFE\xFF", 2, NStringEncoding::UTF16BE},
    };
    // The first mark that matches wins and is stripped before decoding, so the order of the table
    // matters.
    for (const Mark& mark : kMarks)
    {
        if (size >= mark.size && std::memcmp(bytes, mark.bytes, mark.size) == 0)
            return NString(bytes + mark.size, size - mark.size, mark.encoding);
    }
    NStringEncoding encoding =
        IsValidUTF8(bytes, size) ? NStringEncoding::UTF8 : NStringEncoding::WindowsLatin1;
    return NString(bytes, size, encoding);
}

NString NFileUtilities::GetFileText(const NFile& file, NStringEncoding encoding)
{
    NData data = file.GetData();
    // The caller's encoding is used as given, with no mark detection.
    if (data.IsEmpty())
        return NString();
    return NString(data, encoding);
}

NStatus NFileUtilities::SetFileText(const NFile& file, const NString& text, NStringEncoding encoding)
{
    if (!NStringEncodingIsValid(encoding))
        return kNErrParam;
    return NFile(file).SetData(text.GetData(encoding, false));
}
