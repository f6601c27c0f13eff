#pragma once

// A sub-tree of another file system shown as a file system of its own: every path gets a fixed prefix put in
// front of it (plain concatenation) before it goes to the parent.

#include "FileSystems/fsFileSystem.h"

#include <string>

namespace YOK
{

class ITransFS : public IFileSystem
{
};

class CTransFS : public ITransFS, public virtual CFSRefCounted
{
  public:
    // The parent's listing, with the prefix cut off the file paths.
    class Enum : public virtual FS::IEnum, public virtual CFSRefCounted
    {
      public:
        Enum(int prefixLength, RCPtr<FS::IEnum> inner) : m_prefixLength(prefixLength), m_inner(inner) {}
        bool IsValid() override { return m_inner->IsValid(); }
        const char* Next() override { return m_inner->Next(); }
        const char* GetFilename() override { return m_inner->GetFilename(); }
        const char* GetFilepath() override;
        unsigned GetAttributes() override { return m_inner->GetAttributes(); }

      private:
        int m_prefixLength;
        RCPtr<FS::IEnum> m_inner;
    };

    CTransFS(const char* prefix, RCPtr<IFileSystem> parent) : m_prefix(prefix ? prefix : ""), m_parent(parent) {}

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
    const char* Flush() override { return m_parent->Flush(); }
    RCPtr<IFileSystem> GetParentFS() override { return m_parent; }

  private:
    std::string Translate(const char* path) const { return m_prefix + (path ? path : ""); }

    std::string m_prefix;
    RCPtr<IFileSystem> m_parent;
};

RCPtr<ITransFS> CreateTransFS(const char* prefix, RCPtr<IFileSystem> parent);

} // namespace YOK
