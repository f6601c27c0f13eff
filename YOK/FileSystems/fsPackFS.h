#pragma once

// The pack file system: files and folders are the blocks of a block pool (data packs, save files, the shader
// cache). A folder's block is its list of entries, each (LE) handle u32, attributes u32, name length u16 and
// the name's bytes; the root is the pool's master block. Names match without regard to ASCII case. Folders
// are loaded into a cache and written back at Flush, eviction or destruction.

#include "FileSystems/fsFileSystem.h"
#include "fsPool.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace YOK
{

class CPackFS : public virtual IFileSystem, public virtual CFSRefCounted
{
  public:
    struct Entry
    {
        uint32_t handle = 0;
        uint32_t attributes = 0;
        uint32_t offset = 0; // where the entry starts in the folder's bytes
        uint32_t nameLength = 0;
    };

    // One loaded folder; handle 0 for a copy that belongs to no block.
    class CDir : public virtual CFSRefCounted
    {
      public:
        // Loads the folder's block for a handle other than 0; a load error or damaged entries go to err and
        // leave the folder empty.
        CDir(RCPtr<IPool> pool, uint32_t handle, const char*& err, const char* path, int length);
        ~CDir() override;

        // Appends an entry; handle 0 makes a new empty block first.
        const char* Add(const char* name, int length, uint32_t attributes, uint32_t& handle);
        bool Find(const char* name, size_t length, Entry& entry) const;
        void Remove(const Entry& entry);
        const char* Flush();

        // The entry starting at offset, false past the last one.
        bool EntryAt(uint32_t offset, Entry& entry) const;
        const char* NameOf(const Entry& entry) const
        {
            return reinterpret_cast<const char*>(&m_entries[entry.offset + 10]);
        }

        uint32_t GetHandle() const { return m_handle; }
        const std::string& GetPath() const { return m_path; }
        void SetPath(std::string path) { m_path = std::move(path); }
        bool IsEmpty() const { return m_entries.empty(); }
        RCPtr<CDir> Snapshot() const;

      private:
        CDir() = default;

        // The offset of each name's first entry, by lower-case name; built at the first lookup in a large folder.
        void BuildIndex() const;

        RCPtr<IPool> m_pool;
        uint32_t m_handle = 0;
        std::string m_path;
        std::vector<unsigned char> m_entries;
        bool m_dirty = false;
        mutable std::unordered_map<std::string, uint32_t> m_index;
        mutable bool m_indexed = false;
    };

    // An open file: the file's pool block, shared by every open file of the handle, behind the open flags.
    class CBlock : public IBlock, public virtual CFSRefCounted
    {
      public:
        CBlock(CPackFS* fs, uint32_t flags) : m_fs(fs), m_flags(flags) {}
        ~CBlock() override;

        const char* Read(uint32_t offset, void* dst, uint32_t len) const override;
        // Write, SetSize and Move need the write flag.
        const char* Write(uint32_t offset, const void* src, uint32_t len) override;
        uint32_t GetSize() const override;
        const char* SetSize(uint32_t size) override;
        const char* Flush() override;
        const char* Move(uint32_t dst, uint32_t src, uint32_t len) override;
        void* GetMemoryAddress() override;

      private:
        friend class CPackFS;
        RCPtr<CPackFS> m_fs;
        uint32_t m_handle = 0;
        RCPtr<IBlock> m_block;
        uint32_t m_flags;
        bool m_linked = false;
    };

    // A listing over a snapshot of one folder taken when it started.
    class CEnum : public virtual FS::IEnum, public virtual CFSRefCounted
    {
      public:
        CEnum(CPackFS* fs, RCPtr<CDir> snapshot, uint32_t folder);
        ~CEnum() override;

        bool IsValid() override { return m_valid; }
        const char* Next() override;
        const char* GetFilename() override;
        const char* GetFilepath() override;
        unsigned GetAttributes() override { return m_valid ? m_current.attributes : 0; }

      private:
        friend class CPackFS;
        void Load(uint32_t offset);

        RCPtr<CPackFS> m_fs;
        RCPtr<CDir> m_snapshot;
        uint32_t m_folder;
        bool m_valid = false;
        Entry m_current;
        std::string m_text;
    };

    explicit CPackFS(RCPtr<IPool> pool) : m_pool(pool) {}
    ~CPackFS() override;

    const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags) override;
    const char* FindFirst(RCPtr<FS::IEnum>& e, const char* folder) override;
    bool Exists(const char* path) override;
    unsigned GetSize(const char*) override { return 0; }
    const char* Delete(const char* path) override;
    const char* Rename(const char* from, const char* to) override;
    const char* GetAttributes(unsigned& attributes, const char* path) override;
    const char* ChangeAttributes(const char* path, unsigned set, unsigned clear) override;
    const char* CreatePath(const char* path) override;
    const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block) override;
    const char* SetMetadata(const char*, const StrID&, RCPtr<IBlock>) override { return nullptr; }
    const char* GetMetadata(const char*, const StrID&, int&) override { return nullptr; }
    const char* SetMetadata(const char*, const StrID&, int) override { return nullptr; }
    const char* Flush() override;
    RCPtr<IFileSystem> GetParentFS() override { return nullptr; }
    // Sets the cache limit (0: nothing is cached) and drops the folders beyond the first count.
    virtual void CacheSetup(int count);

    // The folder named by the first length bytes of path (-1: all); a null folder and no error when a
    // component is missing and create is false.
    const char* GetDir(RCPtr<CDir>& dir, const char* path, int length, bool create);

  private:
    // The folder part and the name of a path; one trailing '/' does not count.
    struct Split
    {
        std::string folder;
        std::string name;
    };
    static Split SplitPath(const char* path);
    // Gets the folder of a path; a missing folder is "Path Not Found" with the path.
    const char* GetFolder(RCPtr<CDir>& dir, const Split& split, const char* path, bool create);
    // Gets the folder and the entry of a path; a missing entry is "File Not Found" with the path.
    const char* GetEntry(RCPtr<CDir>& dir, Entry& entry, const Split& split, const char* path);
    void CacheInsert(RCPtr<CDir> dir);
    void RenameCachedPaths(const std::string& oldPath, const std::string& newPath);

    RCPtr<IPool> m_pool;
    std::vector<CBlock*> m_open;
    std::vector<RCPtr<CDir>> m_cache; // most recently used first
    int m_cacheLimit = 512;
    std::vector<CEnum*> m_listings;
};

RCPtr<IFileSystem> GetPackFS(RCPtr<IPool> pool);

} // namespace YOK
