/*
 * Finds the game's data folder and unpacks zip archives into the documents folder. FindDataRoot
 * returns a folder set through SetChosenDataRoot when there is one. Otherwise it tries, in a fixed
 * order, the documents folder, the bundle resources, the custom folder and then the runtime
 * folders. GetSearchedFolders lists those places as paths for a message. LookupBesideApp first
 * unpacks a "<name>.zip" found in the documents folder. ExtractZip checks every entry name before
 * anything is written, then stages each entry in a temporary file and renames the temporaries over
 * their targets only after every entry has been read.
 */
#include "Application/CVodirRuntime.h"

#include "Files/CFileUtilities.h"

#include "NFileUtilities.h"
#include "NLog.h"

#include <minizip/unzip.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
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
// An invalid NFile here means no folder has been chosen.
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
    // A chosen folder is final: if it is not a directory, the search fails rather than falling
    // back to the other places.
    if (NFile chosen = GetChosenDataRoot(); chosen.IsValid())
        return chosen.IsDirectory() ? chosen : NFile();
    // LookupPreferences forwards to LookupBesideApp. The documents lookup therefore runs before
    // the bundle resources and, when both miss, once more after them.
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
    // Skips an invalid base or an empty name, so only places that can be named are listed.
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
    // The last place is a folder named after the variable itself, at the file-system root.
    add(NFile(NString("/") + kRuntimeVariable), info.runtimeFolderName);
    return folders;
}

NFile CVodirRuntime::UseIfExists(const NFile& base, const NString& path)
{
    if (!base.IsValid())
        return NFile();
    NFile current = base;
    // Empty pieces from leading, doubled or trailing slashes are skipped, so "a//b/" walks a then
    // b, and an empty path returns base.
    for (const NString& piece : path.Split("/"))
    {
        if (piece.IsEmpty())
            continue;
        NFile child = current.GetChild(piece);
        // An existing entry that is not a directory is handed to CFileUtilities::ResolveLink
        // before the folder test. If it still is not a directory, the walk fails.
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
    // Rejects empty names, absolute names, backslashes and embedded NUL bytes before the pieces
    // are examined.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // The test uses <= so that the piece after the last slash is still examined. For example,
    // "a/.." yields "a" and ".." and is refused, while "a/b/" yields "a", "b" and "" and passes.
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

// What an unpack has written so far: the folders it made (to take away again when it fails) and the
// finished temporary files waiting for their names.
struct UnpackState
{
    // Folders are appended as they are made, parents before children, so Discard can undo them in
    // reverse.
    std::vector<std::filesystem::path> madeFolders;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> staged; // temporary file, target
    // Stays empty while every step succeeds. ExtractZip tests it to choose between discarding and
    // renaming.
    std::string failure;
};

// Makes the folders of `relative` below `root`; none of them may be a symbolic link.
bool MakeFoldersInside(const std::filesystem::path& root, const std::filesystem::path& relative, UnpackState& state)
{
    std::filesystem::path at = root;
    // Iterating a path yields its components, so each folder level is checked on its own.
    for (const std::filesystem::path& piece : relative)
    {
        at /= piece;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(at, error);
        // A link anywhere in the chain is refused, even one to a folder, so nothing is written
        // outside root through it.
        if (std::filesystem::is_symlink(status))
            return false;
        // Only folders made here are recorded, so Discard never removes folders that existed
        // before.
        if (!std::filesystem::exists(status))
        {
            if (!std::filesystem::create_directory(at, error))
                return false;
            state.madeFolders.push_back(at);
        }
        else if (!std::filesystem::is_directory(status))
        {
            return false;
        }
    }
    return true;
}

// Unpacks the current entry into a temporary file beside its target; the target itself is not touched
// until every entry has passed its CRC check.
bool StageCurrent(unzFile zip, const std::filesystem::path& root, const std::string& name, UnpackState& state)
{
    // name is never empty here because IsSafeEntryName refused empty names. A trailing '/' marks a
    // folder entry, which only makes folders and gets no temporary file.
    const bool isFolder = name.back() == '/';
    const std::filesystem::path relative(isFolder ? name.substr(0, name.size() - 1) : name);
    if (isFolder)
        return MakeFoldersInside(root, relative, state);
    if (!MakeFoldersInside(root, relative.parent_path(), state))
        return false;
    const std::filesystem::path target = root / relative;
    std::error_code error;
    const std::filesystem::file_status existing = std::filesystem::symlink_status(target, error);
    // An existing link or folder at the target is refused. An existing regular file is allowed and
    // is replaced later by the rename.
    if (std::filesystem::is_symlink(existing) || std::filesystem::is_directory(existing))
        return false;
    // The temporary file sits in the target's own folder, so the later rename stays on one file
    // system.
    std::string temporary = (target.parent_path() / ".unpacking-XXXXXX").string();
    // mkstemp replaces the Xs and creates the file exclusively, so an existing file or link of
    // that name is never opened.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644);
    // The temporary is recorded before any data is written, so Discard removes it even when the
    // copy fails part-way.
    state.staged.emplace_back(temporary, target);
    bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
    if (ok)
    {
        std::vector<char> block(65536);
        for (;;)
        {
            const int read = unzReadCurrentFile(zip, block.data(), unsigned(block.size()));
            if (read <= 0)
            {
                // A return of 0 marks the end of the entry. A negative value is an archive or zlib
                // error and fails the entry.
                ok = read == 0;
                break;
            }
            // Loops because write may put fewer bytes than asked. A zero or negative return fails
            // the entry.
            for (int written = 0; ok && written < read;)
            {
                const ssize_t put = ::write(fd, block.data() + written, size_t(read - written));
                ok = put > 0;
                written += put > 0 ? int(put) : 0;
            }
            if (!ok)
                break;
        }
        // Closing checks the entry's CRC.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
    }
    // The descriptor is closed on every path once mkstemp has succeeded, and a failing close also
    // fails the entry.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Takes back whatever a failed unpack wrote: the temporary files, then the folders it made, deepest first.
void Discard(UnpackState& state)
{
    std::error_code ignored;
    // Only the temporary paths are removed; targets are not touched here.
    for (const auto& [temporary, target] : state.staged)
        std::filesystem::remove(temporary, ignored);
    // Reverse order removes children before their parents, so a parent emptied of them can go too.
    for (auto folder = state.madeFolders.rbegin(); folder != state.madeFolders.rend(); ++folder)
        std::filesystem::remove(*folder, ignored); // only removes it while empty
    state.staged.clear();
    state.madeFolders.clear();
}
} // namespace

bool CVodirRuntime::ExtractZip(const NFile& zipFile, const NFile& destination, NString* failure)
{
    const auto fail = [failure](const std::string& reason)
    {
        if (failure != nullptr)
            *failure = NString(reason);
        return false;
    };
    unzFile zip = unzOpen64(zipFile.GetPathUTF8().c_str());
    if (zip == nullptr)
        return fail("not a zip archive");
    const std::filesystem::path root(destination.GetPathUTF8());
    // Every name is checked before anything is written.
    std::string refused;
    std::vector<std::string> names;
    // The first pass stops at the first refused name or damaged directory record.
    for (int status = unzGoToFirstFile(zip); refused.empty() && status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(zip))
    {
        unz_file_info64 info{};
        // A name length of 0 or above 4096 counts as damage. This also bounds the buffer allocated
        // next.
        if (status != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename == 0 || info.size_filename > 4096)
        {
            refused = "damaged directory";
            break;
        }
        // The second call fills a buffer sized from the size_filename that the first call
        // reported.
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            refused = "damaged directory";
        else if (!IsSafeEntryName(name) || IsSymbolicLinkEntry(info))
            refused = "refused entry '" + name + "'";
        // Names are kept in directory order so the second pass can match each entry to its name by
        // index.
        names.push_back(name);
    }
    if (!refused.empty())
    {
        unzClose(zip);
        return fail(refused);
    }
    UnpackState state;
    size_t index = 0;
    // The second pass walks the same entries. An entry beyond the names collected in the first
    // pass counts as a damaged directory.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip), ++index)
    {
        if (index >= names.size() || !StageCurrent(zip, root, names[index], state))
        {
            state.failure = index < names.size() ? "entry '" + names[index] + "' is damaged or cannot be written"
                                                 : "damaged directory";
            break;
        }
    }
    unzClose(zip);
    if (!state.failure.empty())
    {
        Discard(state);
        return fail(state.failure);
    }
    // Every entry checked out: only now do the targets get their new content, each by one rename.
    for (const auto& [temporary, target] : state.staged)
    {
        std::error_code error;
        std::filesystem::rename(temporary, target, error);
        if (error && state.failure.empty())
            state.failure = "cannot replace '" + target.string() + "': " + error.message();
    }
    if (!state.failure.empty())
    {
        Discard(state);
        return fail(state.failure);
    }
    return true;
}

NFile CVodirRuntime::LookupBesideApp(const SearchInfo& info)
{
    const NFile documents = GetDocuments();
    if (!documents.IsValid())
        return NFile();
    // The data folder name is tried first, then the runtime folder name; empty names are skipped.
    for (const NString& name : {info.dataFolderName, info.runtimeFolderName})
    {
        if (name.IsEmpty())
            continue;
        // The archive unpacks into the documents folder itself, so an entry "World/a.dat" from
        // "World.zip" lands at Documents/World/a.dat.
        NFile zip = documents.GetChild(name + ".zip");
        if (zip.IsFile())
        {
            // A damaged archive is kept, and so is every file it would have replaced.
            NString failure;
            // On success the archive is deleted, so later searches do not unpack it again. A kept
            // archive is tried again on each call.
            if (ExtractZip(zip, documents, &failure))
                zip.Delete();
            else
                NLog::Write(NString::Format("%@: not unpacked (%@); the archive and the files it holds are kept",
                                            zip.GetPath(), failure));
        }
        // A folder that already existed is still used even when its archive failed to unpack.
        if (NFile found = UseIfExists(documents, name); found.IsValid())
            return found;
    }
    return NFile();
}

NFile CVodirRuntime::LookupRuntimeEnvar(const SearchInfo& info)
{
    const char* folder = std::getenv(kRuntimeVariable);
    // An unset variable and an empty one are both treated as absent.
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
    // Always reports that no folder was chosen and leaves root untouched.
    return false;
}
