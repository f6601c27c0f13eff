#include "Application/CVodirRuntime.h"

#include "Files/CFileUtilities.h"

#include "NFileUtilities.h"

#include <minizip/unzip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr const char* kRuntimeVariable = "VODIR_RUNTIME_DATA_FOLDER";

NFile GetDocuments()
{
    return NFileUtilities::GetDirectory(kNLocationDocuments, kNDomainUser, false);
}
} // namespace

namespace
{
std::mutex gChosenLock;
NFile gChosen; // guarded by gChosenLock
} // namespace

void CVodirRuntime::SetChosenDataRoot(const NFile& folder)
{
    std::lock_guard hold(gChosenLock);
    gChosen = folder;
}

NFile CVodirRuntime::GetChosenDataRoot()
{
    std::lock_guard hold(gChosenLock);
    return gChosen;
}

NFile CVodirRuntime::FindDataRoot(const SearchInfo& info)
{
    if (NFile chosen = GetChosenDataRoot(); chosen.IsValid())
        return chosen.IsDirectory() ? chosen : NFile();
    for (NFile (*lookup)(const SearchInfo&) :
         {&CVodirRuntime::LookupPreferences, &CVodirRuntime::LookupResources,
          &CVodirRuntime::LookupBesideApp})
        if (NFile found = lookup(info); found.IsValid())
            return found;
    if (NFile found = UseIfExists(info.customDataFolder, info.dataFolderName); found.IsValid())
        return found;
    return LookupRuntimeFolder(info);
}

std::vector<NString> CVodirRuntime::GetSearchedFolders(const SearchInfo& info)
{
    std::vector<NString> folders;
    const auto add = [&folders](const NFile& base, const NString& name)
    {
        if (base.IsValid() && name.IsNotEmpty())
            folders.push_back(base.GetChild(name).GetPath());
    };
    const NFile documents = GetDocuments();
    add(documents, info.dataFolderName);
    add(CFileUtilities::GetApplicationResourcesFolder(), info.dataFolderName);
    add(documents, info.runtimeFolderName);
    add(info.customDataFolder, info.dataFolderName);
    if (const char* folder = std::getenv(kRuntimeVariable); folder != nullptr && *folder != 0)
        add(NFile(folder), info.runtimeFolderName);
    add(NFile(NString("/") + kRuntimeVariable), info.runtimeFolderName);
    return folders;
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

namespace
{
// Whether an entry name may be written below the destination: relative, "/"-separated, no "..".
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string piece = name.substr(start, end - start);
        if (piece == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool IsSymbolicLinkEntry(const unz_file_info64& info)
{
    // Unix hosts keep the file mode in the high half of the external attributes.
    const unsigned host = unsigned(info.version >> 8);
    return host == 3 && S_ISLNK(mode_t(info.external_fa >> 16));
}

// Makes the folders of `relative` below `root`; none of them may be a symbolic link.
bool MakeFoldersInside(const std::filesystem::path& root, const std::filesystem::path& relative)
{
    std::filesystem::path at = root;
    for (const std::filesystem::path& piece : relative)
    {
        at /= piece;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(at, error);
        if (std::filesystem::is_symlink(status))
            return false;
        if (!std::filesystem::exists(status))
        {
            if (!std::filesystem::create_directory(at, error))
                return false;
        }
        else if (!std::filesystem::is_directory(status))
        {
            return false;
        }
    }
    return true;
}

bool ExtractCurrent(unzFile zip, const std::filesystem::path& root, const std::string& name)
{
    const bool isFolder = name.back() == '/';
    const std::filesystem::path relative(isFolder ? name.substr(0, name.size() - 1) : name);
    if (isFolder)
        return MakeFoldersInside(root, relative);
    if (!MakeFoldersInside(root, relative.parent_path()))
        return false;
    const std::filesystem::path target = root / relative;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)))
        return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::vector<char> block(65536);
    bool ok = bool(out);
    while (ok)
    {
        const int read = unzReadCurrentFile(zip, block.data(), unsigned(block.size()));
        if (read < 0)
            ok = false;
        else if (read == 0)
            break;
        else
            ok = bool(out.write(block.data(), read));
    }
    // Closing checks the entry's CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        ok = false;
    return ok;
}
} // namespace

bool CVodirRuntime::ExtractZip(const NFile& zipFile, const NFile& destination)
{
    unzFile zip = unzOpen64(zipFile.GetPathUTF8().c_str());
    if (zip == nullptr)
        return false;
    const std::filesystem::path root(destination.GetPathUTF8());
    // Every name is checked before anything is written.
    bool ok = true;
    std::vector<std::string> names;
    for (int status = unzGoToFirstFile(zip); ok && status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip))
    {
        unz_file_info64 info{};
        if (status != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename == 0 || info.size_filename > 4096)
        {
            ok = false;
            break;
        }
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK ||
            !IsSafeEntryName(name) || IsSymbolicLinkEntry(info))
            ok = false;
        names.push_back(name);
    }
    size_t index = 0;
    for (int status = ok ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE; ok && status == UNZ_OK;
         status = unzGoToNextFile(zip))
        ok = index < names.size() && ExtractCurrent(zip, root, names[index++]);
    unzClose(zip);
    return ok;
}

NFile CVodirRuntime::LookupBesideApp(const SearchInfo& info)
{
    const NFile documents = GetDocuments();
    if (!documents.IsValid())
        return NFile();
    for (const auto& [name, deleteDamaged] : {std::pair{info.dataFolderName, true},
                                               std::pair{info.runtimeFolderName, false}})
    {
        if (name.IsEmpty())
            continue;
        NFile zip = documents.GetChild(name + ".zip");
        if (zip.IsFile())
        {
            const bool extracted = ExtractZip(zip, documents);
            if (extracted || deleteDamaged)
                zip.Delete();
        }
        if (NFile found = UseIfExists(documents, name); found.IsValid())
            return found;
    }
    return NFile();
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
