#pragma once

// The overlay: several file systems shown as one read-mostly tree. A path is served by the latest registered
// member that has it; listings merge the members' entries, each name once. Creating, deleting, renaming and
// making folders are refused.

#include "FileSystems/fsFileSystem.h"

#include <vector>

namespace YOK
{

class CMultiFS : public IMultiFS, public virtual CFSRefCounted
{
  public:
    void RegisterFS(RCPtr<IFileSystem> fs) override;
    const char* UnregisterFS(RCPtr<IFileSystem> fs) override;
    // The latest member that has the path, or null.
    virtual RCPtr<IFileSystem> FindFS(const char* path);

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
    std::vector<RCPtr<IFileSystem>> m_members; // registration order; the last wins
};

RCPtr<IMultiFS> CreateMultiFS();

} // namespace YOK
