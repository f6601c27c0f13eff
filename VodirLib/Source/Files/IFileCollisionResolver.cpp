/*
 * Implements the default resolver as one shared CSimpleFileCollisionResolver, which decides which
 * side is newer by modification time. Each handler returns kNoErr without touching anything when
 * either side is hidden.
 */
#include "Files/IFileCollisionResolver.h"

#include "Files/CFileUtilities.h"

IFileCollisionResolver* IFileCollisionResolver::GetDefaultResolver()
{
    // The arguments mean no async copy and keep the destination. Because this is a static local,
    // every caller shares this one instance and its flags.
    static CSimpleFileCollisionResolver resolver(false, true);
    return &resolver;
}

int CSimpleFileCollisionResolver::DetermineNewer(const NFile& a, const NFile& b)
{
    // A missing side loses. When neither side exists, the result is 1, because b is checked first.
    if (!b.Exists())
        return 1;
    if (!a.Exists())
        return -1;
    const NTime timeA = a.GetModificationTime().GetTime();
    const NTime timeB = b.GetModificationTime().GetTime();
    return timeA > timeB ? 1 : (timeA < timeB ? -1 : 0);
}

NStatus CSimpleFileCollisionResolver::Copy(const NFile& source, const NFile& destination) const
{
    return mAsyncCopy ? CFileUtilities::FSAsyncCopy(source, destination) : source.CopyTo(destination, NFileParents::Make);
}

NStatus CSimpleFileCollisionResolver::OnFileUpdate(NFile& source, NFile& destination, bool differInAge)
{
    if (source.IsHidden() || destination.IsHidden())
        return kNoErr;
    // A file meeting a folder, or a folder meeting a file, is refused with kNErrParam before
    // anything is deleted.
    if ((destination.IsFile() && !source.IsFile()) || (destination.IsDirectory() && !source.IsDirectory()))
        return kNErrParam;
    if (source.IsDirectory())
        return kNErrNotSupported;
    if (!source.IsFile())
        return kNErrParam;
    if (!differInAge)
        return kNoErr;
    // The deletion comes first, and if it fails the update stops at once and no copy is attempted.
    const NStatus status = destination.Delete();
    if (status != kNoErr)
        return status;
    return Copy(source, destination);
}

NStatus CSimpleFileCollisionResolver::OnFileAdded(NFile& source, NFile& destination)
{
    if (source.IsHidden() || destination.IsHidden())
        return kNoErr;
    // With mKeepDestination set, as in the default resolver, nothing is deleted before the copy.
    if (!mKeepDestination)
        destination.Delete();
    return Copy(source, destination);
}

NStatus CSimpleFileCollisionResolver::OnFileDeleted(NFile& source, NFile& destination)
{
    if (source.IsHidden() || destination.IsHidden())
        return kNoErr;
    if (destination.IsDirectory())
    {
        // A folder is emptied first, and then the folder itself is removed.
        const NStatus status = destination.DeleteContents();
        if (status != kNoErr)
            return status;
    }
    return destination.Delete();
}
