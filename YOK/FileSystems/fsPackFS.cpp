/*
 * Stores a folder tree in a pool of numbered blocks. The pool's master block is the root folder,
 * and each folder is a block of packed entries that point to the blocks of files and subfolders.
 * CDir holds one folder's entries in memory, builds a lower-cased name index once the folder is
 * large, and writes the entries back on Flush or when destroyed. GetDir resolves folder paths
 * through a most-recently-used cache of CDir objects, starting from the longest cached prefix.
 * Open files are CBlock objects listed in m_open for sharing checks, and listings are CEnum
 * objects over a snapshot listed in m_listings, so Delete and Rename can check and update them.
 */
#include "FileSystems/fsPackFS.h"

#include "blkLittleEndian.h"
#include "blkMemBlock.h"
#include "crError.h"

#include <algorithm>
#include <cstring>

namespace YOK
{

namespace
{

// Each entry is a 4-byte little-endian handle, 4 bytes of attributes, a 2-byte little-endian name
// length, then the name with no terminator. For example, the name "ab" takes 12 bytes.
constexpr uint32_t EntryHeader = 10;

char LowerAscii(char c)
{
    // Only ASCII letters are folded; bytes of multi-byte UTF-8 pass unchanged, so other letters
    // must match exactly.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && EqualNoCase(a.data(), b.data(), a.size());
}

// Whether path is prefix itself or lies below it.
bool IsWithin(const std::string& path, const std::string& prefix)
{
    // The prefix must end at a '/' in path. For example, "a/bc" is not within "a/b", while "a/b/c"
    // is. The empty prefix holds every path.
    if (path.size() < prefix.size() || !EqualNoCase(path.data(), prefix.data(), prefix.size()))
        return false;
    return path.size() == prefix.size() || prefix.empty() || path[prefix.size()] == '/';
}

std::string LowerName(const char* name, size_t length)
{
    std::string lower(name, length);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

// Folders of at least this many bytes of entries are looked up through an index rather than by a walk.
constexpr size_t IndexFrom = 512;

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

} // namespace

// Folders

CPackFS::CDir::CDir(RCPtr<IPool> pool, uint32_t handle, const char*& err, const char* path, int length)
    : m_pool(pool), m_handle(handle), m_path(path, length < 0 ? std::strlen(path) : size_t(length))
{
    // A handle of 0 reads nothing and leaves the folder empty.
    err = nullptr;
    if (handle == 0)
        return;
    RCPtr<IBlock> block;
    if ((err = m_pool->GetBlock(block, handle)) != nullptr)
        return;
    m_entries.resize(block->GetSize());
    if (!m_entries.empty() && (err = block->Read(0, m_entries.data(), uint32_t(m_entries.size()))) != nullptr)
    {
        m_entries.clear();
        return;
    }
    // The entries must tile the block exactly: a name running past the end is damage, not a short name.
    uint32_t offset = 0;
    Entry entry;
    // Walks entry by entry. Each step moves by the header size plus the name length.
    while (EntryAt(offset, entry))
        offset += EntryHeader + entry.nameLength;
    // For example, a 15-byte block holding one entry with a 3-byte name ends the walk at 13, which
    // does not equal 15, so the folder is rejected and left empty.
    if (offset != m_entries.size())
    {
        m_entries.clear();
        err = ErrorRaise(ErrInvalidFormat, "directory entry at %u overruns the folder's %u bytes", offset,
                         uint32_t(block->GetSize()));
    }
}

CPackFS::CDir::~CDir()
{
    // A destructor cannot return the error, so it is reported instead.
    if (Flush() != nullptr)
        ErrorReport(__FILE__, __LINE__);
}

bool CPackFS::CDir::EntryAt(uint32_t offset, Entry& entry) const
{
    const size_t used = m_entries.size();
    // offset is compared before the subtraction, so used - offset cannot wrap around.
    if (offset > used || used - offset < EntryHeader)
        return false;
    const unsigned char* p = &m_entries[offset];
    const uint32_t length = uint32_t(p[8]) | (uint32_t(p[9]) << 8);
    if (used - offset - EntryHeader < length)
        return false;
    entry.handle = LoadLE32(p);
    entry.attributes = LoadLE32(p + 4);
    entry.offset = offset;
    entry.nameLength = length;
    return true;
}

const char* CPackFS::CDir::Add(const char* name, int length, uint32_t attributes, uint32_t& handle)
{
    if (length < 0)
        length = int(std::strlen(name));
    // The limits match the 2-byte length field.
    if (length < 1 || length > 65535)
        return ErrorRaise(ErrFS, "invalid name %s or name length %d", name, length);
    // A handle of 0 allocates a new pool block. A nonzero handle, as passed by Rename and
    // ChangeAttributes, keeps the existing data.
    if (handle == 0)
        if (const char* err = m_pool->Create(handle))
            return err;
    const size_t entrySize = EntryHeader + size_t(length);
    // Grows to about twice the current size plus room for 16 entries of this size, so repeated
    // appends seldom reallocate.
    if (m_entries.capacity() < m_entries.size() + entrySize)
        m_entries.reserve(2 * m_entries.size() + 16 * entrySize);
    unsigned char header[EntryHeader];
    StoreLE32(header, handle);
    StoreLE32(header + 4, attributes);
    header[8] = uint8_t(length & 0xFF);
    header[9] = uint8_t(length >> 8);
    const uint32_t offset = uint32_t(m_entries.size());
    m_entries.insert(m_entries.end(), header, header + EntryHeader);
    m_entries.insert(m_entries.end(), name, name + length);
    m_dirty = true;
    // An index that is already built is kept current. The new entry's offset is the size before
    // the append.
    if (m_indexed)
        m_index.emplace(LowerName(name, size_t(length)), offset);
    return nullptr;
}

void CPackFS::CDir::BuildIndex() const
{
    m_index.clear();
    Entry entry;
    for (uint32_t offset = 0; EntryAt(offset, entry); offset += EntryHeader + entry.nameLength)
        m_index.emplace(LowerName(NameOf(entry), entry.nameLength), offset);
    m_indexed = true;
}

bool CPackFS::CDir::Find(const char* name, size_t length, Entry& entry) const
{
    // Folders under IndexFrom bytes are searched by a walk. The index is built on the first lookup
    // after a folder reaches that size and is used while it stays valid.
    if (m_indexed || m_entries.size() >= IndexFrom)
    {
        if (!m_indexed)
            BuildIndex();
        const auto it = m_index.find(LowerName(name, length));
        return it != m_index.end() && EntryAt(it->second, entry);
    }
    uint32_t offset = 0;
    while (EntryAt(offset, entry))
    {
        if (entry.nameLength == length && EqualNoCase(NameOf(entry), name, length))
            return true;
        offset += EntryHeader + entry.nameLength;
    }
    return false;
}

void CPackFS::CDir::Remove(const Entry& entry)
{
    // Erasing shifts every later entry, so index offsets and any Entry values held for this folder
    // are stale afterwards.
    const auto first = m_entries.begin() + entry.offset;
    m_entries.erase(first, first + EntryHeader + entry.nameLength);
    if (m_entries.empty())
        m_entries.shrink_to_fit();
    m_dirty = true;
    m_indexed = false; // later entries moved
    m_index.clear();
}

const char* CPackFS::CDir::Flush()
{
    // Nothing is written when nothing changed or when the folder has no block.
    if (!m_dirty || m_handle == 0)
        return nullptr;
    RCPtr<IBlock> block;
    if (const char* err = m_pool->GetBlock(block, m_handle))
        return err;
    // The size is set before the write, so a folder that shrank loses its old tail.
    if (const char* err = block->SetSize(uint32_t(m_entries.size())))
        return err;
    if (!m_entries.empty())
        if (const char* err = block->Write(0, m_entries.data(), uint32_t(m_entries.size())))
            return err;
    if (const char* err = block->Flush())
        return err;
    // dirty is cleared only when every step succeeded, so a failed write is tried again on the
    // next Flush.
    m_dirty = false;
    return nullptr;
}

RCPtr<CPackFS::CDir> CPackFS::CDir::Snapshot() const
{
    // Only the path and the entries are copied. The copy has no pool, so later Add or Remove calls
    // on the live folder do not change a listing built on it.
    RCPtr<CDir> copy = new CDir();
    copy->m_path = m_path;
    copy->m_entries = m_entries;
    return copy;
}

// Open files

CPackFS::CBlock::~CBlock()
{
    // m_linked is set only by Open when the block joins m_open, so only linked blocks are removed
    // from it here.
    if (m_linked)
    {
        auto& open = m_fs->m_open;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    }
}

const char* CPackFS::CBlock::Read(uint32_t offset, void* dst, uint32_t len) const
{
    return m_block->Read(offset, dst, len);
}

const char* CPackFS::CBlock::Write(uint32_t offset, const void* src, uint32_t len)
{
    // Writes are refused unless this open asked for OpenWrite, even when the shared pool block
    // would accept them.
    if ((m_flags & FS::OpenWrite) == 0)
        return ErrWriteProtect;
    return m_block->Write(offset, src, len);
}

uint32_t CPackFS::CBlock::GetSize() const
{
    return m_block->GetSize();
}

const char* CPackFS::CBlock::SetSize(uint32_t size)
{
    if ((m_flags & FS::OpenWrite) == 0)
        return ErrWriteProtect;
    return m_block->SetSize(size);
}

const char* CPackFS::CBlock::Flush()
{
    return m_block->Flush();
}

const char* CPackFS::CBlock::Move(uint32_t dst, uint32_t src, uint32_t len)
{
    if ((m_flags & FS::OpenWrite) == 0)
        return ErrWriteProtect;
    return m_block->Move(dst, src, len);
}

void* CPackFS::CBlock::GetMemoryAddress()
{
    return m_block->GetMemoryAddress();
}

// Listings

CPackFS::CEnum::CEnum(CPackFS* fs, RCPtr<CDir> snapshot, uint32_t folder)
    : m_fs(fs), m_snapshot(snapshot), m_folder(folder)
{
    // Starts on the first entry; an empty folder gives an invalid listing at once.
    Load(0);
}

CPackFS::CEnum::~CEnum()
{
    // Unlisting lets Delete remove the folder once no listing stands in it.
    auto& listings = m_fs->m_listings;
    listings.erase(std::remove(listings.begin(), listings.end(), this), listings.end());
}

void CPackFS::CEnum::Load(uint32_t offset)
{
    m_valid = m_snapshot->EntryAt(offset, m_current);
}

const char* CPackFS::CEnum::Next()
{
    // Calling Next past the end is an error.
    if (!m_valid)
        return ErrFS;
    // For example, an entry at offset 0 with a 3-byte name is followed by the next entry at offset
    // 13.
    Load(m_current.offset + EntryHeader + m_current.nameLength);
    return nullptr;
}

const char* CPackFS::CEnum::GetFilename()
{
    if (!m_valid)
        return nullptr;
    // m_text is overwritten on each call, so the returned pointer lasts only until the next call.
    m_text.assign(m_snapshot->NameOf(m_current), m_current.nameLength);
    return m_text.c_str();
}

const char* CPackFS::CEnum::GetFilepath()
{
    if (!m_valid)
        return "";
    // The snapshot's path is used, and RenameCachedPaths keeps that path current when a folder
    // above it is renamed.
    m_text = Join(m_snapshot->GetPath(), std::string(m_snapshot->NameOf(m_current), m_current.nameLength));
    return m_text.c_str();
}

// The file system

RCPtr<IFileSystem> GetPackFS(RCPtr<IPool> pool)
{
    return new CPackFS(pool);
}

CPackFS::~CPackFS()
{
    // Empties the cache. Each CDir whose last reference goes here writes its pending changes in
    // its destructor.
    CacheSetup(0);
}

void CPackFS::CacheSetup(int count)
{
    // A negative count is treated as 0, which turns caching off.
    m_cacheLimit = std::max(count, 0);
    if (m_cache.size() > size_t(m_cacheLimit))
        m_cache.resize(size_t(m_cacheLimit));
}

void CPackFS::CacheInsert(RCPtr<CDir> dir)
{
    if (m_cacheLimit == 0)
        return;
    // The least recently used folders sit at the back and are evicted first. For example, with a
    // limit of 3 and 3 folders cached, the list is cut to 2 and the new folder is put in front.
    if (m_cache.size() >= size_t(m_cacheLimit))
        m_cache.resize(size_t(m_cacheLimit - 1));
    m_cache.insert(m_cache.begin(), dir);
}

CPackFS::Split CPackFS::SplitPath(const char* path)
{
    // One trailing '/' is dropped, then the path splits at the last '/'. For example, "a/b/c"
    // gives "a/b" and "c", "c" gives "" and "c", and "" gives two empty parts.
    std::string whole = path ? path : "";
    if (!whole.empty() && whole.back() == '/')
        whole.pop_back();
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos)
        return {"", whole};
    return {whole.substr(0, slash), whole.substr(slash + 1)};
}

// Gives a null dir and no error when a component is missing and create is false. A component that
// is a file gives ErrAccessDenied.
const char* CPackFS::GetDir(RCPtr<CDir>& dir, const char* path, int length, bool create)
{
    dir.Reset();
    const std::string wanted(path, length < 0 ? std::strlen(path) : size_t(length));

    // The cached folder with the longest path that is a whole-component prefix of the wanted one.
    size_t best = m_cache.size();
    for (size_t i = 0; i < m_cache.size(); ++i)
    {
        const std::string& cached = m_cache[i]->GetPath();
        if (!IsWithin(wanted, cached))
            continue;
        if (cached.size() == wanted.size())
        {
            // To the front by moves: no reference changes hands, so no facade lock is taken for it.
            std::rotate(m_cache.begin(), m_cache.begin() + ptrdiff_t(i), m_cache.begin() + ptrdiff_t(i) + 1);
            dir = m_cache.front();
            return nullptr;
        }
        // Among partial matches, the longest cached path wins, so the fewest components are left
        // to walk.
        if (best == m_cache.size() || cached.size() > m_cache[best]->GetPath().size())
            best = i;
    }

    RCPtr<CDir> current;
    if (best < m_cache.size())
        current = m_cache[best];
    else
    {
        // With no cached prefix, the walk starts at the root, which is created on first use of an
        // empty pool.
        uint32_t master = m_pool->GetMaster();
        if (master == 0)
        {
            if (const char* err = m_pool->Create(master))
                return err;
            m_pool->SetMaster(master);
        }
        const char* err = nullptr;
        current = new CDir(m_pool, master, err, "", 0);
        if (err != nullptr)
            return err;
        CacheInsert(current);
        if (wanted.empty())
        {
            dir = current;
            return nullptr;
        }
    }

    // position is the end of the part already resolved. For example, with "a" cached and "a/b/c"
    // wanted, position is 1, so the first component runs from 2 to 3 and is "b".
    size_t position = current->GetPath().size();
    bool creating = false;
    while (position < wanted.size())
    {
        // The root's path is empty, so its first component starts at 0 rather than after a
        // separator.
        const size_t start = position == 0 ? 0 : position + 1;
        size_t end = wanted.find('/', start);
        if (end == std::string::npos)
            end = wanted.size();
        Entry entry;
        uint32_t handle = 0;
        // Once one component has been created, the ones below it cannot exist, so they are not
        // looked up.
        if (!creating && current->Find(wanted.data() + start, end - start, entry))
        {
            if ((entry.attributes & FS::AttrFolder) == 0)
                return ErrAccessDenied;
            handle = entry.handle;
        }
        else if (!create)
            return nullptr;
        else
        {
            if (const char* err =
                    current->Add(wanted.data() + start, int(end - start), FS::AttrFolder, handle))
                return err;
            creating = true;
        }
        const char* err = nullptr;
        // Each folder is named by the wanted path up to end (for example "a/b") and is cached as
        // it is passed.
        RCPtr<CDir> next = new CDir(m_pool, handle, err, wanted.data(), int(end));
        if (err != nullptr)
            return err;
        CacheInsert(next);
        current = next;
        position = end;
    }
    dir = current;
    return nullptr;
}

const char* CPackFS::GetFolder(RCPtr<CDir>& dir, const Split& split, const char* path, bool create)
{
    if (const char* err = GetDir(dir, split.folder.c_str(), int(split.folder.size()), create))
        return err;
    if (!dir)
        return ErrorRaise(ErrPathNotFound, "%s", path);
    return nullptr;
}

const char* CPackFS::GetEntry(RCPtr<CDir>& dir, Entry& entry, const Split& split, const char* path)
{
    if (const char* err = GetFolder(dir, split, path, false))
        return err;
    if (!dir->Find(split.name.data(), split.name.size(), entry))
        return ErrorRaise(ErrFileNotFound, "%s", path);
    return nullptr;
}

const char* CPackFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    block.Reset();
    // Truncating without write access is refused before the path is looked at.
    if ((flags & FS::OpenTruncate) != 0 && (flags & FS::OpenWrite) == 0)
        return ErrorRaise(ErrAccessDenied, "cannot truncate a file without write permission %s", path);
    const Split split = SplitPath(path);
    RCPtr<CDir> dir;
    // Open never creates the folder that holds the file.
    if (const char* err = GetFolder(dir, split, path, false))
        return err;
    RCPtr<CBlock> file = new CBlock(this, flags);
    Entry entry;
    if (dir->Find(split.name.data(), split.name.size(), entry))
    {
        if ((entry.attributes & FS::AttrFolder) != 0)
            return ErrorRaise(ErrAccessDenied, "the file exists %s", path);
        file->m_handle = entry.handle;
        // mask keeps the share bits common to every open of this file, and all collects every flag
        // they use. For example, an existing OpenRead|OpenShareRead open refuses a new
        // OpenWrite|OpenShareRead open, because mask lacks OpenShareWrite.
        unsigned mask = FS::OpenShareRead | FS::OpenShareWrite;
        unsigned all = 0;
        RCPtr<CBlock> same;
        for (CBlock* open : m_open)
        {
            if (open->m_handle != entry.handle)
                continue;
            mask &= open->m_flags;
            all |= open->m_flags;
            // An open with identical flags is reused as the same object. Any other open lends its
            // pool block, so every open of a file sees the same data.
            if (open->m_flags == flags)
                same = open;
            else if (!file->m_block)
                file->m_block = open->m_block;
        }
        const bool refused = ((flags & FS::OpenWrite) != 0 && (mask & FS::OpenShareWrite) == 0) ||
                             ((flags & FS::OpenRead) != 0 && (mask & FS::OpenShareRead) == 0) ||
                             ((flags & FS::OpenShareWrite) == 0 && (all & FS::OpenWrite) != 0) ||
                             ((flags & FS::OpenShareRead) == 0 && (all & FS::OpenRead) != 0);
        if (refused)
            return ErrorRaise(ErrSharingViolation, "%s", path);
        if (same)
        {
            if (!file->m_block)
                file->m_block = same->m_block;
            // The reused object is already in m_open, so m_linked stops it from being inserted
            // twice.
            file = same;
        }
    }
    else if ((flags & FS::OpenCreate) == 0)
        return ErrorRaise(ErrFileNotFound, "%s", path);
    else
    {
        uint32_t handle = 0;
        // A new file gets attributes 0 and a fresh pool block from Add.
        if (const char* err = dir->Add(split.name.c_str(), int(split.name.size()), 0, handle))
            return err;
        file->m_handle = handle;
    }
    if (!file->m_block)
        if (const char* err = m_pool->GetBlock(file->m_block, file->m_handle))
            return err;
    // Truncation acts on the shared block, so every open of the file sees it empty.
    if ((flags & FS::OpenTruncate) != 0)
        if (const char* err = file->m_block->SetSize(0))
            return err;
    if (!file->m_linked)
    {
        m_open.insert(m_open.begin(), file.Get());
        file->m_linked = true;
    }
    block = file.Get();
    return nullptr;
}

const char* CPackFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    RCPtr<CDir> dir;
    const char* path = folder ? folder : "";
    if (const char* err = GetDir(dir, path, -1, false))
        return err;
    if (!dir)
        return ErrorRaise(ErrPathNotFound, "%s", path);
    // The listing walks a snapshot, so folder changes made while it runs do not move it. The
    // folder's handle is kept so that Delete can refuse to remove a folder being listed.
    RCPtr<CEnum> listing = new CEnum(this, dir->Snapshot(), dir->GetHandle());
    m_listings.insert(m_listings.begin(), listing.Get());
    e = listing.Get();
    return nullptr;
}

bool CPackFS::Exists(const char* path)
{
    const Split split = SplitPath(path);
    // The root has no name, so it is reported as not existing.
    if (split.name.empty())
        return false;
    RCPtr<CDir> dir;
    if (GetDir(dir, split.folder.c_str(), int(split.folder.size()), false) != nullptr || !dir)
        return false;
    Entry entry;
    return dir->Find(split.name.data(), split.name.size(), entry);
}

const char* CPackFS::Delete(const char* path)
{
    const Split split = SplitPath(path);
    RCPtr<CDir> dir;
    Entry entry;
    if (const char* err = GetEntry(dir, entry, split, path))
        return err;
    if ((entry.attributes & FS::AttrFolder) == 0)
    {
        // A file is refused while any open of it remains.
        for (CBlock* open : m_open)
            if (open->m_handle == entry.handle)
                return ErrorRaise(ErrAccessDenied, "the file is opened %s", path);
    }
    else
    {
        // A folder is refused while listed and must be empty. Emptiness is checked on the cached
        // copy when there is one, otherwise on the size of its block.
        for (CEnum* listing : m_listings)
            if (listing->m_folder == entry.handle)
                return ErrorRaise(ErrAccessDenied, "there is an enumerator to deleted dir %s", path);
        auto cached = std::find_if(m_cache.begin(), m_cache.end(),
                                   [&](const RCPtr<CDir>& d) { return d->GetHandle() == entry.handle; });
        if (cached != m_cache.end())
        {
            if (!(*cached)->IsEmpty())
                return ErrorRaise(ErrAccessDenied, "directory is not empty %s", path);
            // The cached folder is dropped because its handle is freed just below.
            m_cache.erase(cached);
        }
        else
        {
            RCPtr<IBlock> block;
            if (const char* err = m_pool->GetBlock(block, entry.handle))
                return err;
            if (block->GetSize() != 0)
                return ErrorRaise(ErrAccessDenied, "directory is not empty %s", path);
        }
    }
    // The block is freed before the entry is removed, so a failed Free leaves the entry in place.
    if (const char* err = m_pool->Free(entry.handle))
        return err;
    dir->Remove(entry);
    return nullptr;
}

void CPackFS::RenameCachedPaths(const std::string& oldPath, const std::string& newPath)
{
    auto fix = [&](CDir& dir)
    {
        // For example, renaming "a/b" to "c" turns a cached "a/b/d" into "c/d" and leaves "a/bc"
        // as it was.
        if (IsWithin(dir.GetPath(), oldPath))
            dir.SetPath(newPath + dir.GetPath().substr(oldPath.size()));
    };
    for (CEnum* listing : m_listings)
        fix(*listing->m_snapshot);
    for (RCPtr<CDir>& dir : m_cache)
        fix(*dir);
}

const char* CPackFS::Rename(const char* from, const char* to)
{
    const Split source = SplitPath(from);
    const Split target = SplitPath(to);
    RCPtr<CDir> sourceDir;
    if (const char* err = GetFolder(sourceDir, source, from, false))
        return err;
    Entry entry;
    if (!sourceDir->Find(source.name.data(), source.name.size(), entry))
        return ErrorRaise(ErrFileNotFound, "there is not such entry in the the directory %s", from);
    RCPtr<CDir> targetDir = sourceDir;
    // Folders are compared without case. The same folder reuses sourceDir, and a different target
    // folder must already exist.
    if (!EqualNoCase(source.folder, target.folder))
        if (const char* err = GetFolder(targetDir, target, to, false))
            return err;
    Entry existing;
    // Names compare without case, so renaming only the case of a name within one folder finds the
    // entry itself and is refused.
    if (targetDir->Find(target.name.data(), target.name.size(), existing))
        return ErrorRaise(ErrAccessDenied, "entry with that name already exists %s", to);
    if (target.name.empty() || target.name.size() > 65535)
        return ErrorRaise(ErrFS, "invalid name %s or name length %d", to, int(target.name.size()));
    const std::string oldPath = Join(source.folder, source.name);
    const bool folder = (entry.attributes & FS::AttrFolder) != 0;
    // A folder moved below itself would leave its data unreachable.
    if (folder && IsWithin(target.folder, oldPath))
        return ErrorRaise(ErrAccessDenied, "cannot move a folder into itself %s", to);

    uint32_t handle = entry.handle;
    const uint32_t attributes = entry.attributes;
    // The entry moves while its handle, and so the file or folder data, stays. The moved entry
    // lands at the end of the target folder.
    sourceDir->Remove(entry);
    if (const char* err = targetDir->Add(target.name.c_str(), int(target.name.size()), attributes, handle))
        return err;
    // Only folders have cached descendants whose paths must follow the move.
    if (folder)
        RenameCachedPaths(oldPath, Join(target.folder, target.name));
    return nullptr;
}

const char* CPackFS::GetAttributes(unsigned& attributes, const char* path)
{
    const Split split = SplitPath(path);
    RCPtr<CDir> dir;
    Entry entry;
    if (const char* err = GetEntry(dir, entry, split, path))
        return err;
    attributes = entry.attributes;
    return nullptr;
}

const char* CPackFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    const Split split = SplitPath(path);
    RCPtr<CDir> dir;
    Entry entry;
    if (const char* err = GetEntry(dir, entry, split, path))
        return err;
    // For example, attributes Hidden (4) with set ReadOnly (2) and clear Hidden give 2.
    const uint32_t changed = (entry.attributes | set) & ~clear;
    if (changed == entry.attributes)
        return nullptr;
    if (((changed ^ entry.attributes) & FS::AttrFolder) != 0)
        return ErrorRaise(ErrAccessDenied, "client can not change FS::faDirectory attribute %s", path);
    const std::string name(dir->NameOf(entry), entry.nameLength);
    uint32_t handle = entry.handle;
    // Rewritten by removal and re-adding with the same handle, which moves the entry to the end of
    // its folder.
    dir->Remove(entry);
    return dir->Add(name.c_str(), int(name.size()), changed, handle);
}

const char* CPackFS::CreatePath(const char* path)
{
    const Split split = SplitPath(path);
    RCPtr<CDir> dir;
    // Missing folders above the last component are created here.
    if (const char* err = GetFolder(dir, split, path, true))
        return err;
    Entry entry;
    if (dir->Find(split.name.data(), split.name.size(), entry))
        return (entry.attributes & FS::AttrFolder) != 0 ? nullptr : ErrorRaise(ErrAccessDenied, "%s", path);
    uint32_t handle = 0;
    return dir->Add(split.name.c_str(), int(split.name.size()), FS::AttrFolder, handle);
}

const char* CPackFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    // Only "MemoryAddress" is answered: 16 bytes holding the file's memory address and then its
    // size, each as a uint64_t. Any other id gives a null block.
    static const StrID memoryAddress("MemoryAddress");
    if (id != memoryAddress)
    {
        block.Reset();
        return nullptr;
    }
    block = CreateDynamicMemBlock(256);
    uint64_t values[2] = {0, 0};
    if (const char* err = block->SetSize(sizeof(values)))
        return err;
    // Zeros are written first, so when the Open below fails, the caller's block still holds zeros.
    if (const char* err = block->Write(0, values, sizeof(values)))
        return err;
    RCPtr<IBlock> file;
    // The file is opened only for this query and is released when the function returns.
    if (const char* err = Open(file, path, FS::OpenRead | FS::OpenShareRead))
        return err;
    values[0] = uint64_t(reinterpret_cast<uintptr_t>(file->GetMemoryAddress()));
    values[1] = file->GetSize();
    return block->Write(0, values, sizeof(values));
}

const char* CPackFS::Flush()
{
    // Cached folders are written first, then open files, then the pool. The first error stops the
    // rest.
    for (RCPtr<CDir>& dir : m_cache)
        if (const char* err = dir->Flush())
            return err;
    for (CBlock* open : m_open)
        if (const char* err = open->Flush())
            return err;
    return m_pool->Flush();
}

} // namespace YOK
