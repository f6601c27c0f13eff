/*
 * Runs the configured start-up actions in order: create a folder, touch a file, clone a file or
 * folder, or register a cloud sync location. A clone copies only when needed, meaning the target
 * lacks a source file, has no stamp, or a source file is newer than the stamp. After a copy it
 * writes a 16-byte ".clonestamp" beside the target holding the source's newest modification time,
 * little-endian, in microseconds.
 */
#include "VFS/CVodirVFSXMLBuilder.h"

#include "NData.h"
#include "VFS/CVodirVFS.h"
#include "VFS/IVodirCloudDrive.h"
#include "VFS/VFile.h"

#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr size_t kStampSize = 16;

// Bytes are read most significant last, so bytes[0] is the low byte, matching WriteLE64.
uint64_t ReadLE64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void WriteLE64(uint8_t* bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

NStatus ApplyMkpath(const KVFSActionInfo& action)
{
    const NFile folder(action.dst);
    return folder.Exists() ? kNoErr : NFile(folder).CreateDirectory();
}

NStatus ApplyTouch(const KVFSActionInfo& action)
{
    NFile file(action.dst);
    // An existing file gets its access and modification times set to now; a utime failure is
    // reported as kNErrBusy.
    if (file.Exists())
        return utime(file.GetPathUTF8().c_str(), nullptr) == 0 ? kNoErr : kNErrBusy;
    return file.CreateFile();
}
} // namespace

NFile CVodirVFSXMLBuilder::GetCloneStamp(const NFile& target)
{
    if (!target.IsValid())
        return NFile();
    return NFile(target.GetPath() + ".clonestamp");
}

NTime CVodirVFSXMLBuilder::ReadCloneStamp(const NFile& target)
{
    NStatus status = kNoErr;
    const NData data = GetCloneStamp(target).GetData(&status);
    if (status != kNoErr || data.GetSize() != kStampSize)
        return 0.0;
    // Converts the stored microsecond count back to seconds; any other stamp size, or a read
    // error, gives 0, which makes every source file count as newer.
    return NTime(ReadLE64(data.GetData(8))) / 1000000.0;
}

// Only names are compared, recursively; sizes and contents are not. A source that is a file needs
// only the target to exist.
bool CVodirVFSXMLBuilder::DoAllFilesExist(const NFile& source, const NFile& target)
{
    if (!target.Exists())
        return false;
    if (!source.IsDirectory())
        return true;
    for (const NFile& child : source.GetChildren())
        if (!DoAllFilesExist(child, target.GetChild(child.GetName())))
            return false;
    return true;
}

bool CVodirVFSXMLBuilder::AnyFilesNewer(const NFile& source, NTime time)
{
    if (!source.IsDirectory())
        return source.GetModificationTime().GetTime() > time;
    for (const NFile& child : source.GetChildren())
        if (AnyFilesNewer(child, time))
            return true;
    return false;
}

NTime CVodirVFSXMLBuilder::MostRecentModTime(const NFile& source)
{
    if (!source.IsDirectory())
        return source.GetModificationTime().GetTime();
    NTime newest = 0.0;
    for (const NFile& child : source.GetChildren())
        newest = std::max(newest, MostRecentModTime(child));
    return newest;
}

// A missing stamp forces a copy even when every file is present.
bool CVodirVFSXMLBuilder::RequiresUpdate(const NFile& source, const NFile& target)
{
    if (!DoAllFilesExist(source, target) || !GetCloneStamp(target).Exists())
        return true;
    return AnyFilesNewer(source, ReadCloneStamp(target));
}

NStatus CVodirVFSXMLBuilder::Updated(const NFile& source, const NFile& target)
{
    // Truncating and then adding 1 keeps the stamp at or above the newest time. For example,
    // 100.0000005 s becomes 100000000 + 1 = 100000001 µs, read back as 100.000001. So the
    // unchanged newest file is not "newer" on the next run.
    const double scaled = std::trunc(MostRecentModTime(source) * 1000000.0);
    uint8_t bytes[kStampSize];
    WriteLE64(bytes, 1);
    WriteLE64(bytes + 8, uint64_t(scaled > 0.0 ? scaled : 0.0) + 1);
    return GetCloneStamp(target).SetData(NData(kStampSize, bytes));
}

NStatus CVodirVFSXMLBuilder::ApplyClone(const KVFSActionInfo& action)
{
    const NFile from(action.from);
    NFile to(action.to);
    if (!from.Exists())
        return kNErrNotFound;
    NFile target = to;
    // A file into an existing folder, or a folder in "directory" mode, goes to to/<source name>.
    // For example, /a/Saves with to=/b copies to /b/Saves, while "contents" mode copies straight
    // to /b.
    const bool into = (from.IsFile() && to.IsDirectory()) || (from.IsDirectory() && action.directoryMode == 1);
    if (into)
    {
        if (!to.Exists())
            if (NStatus err = to.CreateDirectory(); err != kNoErr)
                return err;
        target = to.GetChild(from.GetName());
        if (!target.IsValid())
            return kNErrParam;
    }
    if (!RequiresUpdate(from, target))
        return kNoErr;
    if (NStatus err = from.CopyTo(target, NFileParents::Make); err != kNoErr)
        return err;
    return Updated(from, target);
}

NStatus CVodirVFSXMLBuilder::ApplyCloudsync(const KVFSActionInfo& action)
{
    NFile location;
    if (action.src.IsNotEmpty())
    {
        // Without a VFS there is nothing to look the game path up in. A game path with no host file behind it
        // does not stop the later actions.
        if (const CVodirVFS* vfs = CVodirVFS::Get())
            location = vfs->GetFile(action.src).GetSystemFile();
    }
    else if (NFile(action.dst).IsValid())
        location = NFile(action.dst);
    else
        return kNErrParam;
    // An empty location would have the drive synchronise the cloud folder into nowhere: it is not registered.
    if (!location.IsValid())
        return kNoErr;
    if (IVodirCloudDrive* drive = IVodirCloudDrive::Get())
        drive->AddSyncLocation(location, action.to);
    return kNoErr;
}

// An unrecognised command counts as success.
NStatus CVodirVFSXMLBuilder::ApplyActions() const
{
    for (const KVFSActionInfo& action : mActions)
    {
        NStatus result = kNoErr;
        switch (action.command)
        {
        case KVFSActionInfo::kMkpath: result = ApplyMkpath(action); break;
        case KVFSActionInfo::kTouch: result = ApplyTouch(action); break;
        case KVFSActionInfo::kClone: result = ApplyClone(action); break;
        case KVFSActionInfo::kCloudsync: result = ApplyCloudsync(action); break;
        default: break;
        }
        if (result != kNoErr)
            return result;
    }
    return kNoErr;
}
