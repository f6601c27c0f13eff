/*
 * Routes every file-system call to one of several mounted file systems, chosen by the longest
 * mount name that prefixes the path case-insensitively at a '/' boundary. Find returns the file
 * system and the remainder of the path. Each operation then either forwards the remainder or
 * handles the mount point itself, which it treats as a folder. RegisterFS and UnregisterFS edit
 * the table under the facade lock. Listings are wrapped so that returned paths keep the caller's
 * mount part.
 */
#include "FileSystems/fsDispatchFS.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsInternal.h"
#include "crError.h"

#include <strings.h>

namespace YOK
{

namespace
{

// A listing of a mounted file system whose paths carry the mount part of the listed folder.
class CDispatchEnum : public FS::IEnum, public virtual CFSRefCounted
{
  public:
    // The '/' is added only for a non-empty mount, so the root mount adds no leading separator.
    CDispatchEnum(std::string prefix, RCPtr<FS::IEnum> inner) : m_prefix(std::move(prefix)), m_inner(inner)
    {
        if (!m_prefix.empty())
            m_prefix += '/';
    }
    bool IsValid() override { return m_inner->IsValid(); }
    const char* Next() override { return m_inner->Next(); }
    const char* GetFilename() override { return m_inner->GetFilename(); }
    const char* GetFilepath() override
    {
        const char* inner = m_inner->GetFilepath();
        if (inner == nullptr)
            return nullptr;
        // The returned pointer stays valid only until the next GetFilepath call or until the enum
        // is destroyed.
        m_path = m_prefix + inner;
        return m_path.c_str();
    }
    unsigned GetAttributes() override { return m_inner->GetAttributes(); }

  private:
    std::string m_prefix;
    RCPtr<FS::IEnum> m_inner;
    std::string m_path;
};
} // namespace

RCPtr<IDispatchFS> CreateDispatchFS()
{
    return RCPtr<IDispatchFS>(new CDispatchFS());
}

void CDispatchFS::RegisterFS(RCPtr<IFileSystem> fs, const char* mount)
{
    CFSLockGuard guard;
    // Duplicate mounts are kept, and Find picks the first registered one of equal length.
    m_table.push_back({Safe(mount), fs});
}

const char* CDispatchFS::UnregisterFS(const char* mount)
{
    RCPtr<IFileSystem> removed; // released after the lock
    CFSLockGuard guard;
    const std::string name = Safe(mount);
    // Only the first case-insensitive match is removed.
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
        if (it->mount.size() == name.size() && strcasecmp(it->mount.c_str(), name.c_str()) == 0)
        {
            removed = it->fs;
            m_table.erase(it);
            return nullptr;
        }
    return ErrorRaise(ErrPathNotFound, "can't unregister FS: %s", name.c_str());
}

CDispatchFS::Route CDispatchFS::Find(const char* path) const
{
    Route route;
    if (path == nullptr)
        return route;
    const size_t length = std::strlen(path);
    ptrdiff_t best = -1;
    const TRegFS* found = nullptr;
    for (const TRegFS& reg : m_table)
    {
        const size_t n = reg.mount.size();
        if (ptrdiff_t(n) <= best)
            continue;
        // An empty mount matches any path and serves as the fallback. A mount of "data" matches
        // "data" and "data/x" but not "database", since path[4] must be '/'. With "data" and
        // "data/maps" both registered, "data/maps/a" picks the longer mount, with remainder "a".
        if (n > 0 && (n > length || (n < length && path[n] != '/') || strncasecmp(path, reg.mount.c_str(), n) != 0))
            continue;
        best = ptrdiff_t(n);
        found = &reg;
    }
    // One reference for the winner only: every reference change takes the facade lock.
    if (found == nullptr || !found->fs)
        return route;
    route.fs = found->fs;
    const size_t n = size_t(best);
    route.mountLength = n;
    // A path that is the mount path itself has no remainder: it names the mounted folder.
    if (n == 0 && length > 0)
        route.rest = path;
    else if (n > 0 && n < length)
        route.rest = path + n + 1;
    return route;
}

const char* CDispatchFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    const Route r = Find(path);
    if (!r.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));
    if (r.rest == nullptr)
        return ErrorRaise(ErrFileNotFound, "%s", path);
    return r.fs->Open(block, r.rest, flags);
}

const char* CDispatchFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    const Route r = Find(folder);
    if (!r.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(folder));
    RCPtr<IFileSystem> target = r.fs;
    RCPtr<FS::IEnum> inner;
    if (const char* err = target->FindFirst(inner, r.rest != nullptr ? r.rest : ""))
        return err;
    // The mount part as the caller wrote it: up to the '/' before the remainder.
    std::string prefix;
    // The mount part is taken from the caller's own text, minus the '/': "Data/maps" under mount
    // "data" gives the prefix "Data" and the remainder "maps".
    if (r.mountLength > 0)
        prefix.assign(folder, r.rest != nullptr ? size_t(r.rest - folder - 1) : std::strlen(folder));
    e = new CDispatchEnum(prefix, inner);
    return nullptr;
}

bool CDispatchFS::Exists(const char* path)
{
    const Route r = Find(path);
    if (!r.fs)
        return false;
    // A mount point always exists.
    return r.rest == nullptr || r.fs->Exists(r.rest);
}

unsigned CDispatchFS::GetSize(const char* path)
{
    const Route r = Find(path);
    return r.fs && r.rest != nullptr ? r.fs->GetSize(r.rest) : 0;
}

const char* CDispatchFS::Delete(const char* path)
{
    const Route r = Find(path);
    if (!r.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));
    if (r.rest == nullptr)
        return ErrorRaise(ErrFileNotFound, "%s", path);
    return r.fs->Delete(r.rest);
}

const char* CDispatchFS::Rename(const char* from, const char* to)
{
    const Route a = Find(from);
    if (!a.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(from));
    const Route b = Find(to);
    if (!b.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(to));
    // Both ends must route to the same file system object, compared by pointer.
    if (a.fs.Get() != b.fs.Get())
        return ErrorRaise(ErrRenameCrossFSs, "%s - %s", from, to);
    if (a.rest == nullptr || b.rest == nullptr)
        return ErrorRaise(ErrPathNotFound, "%s - %s", a.rest != nullptr ? a.rest : "(mount point)",
                          b.rest != nullptr ? b.rest : "(mount point)");
    return a.fs->Rename(a.rest, b.rest);
}

const char* CDispatchFS::GetAttributes(unsigned& attributes, const char* path)
{
    const Route r = Find(path);
    if (!r.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));
    if (r.rest == nullptr)
    {
        attributes = FS::AttrFolder;
        return nullptr;
    }
    return r.fs->GetAttributes(attributes, r.rest);
}

const char* CDispatchFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    const Route r = Find(path);
    if (!r.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));
    // On a mount point, a request succeeds only if it leaves the attributes as exactly folder:
    // clearing AttrFolder or setting any other bit is denied.
    if (r.rest == nullptr)
        return ((set | FS::AttrFolder) & ~clear) == FS::AttrFolder ? nullptr
                                                                    : ErrorRaise(ErrAccessDenied, "%s", path);
    return r.fs->ChangeAttributes(r.rest, set, clear);
}

const char* CDispatchFS::CreatePath(const char* path)
{
    const Route r = Find(path);
    if (!r.fs)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));
    if (r.rest == nullptr)
        return ErrorRaise(ErrAccessDenied, "%s", path);
    return r.fs->CreatePath(r.rest);
}

// The shared body ends in "return r.fs->" so that each use supplies the call and its semicolon.
#define YOK_DISPATCH_METADATA(call)                                                                           \
    const Route r = Find(path);                                                                               \
    if (!r.fs)                                                                                     \
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));                                                 \
    if (r.rest == nullptr)                                                                                    \
        return ErrorRaise(ErrAccessDenied, "%s", path);                                                       \
    return r.fs->call

const char* CDispatchFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    YOK_DISPATCH_METADATA(GetMetadata(r.rest, id, block));
}

const char* CDispatchFS::SetMetadata(const char* path, const StrID& id, RCPtr<IBlock> block)
{
    YOK_DISPATCH_METADATA(SetMetadata(r.rest, id, block));
}

const char* CDispatchFS::GetMetadata(const char* path, const StrID& id, int& value)
{
    YOK_DISPATCH_METADATA(GetMetadata(r.rest, id, value));
}

const char* CDispatchFS::SetMetadata(const char* path, const StrID& id, int value)
{
    YOK_DISPATCH_METADATA(SetMetadata(r.rest, id, value));
}

#undef YOK_DISPATCH_METADATA

const char* CDispatchFS::Flush()
{
    // The flag makes a nested Flush return at once, for instance one reached from a mounted file
    // system's own Flush. The loop stops at the first error, so later file systems are not
    // flushed.
    if (m_flushing)
        return nullptr;
    m_flushing = true;
    const char* err = nullptr;
    // A copy: a file system may change the table while it flushes.
    const std::vector<TRegFS> table = m_table;
    for (const TRegFS& reg : table)
        if ((err = reg.fs->Flush()) != nullptr)
            break;
    m_flushing = false;
    return err;
}

} // namespace YOK
