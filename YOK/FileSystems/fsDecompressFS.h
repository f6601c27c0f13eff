#pragma once

// A layer that opens compressed files as their contents: a file opened for reading whose first four bytes are
// a registered label is handed back through that label's loader. Everything else goes to the parent.

#include "FileSystems/fsFileSystem.h"

#include <vector>

namespace YOK
{

using BlockLoader = const char* (*)(RCPtr<IBlock>& out, RCPtr<IBlock> stored);

class IBlockDecompressFS : public IFileSystem
{
  public:
    // A label registered again gets the later loader.
    virtual void Reg(unsigned int label, BlockLoader loader) = 0;
};

class CBlockDecompressFS : public IBlockDecompressFS, public virtual CFSRefCounted
{
  public:
    explicit CBlockDecompressFS(RCPtr<IFileSystem> parent) : m_parent(parent) {}

    void Reg(unsigned int label, BlockLoader loader) override;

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
    RCPtr<IFileSystem> GetParentFS() override { return m_parent; }

  private:
    struct Entry
    {
        unsigned int label;
        BlockLoader loader;
    };

    RCPtr<IFileSystem> m_parent;
    std::vector<Entry> m_loaders;
};

// No loaders registered.
RCPtr<IBlockDecompressFS> CreateDecompressFS(RCPtr<IFileSystem> parent);
// Registers the "LZIS", "LZSS" and "ZLIB" paged blocks.
void RegPageCompressLoaders(RCPtr<IBlockDecompressFS> fs);

} // namespace YOK
