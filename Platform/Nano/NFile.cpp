/*
 * Implements NFile on a POSIX host by calling the file system directly on each request; the object
 * itself holds only a normalized path string. The helpers in the anonymous namespace do the
 * multi-step work: MakeParents builds missing folders through NFile::CreateDirectory, which
 * recurses through MakeParents again. CopyTree and DeleteTree walk folders through GetChildren,
 * and WriteAll and CopyFileContents move bytes in chunks. Errors from the system are turned into
 * NStatus values through LastError, which reads errno, so it must be called before any other call
 * can change errno.
 */
#include "NFile.h"

#include "NFileUtilities.h"
#include "NTimeUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
// The extended attribute that carries the hidden flag.
constexpr const char* kHiddenAttribute = "user.nano.hidden";

// Upper bound on one read or write call, and the amount GetData grows its buffer by each time.
constexpr size_t kChunkSize = 1024 * 1024;

// Must run straight after the failing system call, because a later call may overwrite errno.
NStatus LastError()
{
    return NFileUtilities::GetErrno(errno);
}

NTime ToNTime(const struct statx_timestamp& stamp)
{
    // NTime counts from a different epoch than Unix time, so kNTimeSince1970 is subtracted from
    // the seconds, and the nanoseconds are added as a fraction.
    return double(stamp.tv_sec) - kNTimeSince1970 + double(stamp.tv_nsec) / 1e9;
}

// False for times a time_t cannot hold (not a number, or beyond its range).
bool ToTimespec(NTime seconds, struct timespec& result)
{
    // Moves back to Unix time and splits it into whole seconds plus nanoseconds. floor rather than
    // truncation keeps tv_nsec positive for times before 1970: -1.25 gives whole -2 and nsec
    // 750000000.
    double unix = seconds + kNTimeSince1970;
    double whole = std::floor(unix);
    // The ±9e18 bounds stay inside a 64-bit time_t, so the cast below cannot overflow.
    if (!std::isfinite(whole) || whole < -9.0e18 || whole > 9.0e18)
        return false;
    result = {};
    result.tv_sec = time_t(whole);
    result.tv_nsec = long(std::llround((unix - whole) * 1e9));
    // Rounding can reach a full second. For example, a fraction of 0.9999999999 rounds to
    // 1000000000 ns and is carried into tv_sec.
    if (result.tv_nsec >= 1000000000)
    {
        result.tv_sec++;
        result.tv_nsec -= 1000000000;
    }
    return true;
}

// Makes every missing folder above `path`.
NStatus MakeParents(const std::string& path)
{
    // For "/a/b/c" this asks for "/a/b". A path with no slash, or with only the leading one
    // ("/x"), has no parent to make.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return kNoErr;
    // CreateDirectory itself calls MakeParents, so the whole chain of missing folders is built,
    // nearest to the root first.
    return NFile(NString(path.substr(0, slash))).CreateDirectory();
}

NStatus WriteAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0)
    {
        // Short writes are normal, so the loop goes on from where the last call stopped. EINTR
        // retries the same chunk.
        ssize_t done = ::write(fd, bytes, std::min(size, kChunkSize));
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        bytes += done;
        size -= size_t(done);
    }
    return kNoErr;
}

// Shared by SetData (O_TRUNC) and AppendData (O_APPEND): it makes the missing parents, opens or
// creates the file, and writes everything.
NStatus WriteFile(const std::string& path, const NData& data, int extraFlags)
{
    if (path.empty())
        return kNErrParam;
    if (NStatus err = MakeParents(path); err != kNoErr)
        return err;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, 0666);
    if (fd < 0)
        return LastError();
    NStatus err = WriteAll(fd, data.GetData(), data.GetSize());
    // A close error is reported only when the write succeeded, so the first failure is the one
    // returned.
    if (::close(fd) != 0 && err == kNoErr)
        err = LastError();
    return err;
}

NStatus CopyFileContents(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return LastError();
    struct stat info
    {
    };
    if (fstat(in, &info) != 0)
    {
        NStatus err = LastError();
        ::close(in);
        return err;
    }
    // The source's permission bits are passed as the create mode, and they only take effect when
    // the target is newly created. O_TRUNC replaces an existing target's contents.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0)
    {
        NStatus err = LastError();
        ::close(in);
        return err;
    }
    NStatus err = kNoErr;
    // A single buffer of kChunkSize is reused for every read, so memory use does not depend on the
    // file size.
    std::vector<uint8_t> buffer(kChunkSize);
    while (true)
    {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            err = LastError();
            break;
        }
        if (got == 0)
            break;
        if ((err = WriteAll(out, buffer.data(), size_t(got))) != kNoErr)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && err == kNoErr)
        err = LastError();
    return err;
}

// Copies recursively without following links. lstat is used so that a symbolic link is recreated
// as a link with the same text rather than copied as its target.
NStatus CopyTree(const std::string& from, const std::string& to)
{
    struct stat info
    {
    };
    if (lstat(from.c_str(), &info) != 0)
        return LastError();
    if (S_ISLNK(info.st_mode))
    {
        // Any existing entry at the destination is unlinked first, because symlink fails when the
        // name is taken.
        std::string target = NFile(NString(from)).GetLinkTarget().GetStdString();
        ::unlink(to.c_str());
        return symlink(target.c_str(), to.c_str()) == 0 ? kNoErr : LastError();
    }
    if (!S_ISDIR(info.st_mode))
        return CopyFileContents(from, to);

    // An existing destination folder is accepted, so a copy merges into it.
    if (mkdir(to.c_str(), info.st_mode & 07777) != 0 && errno != EEXIST)
        return LastError();
    // Keeps the first child error but goes on copying the remaining children.
    NStatus first = kNoErr;
    for (const NFile& child : NFile(NString(from)).GetChildren())
    {
        std::string name = child.GetName().GetStdString();
        NStatus err = CopyTree(from + "/" + name, to + "/" + name);
        if (first == kNoErr)
            first = err;
    }
    return first;
}

// Depth-first: the children are removed before rmdir, and the walk stops at the first error,
// leaving the rest in place.
NStatus DeleteTree(const std::string& path)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
        return LastError();
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0 ? kNoErr : LastError();
    // Links inside are deleted, never followed.
    for (const NFile& child : NFile(NString(path)).GetChildren())
    {
        if (NStatus err = DeleteTree(child.GetPathUTF8()); err != kNoErr)
            return err;
    }
    return ::rmdir(path.c_str()) == 0 ? kNoErr : LastError();
}

bool GetStatX(const std::string& path, struct statx& info)
{
    // STATX_BTIME is requested, but the file system may not return it. GetStat checks stx_mask
    // before using it.
    return !path.empty() && statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) == 0;
}
} // namespace

NFile::NFile(const NString& path)
{
    SetPath(path);
}

// Trailing slashes are stripped so that equal paths compare equal: "/a/b//" becomes "/a/b", and
// "///" becomes "/".
void NFile::SetPath(const NString& path)
{
    mPath = path.GetStdString();
    while (mPath.size() > 1 && mPath.back() == '/')
        mPath.pop_back();
}

// std::string::compare may return any sign magnitude, so it is clamped to -1, 0 or 1.
int NFile::Compare(const NFile& other) const
{
    int c = mPath.compare(other.mPath);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

NFileKind NFile::GetKind(bool followLinks) const
{
    if (mPath.empty())
        return NFileKind::None;
    struct stat info
    {
    };
    // stat reports what a link points at, while lstat reports the link itself. Only the lstat path
    // can yield Link.
    int rc = followLinks ? stat(mPath.c_str(), &info) : lstat(mPath.c_str(), &info);
    if (rc != 0)
        return NFileKind::None;
    if (S_ISREG(info.st_mode))
        return NFileKind::File;
    if (S_ISDIR(info.st_mode))
        return NFileKind::Directory;
    if (S_ISLNK(info.st_mode))
        return NFileKind::Link;
    return NFileKind::Other;
}

bool NFile::Exists() const
{
    return GetKind() != NFileKind::None;
}

// access checks the real user and group IDs of this process against the file, following links.
bool NFile::IsReadable() const
{
    return !mPath.empty() && access(mPath.c_str(), R_OK) == 0;
}

bool NFile::IsWriteable() const
{
    return !mPath.empty() && access(mPath.c_str(), W_OK) == 0;
}

bool NFile::IsExecutable() const
{
    return !mPath.empty() && access(mPath.c_str(), X_OK) == 0;
}

NStatus NFile::SetWriteable(bool writeable)
{
    struct stat info
    {
    };
    if (mPath.empty())
        return kNErrParam;
    if (stat(mPath.c_str(), &info) != 0)
        return LastError();
    // Only the owner write bit changes; all other permission and special bits are kept. stat
    // follows links, so a link's target is the one changed.
    mode_t mode = info.st_mode & 07777;
    mode = writeable ? (mode | S_IWUSR) : (mode & ~mode_t(S_IWUSR));
    return chmod(mPath.c_str(), mode) == 0 ? kNoErr : LastError();
}

bool NFile::IsHidden() const
{
    char value = 0;
    if (mPath.empty())
        return false;
    // Reads at most one byte. An attribute longer than one byte makes getxattr fail, so only the
    // exact value "1" counts as hidden.
    ssize_t size = getxattr(mPath.c_str(), kHiddenAttribute, &value, 1);
    return size == 1 && value == '1';
}

NStatus NFile::SetHidden(bool hidden)
{
    if (mPath.empty())
        return kNErrParam;
    if (hidden)
        return setxattr(mPath.c_str(), kHiddenAttribute, "1", 1, 0) == 0 ? kNoErr : LastError();
    // Clearing a flag that was never set (ENODATA) counts as success.
    if (removexattr(mPath.c_str(), kHiddenAttribute) == 0 || errno == ENODATA)
        return kNoErr;
    return LastError();
}

NString NFile::GetName() const
{
    // Examples: "/" has no name, "a/b.txt" gives "b.txt", and a bare "b" gives "b".
    if (mPath == "/")
        return NString();
    size_t slash = mPath.find_last_of('/');
    return NString(slash == std::string::npos ? mPath : mPath.substr(slash + 1));
}

NString NFile::GetExtension() const
{
    std::string name = GetName().GetStdString();
    size_t dot = name.find_last_of('.');
    // A dot at position 0 marks a hidden-style name, not an extension: ".profile" has none, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0)
        return NString();
    return NString(name.substr(dot + 1));
}

NStatus NFile::SetName(const NString& name)
{
    // The target is computed before the checks because it is also used to validate the name. The
    // explicit '/' check is needed because GetChild would accept a multi-component name.
    NFile target = GetParent().GetChild(name);
    if (!IsValid() || !target.IsValid() || name.GetStdString().find('/') != std::string::npos)
        return kNErrParam;
    if (target == *this)
        return kNoErr;
    // Never replace another file by renaming.
    if (renameat2(AT_FDCWD, mPath.c_str(), AT_FDCWD, target.mPath.c_str(), RENAME_NOREPLACE) != 0)
        return errno == EEXIST ? kNErrDuplicate : LastError();
    // The object follows the file only after the rename succeeded.
    mPath = target.mPath;
    return kNoErr;
}

NStatus NFile::SetExtension(const NString& extension)
{
    std::string name = GetName().GetStdString();
    size_t dot = name.find_last_of('.');
    // Removes the text from the last dot onward: "a.tar.gz" with "zip" becomes "a.tar.zip". An
    // empty extension just strips it, so "a.txt" becomes "a". ".profile" keeps its leading dot and
    // gains ".txt".
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    if (!extension.IsEmpty())
        name += "." + extension.GetStdString();
    return SetName(NString(name));
}

NFile NFile::GetParent() const
{
    // Examples: "a" gives ".", "/a" gives "/", and "/a/b" gives "/a". An empty path or the root
    // has no parent.
    if (mPath.empty() || mPath == "/")
        return NFile();
    size_t slash = mPath.find_last_of('/');
    if (slash == std::string::npos)
        return NFile(".");
    if (slash == 0)
        return NFile("/");
    return NFile(NString(mPath.substr(0, slash)));
}

NFile NFile::GetChild(const NString& name) const
{
    // A relative path of several components is allowed, but nothing that climbs out of the folder.
    const std::string& text = name.GetStdString();
    if (mPath.empty() || text.empty() || text[0] == '/')
        return NFile();
    size_t start = 0;
    // The condition uses <= so that the last component (after the final slash, possibly empty) is
    // also examined. "b/../c" is rejected, while "b/./c" is allowed.
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view part(text.data() + start, end - start);
        if (part == "..")
            return NFile();
        start = end + 1;
    }
    // Joining onto the root avoids producing "//x".
    return NFile(NString(mPath == "/" ? "/" + text : mPath + "/" + text));
}

std::vector<NFile> NFile::GetChildren() const
{
    std::vector<NFile> children;
    if (mPath.empty())
        return children;
    DIR* dir = opendir(mPath.c_str());
    if (dir == nullptr)
        return children;
    while (struct dirent* entry = readdir(dir))
    {
        std::string_view name = entry->d_name;
        // The directory's self and parent entries are skipped so that callers walking the tree
        // never loop or climb out.
        if (name == "." || name == "..")
            continue;
        children.push_back(
            NFile(NString(mPath == "/" ? "/" + std::string(name) : mPath + "/" + std::string(name))));
    }
    closedir(dir);
    // readdir order depends on the file system; sorting with NFile's operator< gives byte order of
    // the full paths.
    std::sort(children.begin(), children.end());
    return children;
}

NFile NFile::GetResolvedFile() const
{
    if (mPath.empty())
        return NFile();
    // With a null buffer, realpath allocates the result, which is freed here after being copied
    // into the NFile.
    char* resolved = realpath(mPath.c_str(), nullptr);
    if (resolved == nullptr)
        return NFile();
    NFile result{NString(resolved)};
    free(resolved);
    return result;
}

NString NFile::GetLinkTarget() const
{
    if (mPath.empty())
        return NString();
    std::string target(PATH_MAX, '\0');
    // readlink does not add a terminator and fails for anything that is not a link, so the buffer
    // is cut to the returned length, and failure gives an empty string.
    ssize_t size = readlink(mPath.c_str(), target.data(), target.size());
    if (size <= 0)
        return NString();
    target.resize(size_t(size));
    return NString(target);
}

uint64_t NFile::GetSize() const
{
    struct stat info
    {
    };
    // stat follows links. A folder reports 0 rather than its directory-entry size.
    if (mPath.empty() || stat(mPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return 0;
    return uint64_t(info.st_size);
}

NStatus NFile::SetSize(uint64_t size)
{
    // off_t is signed, so sizes above INT64_MAX are refused. truncate extends the file with zeros
    // or cuts it.
    if (mPath.empty() || size > uint64_t(INT64_MAX))
        return kNErrParam;
    return truncate(mPath.c_str(), off_t(size)) == 0 ? kNoErr : LastError();
}

NFileStat NFile::GetStat() const
{
    NFileStat result;
    struct statx info
    {
    };
    if (!GetStatX(mPath, info))
        return result;
    result.exists = true;
    result.isFile = S_ISREG(info.stx_mode);
    result.isDirectory = S_ISDIR(info.stx_mode);
    result.theSize = result.isDirectory ? 0 : info.stx_size;
    // Uses the birth time only when the returned mask confirms it; otherwise it falls back to the
    // status-change time.
    result.creationTime = ToNTime((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime);
    result.accessTime = ToNTime(info.stx_atime);
    result.modificationTime = ToNTime(info.stx_mtime);
    // These are separate access calls made after statx, so they reflect this process's permissions
    // rather than the mode bits.
    result.isReadable = IsReadable();
    result.isWriteable = IsWriteable();
    return result;
}

NDate NFile::GetCreationTime() const
{
    // Each of these three getters performs a full GetStat.
    return NDate(GetStat().creationTime);
}

NDate NFile::GetAccessTime() const
{
    return NDate(GetStat().accessTime);
}

NDate NFile::GetModificationTime() const
{
    return NDate(GetStat().modificationTime);
}

NStatus NFile::SetCreationTime(const NDate&)
{
    return mPath.empty() ? kNErrParam : kNErrNotSupported;
}

NStatus NFile::SetAccessTime(const NDate& date)
{
    if (mPath.empty())
        return kNErrParam;
    // UTIME_OMIT leaves the modification time untouched, so only the access time changes. A flags
    // value of 0 means links are followed.
    struct timespec times[2] = {{}, {0, UTIME_OMIT}};
    if (!ToTimespec(date.GetTime(), times[0]))
        return kNErrParam;
    return utimensat(AT_FDCWD, mPath.c_str(), times, 0) == 0 ? kNoErr : LastError();
}

NStatus NFile::SetModificationTime(const NDate& date)
{
    if (mPath.empty())
        return kNErrParam;
    // Mirrors SetAccessTime: here the access time is omitted and only the modification time is
    // set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    if (!ToTimespec(date.GetTime(), times[1]))
        return kNErrParam;
    return utimensat(AT_FDCWD, mPath.c_str(), times, 0) == 0 ? kNoErr : LastError();
}

NStatus NFile::CreateFile()
{
    if (mPath.empty())
        return kNErrParam;
    if (NStatus err = MakeParents(mPath); err != kNoErr)
        return err;
    // No O_TRUNC is passed, so an existing file keeps its contents. The descriptor is only needed
    // to create the file and is closed at once.
    int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return LastError();
    ::close(fd);
    return kNoErr;
}

NStatus NFile::CreateNewFile(NFileParents parents)
{
    if (mPath.empty())
        return kNErrParam;
    if (parents == NFileParents::Make)
        if (NStatus err = MakeParents(mPath); err != kNoErr)
            return err;
    // O_EXCL makes creation fail if anything already exists at the path, including a dangling
    // link, and EEXIST is reported as kNErrDuplicate.
    int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? kNErrDuplicate : LastError();
    ::close(fd);
    return kNoErr;
}

NStatus NFile::CreateDirectory()
{
    if (mPath.empty())
        return kNErrParam;
    // A folder that is already there is success, while any other kind of entry at the path is a
    // conflict.
    NFileKind kind = GetKind();
    if (kind == NFileKind::Directory)
        return kNoErr;
    if (kind != NFileKind::None)
        return kNErrDuplicate;
    if (NStatus err = MakeParents(mPath); err != kNoErr)
        return err;
    // If another thread or process creates the folder between the check and mkdir, EEXIST is still
    // treated as success when a folder is now there.
    if (mkdir(mPath.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory()))
        return kNoErr;
    return errno == EEXIST ? kNErrDuplicate : LastError();
}

NStatus NFile::CreateLink(const NFile& target, NFileLink kind)
{
    if (mPath.empty() || !target.IsValid())
        return kNErrParam;
    // GetKind(false) is used so that a dangling link at this name also counts as taken.
    if (GetKind(false) != NFileKind::None)
        return kNErrDuplicate;
    if (NStatus err = MakeParents(mPath); err != kNoErr)
        return err;
    // A symbolic link stores the target's path text as given. A relative target is therefore
    // resolved from the link's own folder when the link is followed.
    int rc = kind == NFileLink::Hard ? link(target.mPath.c_str(), mPath.c_str())
                                     : symlink(target.mPath.c_str(), mPath.c_str());
    if (rc != 0)
        return errno == EEXIST ? kNErrDuplicate : LastError();
    return kNoErr;
}

NStatus NFile::Delete()
{
    if (mPath.empty())
        return kNErrParam;
    return DeleteTree(mPath);
}

NStatus NFile::DeleteContents()
{
    // Distinguishes an empty path (kNErrParam) from an existing path that is not a folder, or
    // nothing at all (kNErrNotFound).
    if (!IsDirectory())
        return mPath.empty() ? kNErrParam : kNErrNotFound;
    for (const NFile& child : GetChildren())
    {
        if (NStatus err = DeleteTree(child.mPath); err != kNoErr)
            return err;
    }
    return kNoErr;
}

NStatus NFile::CopyTo(const NFile& target, NFileParents parents) const
{
    if (mPath.empty() || !target.IsValid())
        return kNErrParam;
    NFileKind kind = GetKind();
    if (kind == NFileKind::None)
        return kNErrNotFound;
    if (target == *this)
        return kNoErr;
    // A folder copied into itself would never end.
    if (kind == NFileKind::Directory && target.mPath.compare(0, mPath.size() + 1, mPath + "/") == 0)
        return kNErrParam;
    if (parents == NFileParents::Make)
    {
        if (NStatus err = MakeParents(target.mPath); err != kNoErr)
            return err;
    }
    else if (!target.GetParent().IsDirectory())
        return kNErrNotFound;
    return CopyTree(mPath, target.mPath);
}

NStatus NFile::MoveTo(const NFile& folder)
{
    // The target is this file's name inside `folder`, built with GetChild.
    NFile target = folder.GetChild(GetName());
    if (mPath.empty() || !target.IsValid())
        return kNErrParam;
    if (!folder.IsDirectory())
        return kNErrNotFound;
    // RENAME_NOREPLACE refuses to overwrite, unlike RenameTo, which uses plain rename.
    if (renameat2(AT_FDCWD, mPath.c_str(), AT_FDCWD, target.mPath.c_str(), RENAME_NOREPLACE) != 0)
        return errno == EEXIST ? kNErrDuplicate : LastError();
    mPath = target.mPath;
    return kNoErr;
}

NStatus NFile::RenameTo(const NFile& target)
{
    if (mPath.empty() || !target.IsValid())
        return kNErrParam;
    // Plain rename replaces an existing target atomically.
    if (::rename(mPath.c_str(), target.mPath.c_str()) != 0)
        return LastError();
    mPath = target.mPath;
    return kNoErr;
}

NStatus NFile::ReplaceWith(const NFile& other)
{
    if (mPath.empty() || !other.IsValid())
        return kNErrParam;
    if (other == *this)
        return kNoErr;
    // Renames `other` onto this path, so this object keeps its path while `other` disappears.
    return ::rename(other.mPath.c_str(), mPath.c_str()) == 0 ? kNoErr : LastError();
}

NStatus NFile::ExchangeWith(const NFile& other)
{
    if (mPath.empty() || !other.IsValid())
        return kNErrParam;
    if (other == *this)
        return kNoErr;
    // RENAME_EXCHANGE swaps both names atomically. Only the errors meaning "not supported here"
    // fall through to the three-rename fallback.
    if (renameat2(AT_FDCWD, mPath.c_str(), AT_FDCWD, other.mPath.c_str(), RENAME_EXCHANGE) == 0)
        return kNoErr;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return LastError();

    // The file system cannot swap in one step: go through a free name beside this file.
    if (!Exists() || !other.Exists())
        return kNErrNotFound;
    // The parking name is chosen beside this file, so the renames stay within one folder.
    NFile parking = NFileUtilities::GetUniqueFile(GetParent(), GetName());
    if (!parking.IsValid())
        return kNErrIO;
    if (::rename(mPath.c_str(), parking.mPath.c_str()) != 0)
        return LastError();
    // If moving `other` into place fails, this file is moved back from its parking name, and the
    // original error is returned.
    if (::rename(other.mPath.c_str(), mPath.c_str()) != 0)
    {
        NStatus err = LastError();
        ::rename(parking.mPath.c_str(), mPath.c_str());
        return err;
    }
    return ::rename(parking.mPath.c_str(), other.mPath.c_str()) == 0 ? kNoErr : LastError();
}

NData NFile::GetData(NStatus* status) const
{
    NData data;
    // Every exit goes through this lambda so that `status` is always set and a failed read never
    // returns partial data.
    auto finish = [&](NStatus err)
    {
        if (status != nullptr)
            *status = err;
        if (err != kNoErr)
            data.Clear();
        return data;
    };
    if (mPath.empty())
        return finish(kNErrParam);
    int fd = ::open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return finish(LastError());
    struct stat info
    {
    };
    // Opening a folder read-only succeeds, so it is rejected here after the fact.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return finish(kNErrParam);
    }
    // Read to the end in chunks; the size from fstat is only a hint (files may grow or be virtual).
    NStatus err = kNoErr;
    size_t used = 0;
    while (true)
    {
        // Keeps at least kChunkSize free after `used`. For example, the first pass grows from 0 to
        // 1 MiB; after reading 300 bytes, the next pass grows to 300 + 1 MiB.
        if (data.GetSize() - used < kChunkSize && !data.SetSize(used + kChunkSize))
        {
            err = kNErrMemory;
            break;
        }
        ssize_t got = ::read(fd, data.GetMutableData(used), kChunkSize);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            err = LastError();
            break;
        }
        if (got == 0)
            break;
        used += size_t(got);
    }
    ::close(fd);
    // Trims the spare capacity from the last growth step down to the bytes actually read.
    data.SetSize(used);
    return finish(err);
}

NStatus NFile::SetData(const NData& data)
{
    // Creates the file and its parents if needed, and O_TRUNC replaces any old contents.
    return WriteFile(mPath, data, O_TRUNC);
}

NStatus NFile::AppendData(const NData& data)
{
    // O_APPEND makes every write land at the current end of the file.
    return WriteFile(mPath, data, O_APPEND);
}
