/*
 * An in-memory IFileSystem for tests. MemFS keeps file contents as dynamic memory blocks keyed by
 * slash-separated path, a set of folders, and m_order, which records each file and folder once in
 * the order it first appeared. FindFirst filters m_order by parent into a MemEnum that walks its
 * own copy. Adding a file or folder first adds its missing ancestors. Open counts every call per
 * path, even refused ones, and refuses held paths, while Delete, Rename and the setters report
 * access denied.
 */
#pragma once

// A file system in memory for tests: files and folders listed in the order they were added, files that can
// be marked as held by another writer, metadata blocks by (path, id), and a count of opens per path.

#include "FileSystems/fsFileSystem.h"
#include "blkMemBlock.h"
#include "crError.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace YOKMemFS
{

// Walks a fixed list of (name, attributes) entries from the first; it stays valid until Next has
// moved past the last one.
class MemEnum : public YOK::FS::IEnum, public virtual YOK::CFSRefCounted
{
  public:
    MemEnum(std::string folder, std::vector<std::pair<std::string, unsigned>> entries)
        : m_folder(std::move(folder)), m_entries(std::move(entries))
    {
    }
    bool IsValid() override { return m_index < m_entries.size(); }
    // Stepping onto the end still succeeds and leaves IsValid false; only a call made already past
    // the end returns ErrNoMoreFiles.
    const char* Next() override
    {
        if (!IsValid())
            return YOK::ErrNoMoreFiles;
        ++m_index;
        return nullptr;
    }
    const char* GetFilename() override { return IsValid() ? m_entries[m_index].first.c_str() : nullptr; }
    const char* GetFilepath() override
    {
        if (!IsValid())
            return nullptr;
        // Kept in a member so the returned pointer lives until the next call; at the root the path
        // is the bare name.
        m_path = m_folder.empty() ? m_entries[m_index].first : m_folder + "/" + m_entries[m_index].first;
        return m_path.c_str();
    }
    unsigned GetAttributes() override { return IsValid() ? m_entries[m_index].second : 0; }

  private:
    std::string m_folder;
    std::vector<std::pair<std::string, unsigned>> m_entries;
    size_t m_index = 0;
    std::string m_path;
};

class MemFS : public YOK::IFileSystem, public virtual YOK::CFSRefCounted
{
  public:
    // Adds the file and, in order, every folder above it not added yet.
    void AddFile(const std::string& path, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AddParents(path);
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(16);
        block->SetSize(uint32_t(text.size()));
        block->Write(0, text.data(), uint32_t(text.size()));
        // A re-added file keeps its first place in m_order while its new block replaces the old
        // contents.
        if (!m_files.count(path))
            m_order.emplace_back(path, 0);
        m_files[path] = block;
    }
    void AddFolder(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AddParents(path);
        // insert reports whether the folder is new, so a folder is listed once however often it is
        // added.
        if (m_folders.insert(path).second)
            m_order.emplace_back(path, YOK::FS::AttrFolder);
    }
    void SetHeld(const std::string& path, bool held)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A held path fails every Open with ErrSharingViolation until it is released.
        if (held)
            m_held.insert(path);
        else
            m_held.erase(path);
    }
    void PutMetadata(const std::string& path, const char* id, YOK::RCPtr<YOK::IBlock> block)
    {
        m_metadata[{path, id}] = block;
    }
    int Opens(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // operator[] inserts a zero count, so a path never opened reads 0.
        return m_opens[path];
    }
    std::string Text(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(path);
        if (it == m_files.end())
            return "<missing>";
        std::string text(it->second->GetSize(), '\0');
        it->second->Read(0, text.data(), uint32_t(text.size()));
        return text;
    }

    const char* Open(YOK::RCPtr<YOK::IBlock>& block, const char* path, unsigned flags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the held check, so refused opens count too: two opens of a held file give
        // Opens 2.
        ++m_opens[path];
        if (m_held.count(path))
            return YOK::ErrSharingViolation;
        // OpenCreate always installs a fresh empty block, truncating an existing file; a new path
        // also enters the listing with its parents. No other flag is looked at.
        if ((flags & YOK::FS::OpenCreate) != 0)
        {
            if (!m_files.count(path))
            {
                AddParents(path);
                m_order.emplace_back(path, 0);
            }
            m_files[path] = YOK::CreateDynamicMemBlock(16);
        }
        auto it = m_files.find(path);
        if (it == m_files.end())
            return YOK::ErrFileNotFound;
        block = it->second;
        return nullptr;
    }
    const char* FindFirst(YOK::RCPtr<YOK::FS::IEnum>& e, const char* folder) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string f = folder;
        // The empty string is the root and always exists; any other folder must have been added.
        if (!f.empty() && !m_folders.count(f))
            return YOK::ErrPathNotFound;
        std::vector<std::pair<std::string, unsigned>> entries;
        // Only direct children match, since Parent cuts at the last slash: for folder "a", "a/b"
        // is listed as "b" but "a/b/c" is not.
        for (const auto& [path, attributes] : m_order)
            if (Parent(path) == f)
                entries.emplace_back(f.empty() ? path : path.substr(f.size() + 1), attributes);
        // The enum gets its own copy, so later adds do not change a listing in progress.
        e = new MemEnum(f, entries);
        return nullptr;
    }
    bool Exists(const char* path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files.count(path) != 0 || m_folders.count(path) != 0;
    }
    unsigned GetSize(const char* path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(path);
        // A missing file reports size 0, the same as an empty one.
        return it == m_files.end() ? 0 : it->second->GetSize();
    }
    const char* Delete(const char*) override { return YOK::ErrAccessDenied; }
    const char* Rename(const char*, const char*) override { return YOK::ErrAccessDenied; }
    const char* GetAttributes(unsigned& attributes, const char* path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_folders.count(path))
            attributes = YOK::FS::AttrFolder;
        else if (m_files.count(path))
            attributes = 0;
        else
            return YOK::ErrFileNotFound;
        return nullptr;
    }
    const char* ChangeAttributes(const char*, unsigned, unsigned) override { return YOK::ErrAccessDenied; }
    const char* CreatePath(const char*) override { return YOK::ErrAccessDenied; }
    const char* GetMetadata(const char* path, const YOK::StrID& id, YOK::RCPtr<YOK::IBlock>& block) override
    {
        // A missing entry clears the block but still returns success, so callers tell absent
        // metadata by the empty block.
        auto it = m_metadata.find({path, id.c_str()});
        if (it == m_metadata.end())
            block.Reset();
        else
            block = it->second;
        return nullptr;
    }
    const char* SetMetadata(const char*, const YOK::StrID&, YOK::RCPtr<YOK::IBlock>) override
    {
        return YOK::ErrAccessDenied;
    }
    // Succeeds without touching the value.
    const char* GetMetadata(const char*, const YOK::StrID&, int&) override { return nullptr; }
    const char* SetMetadata(const char*, const YOK::StrID&, int) override { return YOK::ErrAccessDenied; }
    const char* Flush() override { return nullptr; }
    YOK::RCPtr<YOK::IFileSystem> GetParentFS() override { return nullptr; }

  private:
    // Everything before the last slash, e.g. "a/b/c" gives "a/b"; a path with no slash has the
    // root "" as parent.
    static std::string Parent(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    // Recurses before inserting, so ancestors enter m_order outermost first: adding "a/b/c.txt"
    // lists "a", then "a/b", then the file. Recursion stops at the root or at a folder already
    // known.
    void AddParents(const std::string& path)
    {
        const std::string parent = Parent(path);
        if (parent.empty() || m_folders.count(parent))
            return;
        AddParents(parent);
        m_folders.insert(parent);
        m_order.emplace_back(parent, YOK::FS::AttrFolder);
    }

    std::mutex m_mutex;
    std::map<std::string, YOK::RCPtr<YOK::IBlock>> m_files;
    std::set<std::string> m_folders;
    // Each file and folder once, with 0 for files and AttrFolder for folders; FindFirst lists from
    // here.
    std::vector<std::pair<std::string, unsigned>> m_order;
    std::set<std::string> m_held;
    // Open calls per path, held and missing paths included.
    std::map<std::string, int> m_opens;
    std::map<std::pair<std::string, std::string>, YOK::RCPtr<YOK::IBlock>> m_metadata;
};

} // namespace YOKMemFS
