#include "Application/CVodirRuntime.h"

#include "Files/CFileUtilities.h"

#include "NFileUtilities.h"

#include <cstdlib>

namespace
{
constexpr const char* kRuntimeVariable = "VODIR_RUNTIME_DATA_FOLDER";

NFile GetDocuments()
{
    return NFileUtilities::GetDirectory(kNLocationDocuments, kNDomainUser, false);
}
} // namespace

NFile CVodirRuntime::FindDataRoot(const SearchInfo& info)
{
    for (NFile (*lookup)(const SearchInfo&) :
         {&CVodirRuntime::LookupPreferences, &CVodirRuntime::LookupResources,
          &CVodirRuntime::LookupBesideApp})
        if (NFile found = lookup(info); found.IsValid())
            return found;
    if (NFile found = UseIfExists(info.customDataFolder, info.dataFolderName); found.IsValid())
        return found;
    return LookupRuntimeFolder(info);
}

NFile CVodirRuntime::UseIfExists(const NFile& base, const NString& path)
{
    if (!base.IsValid())
        return NFile();
    NFile current = base;
    for (const NString& piece : path.Split("/"))
    {
        if (piece.IsEmpty())
            continue;
        NFile child = current.GetChild(piece);
        if (child.Exists() && !child.IsDirectory())
            CFileUtilities::ResolveLink(child);
        if (!child.IsDirectory())
            return NFile();
        current = child;
    }
    return current;
}

NFile CVodirRuntime::LookupPreferences(const SearchInfo& info)
{
    return LookupBesideApp(info);
}

NFile CVodirRuntime::LookupResources(const SearchInfo& info)
{
    return UseIfExists(CFileUtilities::GetApplicationResourcesFolder(), info.dataFolderName);
}

NFile CVodirRuntime::LookupBesideApp(const SearchInfo& info)
{
    const NFile documents = GetDocuments();
    if (!documents.IsValid())
        return NFile();
    if (NFile found = UseIfExists(documents, info.dataFolderName); found.IsValid())
        return found;
    if (info.runtimeFolderName.IsEmpty())
        return NFile();
    return UseIfExists(documents, info.runtimeFolderName);
}

NFile CVodirRuntime::LookupRuntimeEnvar(const SearchInfo& info)
{
    const char* folder = std::getenv(kRuntimeVariable);
    if (folder == nullptr || *folder == 0)
        return NFile();
    return UseIfExists(NFile(folder), info.runtimeFolderName);
}

NFile CVodirRuntime::LookupRuntimeFolder(const SearchInfo& info)
{
    if (NFile found = LookupRuntimeEnvar(info); found.IsValid())
        return found;
    return UseIfExists(NFile(NString("/") + kRuntimeVariable), info.runtimeFolderName);
}

bool CVodirRuntime::PromptUserForDataRoot(const SearchInfo&, NFile&)
{
    return false;
}
