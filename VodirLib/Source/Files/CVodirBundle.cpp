/*
 * Wraps one NBundle and forwards resource, executable and Info queries to it. The constructor
 * chooses the bundle at the given folder, or else the main bundle's file.
 */
#include "Files/CVodirBundle.h"

CVodirBundle::CVodirBundle(const NFile& folder)
{
    // If the folder is invalid and the main bundle's file is not a directory, mBundle stays
    // default-constructed, and every query then goes to that default bundle.
    if (folder.IsValid())
        mBundle = NBundle(folder);
    else if (GetAppBundle().IsDirectory())
        mBundle = NBundle(GetAppBundle());
}

NFile CVodirBundle::GetAppBundle()
{
    return NBundle::GetMain().GetFile();
}

NFile CVodirBundle::GetResources() const
{
    return mBundle.GetResources();
}

NFile CVodirBundle::GetExecutable(const NString& name) const
{
    return mBundle.GetExecutable(name);
}

NDictionary CVodirBundle::GetInfoDictionary(const NString& localisation) const
{
    return mBundle.GetInfoDictionary(localisation);
}

NFile CVodirBundle::GetResource(const NString& name, const NString& subFolder) const
{
    // An empty subFolder skips the extra level. For example, ("a.png", "") gives resources/a.png,
    // and ("a.png", "img") gives resources/img/a.png.
    NFile folder = GetResources();
    if (subFolder.IsNotEmpty())
        folder = folder.GetChild(subFolder);
    return folder.GetChild(name);
}

NString CVodirBundle::GetInfoString(const NString& key) const
{
    return mBundle.GetInfoString(key);
}
