/*
 * Implements the helpers over the facade: copying files, reading and writing whole files as
 * strings, collecting matching paths from a one-folder or recursive listing, splitting and
 * normalizing path strings, and reading time and memory-address metadata. Fallible functions
 * return null on success or pass up the first error of an open, read, write or enumeration step.
 * Both listing functions share one collector that walks an enumerator to its end, and both time
 * readers share one metadata reader.
 */
#include "FileSystems/fsTools.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsFolderEnum.h"
#include "FileSystems/fsWinFS.h"
#include "crMatch.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace YOK
{

const char* CopyFile(const char* from, const char* to, bool raw)
{
    RCPtr<IBlock> source;
    // OpenRaw is added only when raw is set.
    const unsigned readFlags = FS::OpenRead | FS::OpenShareRead | FS::OpenShareWrite | (raw ? FS::OpenRaw : 0u);
    if (const char* error = FS::Open(source, from, readFlags))
        return error;
    RCPtr<IBlock> destination;
    // Truncate keeps the tail of a longer old destination from surviving the copy.
    if (const char* error = FS::Open(destination, to, FS::OpenWrite | FS::OpenCreate | FS::OpenTruncate))
        return error;
    return CopyBlock(source, destination, 0x100000);
}

const char* ReadStringFromFile(const char* path, std::string& text)
{
    RCPtr<IBlock> block;
    if (const char* error = FS::Open(block, path, FS::OpenRead | FS::OpenShareRead))
        return error;
    const uint32_t size = block->GetSize();
    // One extra byte holds the terminating zero written after the data; widening to size_t keeps
    // size + 1 from wrapping when size is UINT32_MAX.
    std::unique_ptr<char[]> buffer(new char[size_t(size) + 1]);
    if (const char* error = block->Read(0, buffer.get(), size))
        return error;
    buffer[size] = 0;
    // assign from a char pointer stops at the first zero byte, so "ab\0cd" gives "ab"; text is
    // touched only here, after every step succeeded.
    text.assign(buffer.get());
    return nullptr;
}

const char* WriteStringToFile(const char* path, const std::string& text)
{
    // Sizes on blocks are 32-bit, so longer text is refused before the file is opened and
    // truncated.
    if (text.size() > UINT32_MAX)
        return ErrDiskFull;
    RCPtr<IBlock> block;
    if (const char* error = FS::Open(block, path, FS::OpenWrite | FS::OpenCreate | FS::OpenTruncate))
        return error;
    const uint32_t size = uint32_t(text.size());
    if (const char* error = block->SetSize(size))
        return error;
    return block->Write(0, text.data(), size);
}

namespace
{

// Only one trailing '/' is removed ("a/b//" becomes "a/b/"), and a null folder becomes the empty
// string.
std::string fsToolsDropSlash(const char* folder)
{
    std::string s = folder != nullptr ? folder : "";
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

// Paths added before a failing Next stay in list.
const char* fsToolsCollect(FS::IEnum& e, std::vector<std::string>& list, const char* pattern)
{
    while (e.IsValid())
    {
        if (Match(pattern, e.GetFilename(), MatchNoCase | MatchBacktrack))
            list.push_back(e.GetFilepath());
        if (const char* error = e.Next())
            return error;
    }
    return nullptr;
}

} // namespace

const char* GetFilesList(std::vector<std::string>& list, const char* folder, const char* pattern)
{
    RCPtr<FS::IEnum> e;
    if (const char* error = FS::FindFirst(e, fsToolsDropSlash(folder).c_str()))
        return error;
    return fsToolsCollect(*e, list, pattern);
}

const char* GetFilesListRec(std::vector<std::string>& list, const char* folder, const char* pattern)
{
    RCPtr<FS::IEnum> e;
    if (const char* error = EnumRecursively(e, fsToolsDropSlash(folder).c_str()))
        return error;
    return fsToolsCollect(*e, list, pattern);
}

const char* EnumRecursively(RCPtr<FS::IEnum>& e, const char* folder)
{
    const char* error = nullptr;
    // e is assigned even when construction reports an error.
    e = new CFolderEnum(folder, error);
    return error;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& extension)
{
    std::string file;
    SplitPath(path, folder, file);
    name.clear();
    extension.clear();
    // The last dot splits: "a.tar.gz" gives name "a.tar" and extension "gz", and ".cfg" gives an
    // empty name and extension "cfg".
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos)
    {
        name = file;
        return;
    }
    name = file.substr(0, dot);
    extension = file.substr(dot + 1);
}

void SplitPath(const std::string& path, std::string& folder, std::string& file)
{
    folder.clear();
    file.clear();
    // "a/b/c" gives folder "a/b" and file "c"; with no '/', folder is empty and the whole path is
    // the file.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        file = path;
        return;
    }
    folder = path.substr(0, slash);
    file = path.substr(slash + 1);
}

bool GetParentDir(std::string& path)
{
    size_t colon = path.rfind(':');
    if (colon == std::string::npos)
        return false;
    // A trailing ':' means the path is itself a folder, so it is dropped and the previous ':'
    // sought: "V:F:" becomes "V:"; "V:" is left as "V" and gives false.
    if (colon + 1 == path.size())
    {
        path.pop_back();
        colon = path.rfind(':');
        if (colon == std::string::npos)
            return false;
    }
    path.resize(colon + 1);
    return true;
}

char* NormalizePath(char* path)
{
    // r reads and w writes; w never passes r, so rewriting in place is sound.
    size_t r = 0;
    size_t w = 0;
    for (;;)
    {
        const char c = path[r];
        if (c == '/')
        {
            // A run of '/' collapses to its last slash, which is then copied.
            while (path[r + 1] == '/')
                ++r;
            // For "/./", r moves to the second '/', which the next pass handles like any slash.
            if (path[r + 1] == '.' && path[r + 2] == '/')
            {
                r += 2;
                continue;
            }
            if (path[r + 1] == '.' && path[r + 2] == '.' && path[r + 3] == '/')
            {
                // w backs up over the last written component to its '/' (or the start): "a/b/../c"
                // becomes "a/c".
                if (w > 0)
                    --w;
                while (w > 0 && path[w] != '/')
                    --w;
                r += 3;
                continue;
            }
        }
        path[w++] = c;
        ++r;
        // The zero terminator is copied before stopping.
        if (c == 0)
            break;
    }
    return path;
}

namespace
{

const char* fsToolsReadTime(const char* path, const StrID& id, DateTime& time)
{
    RCPtr<IBlock> block;
    if (const char* error = FS::GetMetadata(path, id, block))
        return error;
    // A missing block or one of another size leaves time unchanged and reports success.
    if (!block || block->GetSize() != sizeof(DateTime))
        return nullptr;
    DateTime read;
    if (const char* error = block->Read(0, &read, sizeof read))
        return error;
    time = read;
    return nullptr;
}

} // namespace

const char* GetFileCreationTime(const char* path, DateTime& time)
{
    return fsToolsReadTime(path, FS::idCreationTime, time);
}

const char* GetFileModificationTime(const char* path, DateTime& time)
{
    return fsToolsReadTime(path, FS::idModificationTime, time);
}

const char* GetFileMemoryAddress(const char* path, void*& address, unsigned& size)
{
    address = nullptr;
    size = 0;
    static const StrID idMemoryAddress("MemoryAddress");
    RCPtr<IBlock> block;
    if (const char* error = FS::GetMetadata(path, idMemoryAddress, block))
        return error;
    if (!block)
        return nullptr;
    // The record holds the pointer's bytes at offset 0 and a 32-bit size at offset 8; a failed
    // read is reported as success with null and 0.
    unsigned char record[16];
    if (block->Read(0, record, sizeof record) != nullptr)
        return nullptr;
    std::memcpy(&address, record, sizeof address);
    uint32_t bytes = 0;
    std::memcpy(&bytes, record + 8, sizeof bytes);
    size = bytes;
    return nullptr;
}

bool IsFolderUnpacked(const char* path)
{
    RCPtr<IFileSystem> host;
    // A fresh host file system is asked, so folders found only in packs don't count; failing to
    // create it gives false.
    if (CreateWinFS(host) != nullptr || !host)
        return false;
    unsigned attributes = 0;
    return host->GetAttributes(attributes, path) == nullptr && (attributes & FS::AttrFolder) != 0;
}

bool IsFolderSynched(const char* path)
{
    if (!IsFolderUnpacked(path))
        return false;
    unsigned attributes = 0;
    // The ".svn" check goes through the facade, not the host.
    const std::string svn = std::string(path) + "/.svn";
    return FS::GetAttributes(attributes, svn.c_str()) == nullptr && (attributes & FS::AttrFolder) != 0;
}

} // namespace YOK
