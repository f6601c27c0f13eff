#pragma once

// Mount points: file systems joined into one path space by mount path. A path goes to the file system with the
// longest mount path that is a whole-component prefix of it (letters compared without case), which receives the
// rest of the path.

#include "FileSystems/fsFileSystem.h"

#include <string>
#include <vector>

namespace YOK
{

class CDispatchFS : public IDispatchFS, public virtual CFSRefCounted
{
  public:
    struct TRegFS
    {
        std::string mount; // empty: the root of this file system
        RCPtr<IFileSystem> fs;
    };

    void RegisterFS(RCPtr<IFileSystem> fs, const char* mount) override;
    const char* UnregisterFS(const char* mount) override;

    const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags) override;
    const char* FindFirst(RCPtr<FS::IEnum>& e, const char* folder) override;
    bool Exists(const char* path) override;
    unsigned GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    const char* Rename(const char* from, const char* to) override;
    const char* GetAttributes(unsigned& attributes, const char* path) override;
    const char* ChangeAttributes(const char* path, unsigned set, unsigned clear) override;
    const char* CreatePath(const char* path) override;
    const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block) override;
    const char* SetMetadata(const char* path, const StrID& id, RCPtr<IBlock> block) override;
    const char* GetMetadata(const char* path, const StrID& id, int& value) override;
    const char* SetMetadata(const char* path, const StrID& id, int value) override;
    const char* Flush() override;
    RCPtr<IFileSystem> GetParentFS() override { return nullptr; }

  private:
    // The routing of one path: the file system (null when no mount matches), held while it is used, and the
    // remainder (null when the path names the mount point itself).
    struct Route
    {
        RCPtr<IFileSystem> fs;
        const char* rest = nullptr;
        size_t mountLength = 0;
    };
    Route Find(const char* path) const;

    std::vector<TRegFS> m_table;
    bool m_flushing = false;
};

RCPtr<IDispatchFS> CreateDispatchFS();

} // namespace YOK
