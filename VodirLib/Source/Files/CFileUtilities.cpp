/*
 * Path-text helpers and file-system operations on the N file layer: separator handling per path
 * style, name and extension extraction, recursive directory creation, well-known folders, text and
 * signed-data reading, the open-file limit, links, and synchronising two files or trees.
 * Synchronisation lets an IFileCollisionResolver decide which side is newer and carry out each
 * add, update or delete, recursing into folders only when the resolver declines the whole item.
 * The data root is the one piece of mutable shared state and is read and written under its mutex.
 */
#include "Files/CFileUtilities.h"

#include "Files/IFileCollisionResolver.h"
#include "NFileUtilities.h"
#include "NMutex.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace
{
char SeparatorFor(CFilePathStyle style)
{
    // Anything but Windows or classic style uses '/', as PathSeparatorStringForPathStyle does.
    switch (style)
    {
    case kFilePathStyleWindows: return '\\';
    case kFilePathStyleClassic: return ':';
    default: return '/';
    }
}

NMutex& DataRootLock()
{
    // Built on first use and shared by SetDataRoot and GetDataRoot.
    static NMutex lock(3000);
    return lock;
}

NFile& DataRoot()
{
    static NFile root;
    return root;
}

// The source and destination of a synchronisation, chosen by which side is newer.
int ChooseSides(IFileCollisionResolver* resolver, const NFile& a, const NFile& b, NFile& source,
                NFile& destination)
{
    // A negative result means b is newer, so b becomes the source and a the destination, while
    // zero or positive keeps a as the source.
    const int newer = resolver->DetermineNewer(a, b);
    source = newer < 0 ? b : a;
    destination = newer < 0 ? a : b;
    return newer;
}
} // namespace

const NString& CFileUtilities::PathSeparatorStringForPathStyle(CFilePathStyle style)
{
    static const NString slash("/"), backslash("\\"), colon(":");
    switch (style)
    {
    case kFilePathStyleWindows: return backslash;
    case kFilePathStyleClassic: return colon;
    default: return slash;
    }
}

void CFileUtilities::StripTrailingSeparator(NString& path, CFilePathStyle style)
{
    const std::string& text = path.GetStdString();
    // Removes one separator only: "a//" becomes "a/", and an empty path is left alone.
    if (!text.empty() && text.back() == SeparatorFor(style))
        path = NString(text.substr(0, text.size() - 1));
}

void CFileUtilities::AddTrailingSeparator(NString& path, CFilePathStyle style)
{
    const std::string& text = path.GetStdString();
    if (text.empty() || text.back() != SeparatorFor(style))
        path.Append(PathSeparatorStringForPathStyle(style));
}

bool CFileUtilities::GetFileNameFromPath(const NString& path, NString& name, CFilePathStyle style)
{
    name.Clear();
    std::string text = path.GetStdString();
    const char separator = SeparatorFor(style);
    // One trailing separator is dropped first, so "/usr/lib/" gives "lib" and "/" gives an empty
    // name and false; Windows style also accepts '/'.
    if (!text.empty() && (text.back() == separator || (style == kFilePathStyleWindows && text.back() == '/')))
        text.pop_back();
    const char* separators = style == kFilePathStyleWindows ? "\\/" : (separator == ':' ? ":" : "/");
    const size_t last = text.find_last_of(separators);
    name = NString(last == std::string::npos ? text : text.substr(last + 1));
    return name.IsNotEmpty();
}

bool CFileUtilities::GetExtensionFromPath(const NString& path, NString& extension, CFilePathStyle)
{
    const std::string& text = path.GetStdString();
    // The last dot anywhere in the path is taken, so "a.tar.gz" gives "gz", and a trailing dot
    // gives an empty extension with true.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos)
    {
        extension.Clear();
        return false;
    }
    extension = NString(text.substr(dot + 1));
    return true;
}

NStatus CFileUtilities::CreateFullPath(NFile& folder)
{
    if (!folder.IsValid())
        return kNErrNotFound;
    if (folder.IsDirectory())
        return kNoErr;
    // Recurses up the parents to the first existing directory, or to a root whose parent is
    // itself, then creates the missing folders top-down as the calls return.
    NFile parent = folder.GetParent();
    if (parent.IsValid() && !(parent == folder))
    {
        const NStatus status = CreateFullPath(parent);
        if (status != kNoErr)
            return status;
    }
    return folder.CreateDirectory();
}

NStatus CFileUtilities::CreateNewDirectoryFromPath(const NFile& base, const NString& path, NFile& result,
                                                   bool* existed, CFilePathStyle style)
{
    // Peels off the last component and recurses on the rest: base B with "x/y/" strips to "x/y"
    // and recurses on "x/", which strips to "x" and recurses on the empty path returning B, then
    // B/x and B/x/y are created.
    NString rest = path;
    StripTrailingSeparator(rest, style);
    if (rest.IsEmpty())
    {
        result = base;
        if (existed != nullptr)
            *existed = base.IsDirectory();
        return kNoErr;
    }

    NString name;
    GetFileNameFromPath(rest, name, style);
    const std::string& text = rest.GetStdString();
    // GetUTF8Size is the byte length of name, which cuts it off the end of the UTF-8 text.
    const NString parentPath(text.substr(0, text.size() - name.GetUTF8Size()));

    NFile parent;
    NStatus status = CreateNewDirectoryFromPath(base, parentPath, parent, nullptr, style);
    if (status != kNoErr)
        return status;

    result = parent.GetChild(name);
    if (!result.IsValid())
        return kNErrParam;
    const bool wasThere = result.IsDirectory();
    // Reports only on the last component, because the recursion passes nullptr for the parents.
    if (existed != nullptr)
        *existed = wasThere;
    return wasThere ? kNoErr : result.CreateDirectory();
}

NFile CFileUtilities::GetApplicationSupportFolder()
{
    // Looked up once per process on first call.
    static const NFile folder = NFileUtilities::GetDirectory(kNLocationAppSupport, kNDomainUser, true);
    return folder;
}

NFile CFileUtilities::GetApplicationResourcesFolder()
{
    return NBundle::GetMain().GetResources();
}

void CFileUtilities::SetDataRoot(const NFile& folder)
{
    StNMutex hold(DataRootLock());
    DataRoot() = folder;
}

NFile CFileUtilities::GetDataRoot()
{
    StNMutex hold(DataRootLock());
    return DataRoot();
}

NFile CFileUtilities::GetSandboxedSharedFolder()
{
    // The application group's shared container stands beside the home folder's contents, as "AppGroup".
    const NFile home = NFileUtilities::GetDirectory(kNLocationAppHome, kNDomainUser, false);
    if (!home.IsValid())
        return NFile();
    NFile group = home.GetChild("AppGroup");
    if (!group.IsDirectory())
        group.CreateDirectory();
    return group.IsDirectory() ? group : NFile();
}

NFile CFileUtilities::GetApplicationFile()
{
    return NBundle::GetMain().GetFile();
}

NFile CFileUtilities::GetProgramBinary()
{
    return NBundle::GetMain().GetExecutable();
}

NFile CFileUtilities::FindExecutable(const NFile&)
{
    return GetProgramBinary();
}

NFile CFileUtilities::GetBundleResource(const NString& name, const NString& type, const NString& subFolder)
{
    return NBundle::GetMain().GetResource(name, type, subFolder);
}

NString CFileUtilities::GetBundleInfoPListKeyValue(const NBundle* bundle, const NString& key)
{
    if (bundle != nullptr)
        return bundle->GetInfoString(key);
    return NBundle::GetMain().GetInfoString(key);
}

NString CFileUtilities::ReadText(const NFile& file, NStringEncoding encoding)
{
    // A non-file gives an empty string, the same as an empty file.
    if (!file.IsFile())
        return NString();
    return NFileUtilities::GetFileText(file, encoding);
}

NStatus CFileUtilities::WriteText(const NFile& file, const NString& text, NStringEncoding encoding)
{
    return NFileUtilities::SetFileData(file, text.GetData(encoding, false));
}

NStatus CFileUtilities::ReadDataAndSignature(const NFile& file, NData& data, NData& signature,
                                             unsigned int signatureSize)
{
    NStatus status = kNoErr;
    NData whole = file.IsFile() ? file.GetData(&status) : NData();
    // A missing file and an empty one both give kNErrNotFound.
    if (status != kNoErr || whole.IsEmpty())
        return kNErrNotFound;
    // A file shorter than its signature cannot be split into data and signature.
    if (whole.GetSize() < signatureSize)
        return kNErrMalformed;
    // The signature is the tail: 100 bytes with signatureSize 16 give 84 bytes of data and a
    // 16-byte signature, and signatureSize 0 gives an empty signature.
    const size_t dataSize = whole.GetSize() - signatureSize;
    signature = whole.GetData(NRange{NIndex(dataSize), NIndex(signatureSize)});
    whole.SetSize(dataSize);
    data = std::move(whole);
    return kNoErr;
}

NStatus CFileUtilities::SetNumMaxOpenFiles(unsigned int limit)
{
    // Only raises: a host that allows more keeps it, and the hard limit, which an unprivileged process
    // could not raise again, is left alone.
    struct rlimit value;
    if (getrlimit(RLIMIT_NOFILE, &value) != 0)
        return kNErrParam;
    // Clamped to the hard limit, then applied only if above the soft one: soft 256, hard 10240 and
    // limit 20000 set the soft limit to 10240, and a limit under 256 changes nothing.
    rlim_t wanted = limit;
    if (value.rlim_max != RLIM_INFINITY && wanted > value.rlim_max)
        wanted = value.rlim_max;
    if (value.rlim_cur != RLIM_INFINITY && wanted > value.rlim_cur)
    {
        value.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &value) != 0)
            return kNErrParam;
    }
    return kNoErr;
}

NStatus CFileUtilities::CreateLink(const NString& target, const NFile& link, NFileLink kind)
{
    // Anything already at the link path gives kNErrDuplicate.
    if (link.GetKind(false) != NFileKind::None)
        return kNErrDuplicate;
    NFile parent = link.GetParent();
    if (parent.IsValid() && !parent.IsDirectory())
    {
        const NStatus status = CreateFullPath(parent);
        if (status != kNoErr)
            return status;
    }
    NFile linkFile = link;
    return linkFile.CreateLink(NFile(target), kind);
}

NStatus CFileUtilities::ResolveLink(NFile& file)
{
    const NFile resolved = file.GetResolvedFile();
    if (!resolved.IsValid())
        return kNErrNotFound;
    file = resolved;
    return kNoErr;
}

NString CFileUtilities::ReadLink(const NFile& file)
{
    char buffer[1024];
    std::memset(buffer, 0, sizeof(buffer));
    // One byte is kept back and the length is passed explicitly, since readlink does not
    // terminate, and longer targets come back cut to 1023 bytes.
    const ssize_t size = readlink(file.GetPathUTF8().c_str(), buffer, sizeof(buffer) - 1);
    if (size <= 0)
        return NString();
    return NString(std::string(buffer, size_t(size)));
}

NStatus CFileUtilities::FSAsyncCopy(const NFile&, const NFile&)
{
    // Copies nothing and always returns kNErrNotFound.
    return kNErrNotFound;
}

NStatus CFileUtilities::SynchroniseWith(const NFile& a, const NFile& b, IFileCollisionResolver* resolver)
{
    if (resolver == nullptr)
        resolver = IFileCollisionResolver::GetDefaultResolver();
    NFile source, destination;
    const int newer = ChooseSides(resolver, a, b, source, destination);

    // With the source present the destination is updated or added, with only the destination
    // present it is deleted, and with neither the result is kNErrNotFound.
    if (source.Exists())
    {
        const NStatus status = destination.Exists() ? resolver->OnFileUpdate(source, destination, newer != 0)
                                                    : resolver->OnFileAdded(source, destination);
        // Stamping a failed copy would make it look current to the next synchronisation.
        if (status == kNoErr && destination.Exists())
            destination.SetModificationTime(source.GetModificationTime());
        return status;
    }
    if (destination.Exists())
        return resolver->OnFileDeleted(source, destination);
    return kNErrNotFound;
}

NStatus CFileUtilities::RecursiveSynchroniseWith(const NFile& a, const NFile& b,
                                                 IFileCollisionResolver* resolver)
{
    if (a.IsFile() && b.IsFile())
        return SynchroniseWith(a, b, resolver);

    // The caller's resolver, possibly null, is what passes down, so each level picks the default
    // again.
    IFileCollisionResolver* active = resolver != nullptr ? resolver : IFileCollisionResolver::GetDefaultResolver();
    NFile source, destination;
    const int newer = ChooseSides(active, a, b, source, destination);

    if (!source.Exists())
        return active->OnFileDeleted(source, destination);
    if (!destination.Exists())
        return active->OnFileAdded(source, destination);
    // A file against a folder gives kNErrParam without calling the resolver.
    if (source.IsFile() != destination.IsFile())
        return kNErrParam;

    NStatus status = active->OnFileUpdate(source, destination, newer != 0);
    // Any answer but kNErrNotSupported settles the whole item, and that one means descend into the
    // children.
    if (status != kNErrNotSupported)
        return status;

    status = kNoErr;
    for (NFile entry : destination.GetChildren())
    {
        NFile counterpart = source.GetChild(entry.GetName());
        const bool sameKind = entry.IsDirectory() ? counterpart.IsDirectory() : counterpart.IsFile();
        // Destination entries whose source counterpart is missing or of the other kind are handed
        // to OnFileDeleted.
        if (!sameKind)
        {
            const NStatus result = active->OnFileDeleted(counterpart, entry);
            // Only the first failure is kept, and later entries are still processed.
            if (status == kNoErr)
                status = result;
        }
    }
    for (const NFile& entry : source.GetChildren())
    {
        // Each child picks its own source and destination again, so within one tree changes can
        // flow either way.
        const NStatus result = RecursiveSynchroniseWith(entry, destination.GetChild(entry.GetName()), resolver);
        if (status == kNoErr)
            status = result;
    }
    return status;
}
