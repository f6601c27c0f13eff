/*
 * Reads a bundle's information dictionary once, when the bundle is built, from "Info.json" in its
 * folder, and keeps the outcome in mInfoStatus; resources and executables are resolved as children
 * of that folder. GetMain copies the chosen folder under gMainLock, then falls back to the
 * environment and then to the executable's location. Each GetMain call builds a new NBundle, so
 * the info file is read again. Localised values are read on demand and joined over a copy of
 * mInfo.
 */
#include "NBundle.h"

#include "NArray.h"
#include "NJSONEncoder.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{
std::mutex gMainLock;
NFile gMainFolder;

NStatus ReadInfoFile(const NFile& file, NDictionary& result)
{
    // Cleared first, so a failed read leaves the result empty and not holding old contents.
    result.Clear();
    if (!file.IsFile())
        return kNErrNotFound;
    NStatus err = kNoErr;
    NData data = file.GetData(&err);
    if (err != kNoErr)
        return err;
    const NVariant document = NJSONEncoder::Decode(data);
    const NDictionary* object = document.GetValue<NDictionary>();
    // Anything that does not decode to an object, including valid JSON such as an array, counts as
    // malformed.
    if (object == nullptr)
        return kNErrMalformed;
    result = *object;
    return kNoErr;
}

NFile GetExecutableFolder()
{
    char path[PATH_MAX] = {};
    // readlink adds no terminating NUL; the string is built from the returned length, and a
    // failure or an empty result gives an invalid file.
    ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (size <= 0)
        return NFile();
    return NFile(NString(std::string(path, size_t(size)))).GetParent();
}
} // namespace

NBundle::NBundle(const NFile& folder) : mFolder(folder)
{
    // Without a valid folder the status keeps its default, kNErrNotFound.
    if (mFolder.IsValid())
        mInfoStatus = ReadInfoFile(mFolder.GetChild("Info.json"), mInfo);
}

NBundle NBundle::GetMain()
{
    NFile folder;
    {
        std::lock_guard lock(gMainLock);
        // Only the copy is taken under the lock; the fallbacks run outside it.
        folder = gMainFolder;
    }
    if (!folder.IsValid())
    {
        // An empty NANO_BUNDLE counts as unset.
        if (const char* path = std::getenv("NANO_BUNDLE"); path != nullptr && *path != 0)
            folder = NFile(path);
        else
            folder = GetExecutableFolder();
    }
    return NBundle(folder);
}

void NBundle::SetMainFolder(const NFile& folder)
{
    std::lock_guard lock(gMainLock);
    gMainFolder = folder;
}

bool NBundle::IsValid() const
{
    return mFolder.IsDirectory();
}

NFile NBundle::GetResource(const NString& name, const NString& type, const NString& subFolder) const
{
    if (!mFolder.IsValid() || name.IsEmpty())
        return NFile();
    NFile folder = subFolder.IsEmpty() ? GetResources() : GetResources().GetChild(subFolder);
    NString fileName = type.IsEmpty() ? name : name + "." + type;
    NFile file = folder.GetChild(fileName);
    // A missing file comes back as an invalid file, not as a path that does not exist.
    return file.Exists() ? file : NFile();
}

NFile NBundle::GetExecutable(const NString& name) const
{
    if (!mFolder.IsValid())
        return NFile();
    NString fileName = name;
    if (fileName.IsEmpty())
        fileName = GetInfoString(kNBundleExecutableKey);
    if (fileName.IsEmpty())
    {
        // "Game.app" holds the executable "Game".
        NFile named(mFolder);
        fileName = named.GetName();
        NString extension = named.GetExtension();
        if (!extension.IsEmpty())
            fileName = fileName.GetLeft(fileName.GetLength() - extension.GetLength() - 1);
    }
    return mFolder.GetChild(fileName);
}

NDictionary NBundle::GetInfoDictionary(const NString& localisation) const
{
    if (localisation.IsEmpty())
        return mInfo;
    NDictionary localised;
    NDictionary result = mInfo;
    // A missing or malformed localisation file leaves the result equal to mInfo.
    if (ReadInfoFile(mFolder.GetChild(localisation + ".lproj/InfoPlist.json"), localised) == kNoErr)
        result.Join(localised);
    return result;
}

NString NBundle::GetInfoString(const NString& key) const
{
    return mInfo.GetValueString(key);
}
