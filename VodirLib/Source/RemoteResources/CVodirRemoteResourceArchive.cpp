#include "RemoteResources/CVodirRemoteResourceArchive.h"

#include <minizip/unzip.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr size_t kExtractBlock = 64 * 1024;
// Zip limits a name to 16 bits; anything longer is not a name we wrote.
constexpr size_t kMaxEntryName = 0xFFFF;

unzFile Handle(void* handle)
{
    return static_cast<unzFile>(handle);
}

// The real path of an existing folder; empty when it cannot be resolved.
std::string RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Zip's end-of-directory record: signature, two disk numbers, two entry counts, directory size and offset,
// comment length, then the comment.
constexpr size_t kEndRecordSize = 22;

uint32_t ReadLE(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// An archive of no entries: its end record alone at the start of the file, every count, size and offset 0
// and the comment running exactly to the end. The zip reader takes a record found at offset 0 for none.
bool IsEmptyArchive(const NFile& file)
{
    const uint64_t size = file.GetSize();
    if (size < kEndRecordSize || size > kEndRecordSize + 0xFFFF)
        return false;
    NStatus status = kNoErr;
    const NData data = file.GetData(&status);
    if (status != kNoErr || data.GetSize() != size)
        return false;
    const uint8_t* record = data.GetData();
    return ReadLE(record, 4) == 0x06054B50 && ReadLE(record + 4, 4) == 0 && ReadLE(record + 8, 4) == 0 &&
           ReadLE(record + 12, 4) == 0 && ReadLE(record + 16, 4) == 0 &&
           ReadLE(record + 20, 2) == size - kEndRecordSize;
}

bool IsInside(const std::string& path, const std::string& root)
{
    if (path == root)
        return true;
    const std::string prefix = root == "/" ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

CVodirRemoteResourceArchive::~CVodirRemoteResourceArchive()
{
    Close();
}

bool CVodirRemoteResourceArchive::Open(const NFile& file)
{
    Close();
    if (!file.IsFile())
        return false;
    unzFile handle = unzOpen64(file.GetPathUTF8().c_str());
    if (handle == nullptr)
    {
        mEmpty = IsEmptyArchive(file);
        return mEmpty;
    }
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(handle, &info) != UNZ_OK)
    {
        unzClose(handle);
        return false;
    }
    mHandle = handle;
    mCount = info.number_entry;
    return true;
}

void CVodirRemoteResourceArchive::Close()
{
    if (mHandle != nullptr)
        unzClose(Handle(mHandle));
    mHandle = nullptr;
    mEmpty = false;
    mCount = 0;
}

NStatus CVodirRemoteResourceArchive::VisitEntries(const std::function<NStatus(const Entry&)>& visit)
{
    if (mHandle == nullptr)
        return mEmpty ? kNoErr : kNErrParam;
    // The reader would look for a first entry where a directory of none has nothing.
    if (mCount == 0)
        return kNoErr;
    int status = unzGoToFirstFile(Handle(mHandle));
    if (status == UNZ_END_OF_LIST_OF_FILE)
        return kNoErr;
    while (status == UNZ_OK)
    {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(Handle(mHandle), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename > kMaxEntryName)
            return kNErrMalformed;
        std::vector<char> name(size_t(info.size_filename) + 1, '\0');
        if (unzGetCurrentFileInfo64(Handle(mHandle), &info, name.data(), uLong(name.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return kNErrMalformed;

        Entry entry;
        entry.name.assign(name.data(), info.size_filename);
        entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
        entry.size = info.uncompressed_size;
        if (NStatus result = visit(entry); result != kNoErr)
            return result;
        status = unzGoToNextFile(Handle(mHandle));
    }
    return status == UNZ_END_OF_LIST_OF_FILE ? kNoErr : kNErrMalformed;
}

NStatus CVodirRemoteResourceArchive::ExtractCurrent(const Entry& entry, const NFile& destination)
{
    if (mHandle == nullptr || !destination.IsValid())
        return kNErrParam;
    if (entry.isFolder)
        return NFile(destination).CreateDirectory();

    if (unzOpenCurrentFile(Handle(mHandle)) != UNZ_OK)
        return kNErrMalformed;
    std::FILE* out = std::fopen(destination.GetPathUTF8().c_str(), "wb");
    if (out == nullptr)
    {
        unzCloseCurrentFile(Handle(mHandle));
        return errno == ENOSPC ? kNErrDiskFull : kNErrIO;
    }
    std::unique_ptr<char[]> block(new char[kExtractBlock]);
    NStatus result = kNoErr;
    for (;;)
    {
        int read = unzReadCurrentFile(Handle(mHandle), block.get(), unsigned(kExtractBlock));
        if (read < 0)
        {
            result = kNErrMalformed;
            break;
        }
        if (read == 0)
            break;
        if (std::fwrite(block.get(), 1, size_t(read), out) != size_t(read))
        {
            result = kNErrDiskFull;
            break;
        }
    }
    if (std::fclose(out) != 0 && result == kNoErr)
        result = kNErrDiskFull;
    // The CRC of the whole entry is checked when it is closed.
    if (unzCloseCurrentFile(Handle(mHandle)) != UNZ_OK && result == kNoErr)
        result = kNErrMalformed;
    return result;
}

bool CVodirRemoteResourceArchive::IsSafeEntryName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxEntryName || name.front() == '/')
        return false;
    // Must be valid UTF-8 as it stands, so that the name written is the name checked.
    if (NString(name).GetStdString() != name)
        return false;
    for (unsigned char c : name)
    {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':')
            return false;
    }
    std::string_view rest = name;
    if (rest.back() == '/')
        rest.remove_suffix(1); // a folder entry
    while (true)
    {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

NStatus CVodirRemoteResourceArchive::ResolveDestination(const NFile& folder, std::string_view name, NFile& destination)
{
    if (!folder.IsValid() || !IsSafeEntryName(name))
        return kNErrPermission;
    std::string relative(name);
    if (relative.back() == '/')
        relative.pop_back();

    if (NFile(folder).CreateDirectory() != kNoErr)
        return kNErrIO;
    const std::string root = RealPath(folder.GetPathUTF8());
    if (root.empty())
        return kNErrIO;

    // Walk the folders above the entry one by one, so that no link can lead a folder's creation or the write
    // out of the root.
    std::string current = root;
    size_t start = 0;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start))
    {
        current += "/" + relative.substr(start, slash - start);
        start = slash + 1;
        struct stat info{};
        if (::lstat(current.c_str(), &info) != 0)
        {
            if (errno != ENOENT || ::mkdir(current.c_str(), 0777) != 0)
                return errno == ENOSPC ? kNErrDiskFull : kNErrIO;
            continue;
        }
        if (S_ISLNK(info.st_mode))
        {
            const std::string resolved = RealPath(current);
            if (resolved.empty() || !IsInside(resolved, root))
                return kNErrPermission;
            current = resolved;
            if (!NFile(NString(current)).IsDirectory())
                return kNErrIO;
        }
        else if (!S_ISDIR(info.st_mode))
            return kNErrIO;
    }
    destination = NFile(NString(current + "/" + relative.substr(start)));
    return kNoErr;
}
