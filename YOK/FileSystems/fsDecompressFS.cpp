/*
 * Layers decoding over a parent file system. Open checks the first four bytes of a file opened for
 * reading against the registered labels and replaces the block with that loader's output. Every
 * other call passes straight to the parent. Reg and the loaders list are set up before use;
 * GetSize reopens through Open so sizes match the decoded contents.
 */
#include "FileSystems/fsDecompressFS.h"

#include "blkLittleEndian.h"
#include "blkPageCompress.h"

namespace YOK
{

void CBlockDecompressFS::Reg(unsigned int label, BlockLoader loader)
{
    for (Entry& entry : m_loaders)
    {
        if (entry.label == label)
        {
            entry.loader = loader;
            return;
        }
    }
    if (m_loaders.capacity() == 0)
        m_loaders.reserve(8);
    m_loaders.push_back({label, loader});
}

const char* CBlockDecompressFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    if (const char* err = m_parent->Open(block, path, flags))
        return err;
    // Writes, raw opens and files of three bytes or fewer come back as stored, because a label
    // needs four bytes.
    if ((flags & (FS::OpenWrite | FS::OpenRaw)) != 0 || !block || block->GetSize() <= 3)
        return nullptr;
    unsigned char head[4];
    if (const char* err = block->Read(0, head, 4))
        return err;
    const uint32_t label = LoadLE32(head);
    for (const Entry& entry : m_loaders)
    {
        if (entry.label != label)
            continue;
        RCPtr<IBlock> loaded;
        // On a loader error the caller's block still holds the stored data; it is replaced only on
        // success. A file with an unknown label is returned as stored.
        if (const char* err = entry.loader(loaded, block))
            return err;
        block = loaded;
        return nullptr;
    }
    return nullptr;
}

unsigned CBlockDecompressFS::GetSize(const char* path)
{
    // With no loaders, the parent's size is already the size Open would give. Otherwise the file
    // is opened so the decoded size is reported, and 0 is reported on failure.
    if (m_loaders.empty())
        return m_parent->GetSize(path);
    RCPtr<IBlock> block;
    if (Open(block, path, FS::OpenRead | FS::OpenShareRead) != nullptr || !block)
        return 0;
    return block->GetSize();
}

const char* CBlockDecompressFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    return m_parent->FindFirst(e, folder);
}

bool CBlockDecompressFS::Exists(const char* path) { return m_parent->Exists(path); }

const char* CBlockDecompressFS::Delete(const char* path) { return m_parent->Delete(path); }

const char* CBlockDecompressFS::Rename(const char* from, const char* to) { return m_parent->Rename(from, to); }

const char* CBlockDecompressFS::GetAttributes(unsigned& attributes, const char* path)
{
    return m_parent->GetAttributes(attributes, path);
}

const char* CBlockDecompressFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    return m_parent->ChangeAttributes(path, set, clear);
}

const char* CBlockDecompressFS::CreatePath(const char* path) { return m_parent->CreatePath(path); }

const char* CBlockDecompressFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    return m_parent->GetMetadata(path, id, block);
}

const char* CBlockDecompressFS::SetMetadata(const char* path, const StrID& id, RCPtr<IBlock> block)
{
    return m_parent->SetMetadata(path, id, block);
}

const char* CBlockDecompressFS::GetMetadata(const char* path, const StrID& id, int& value)
{
    return m_parent->GetMetadata(path, id, value);
}

const char* CBlockDecompressFS::SetMetadata(const char* path, const StrID& id, int value)
{
    return m_parent->SetMetadata(path, id, value);
}

const char* CBlockDecompressFS::Flush() { return m_parent->Flush(); }

RCPtr<IBlockDecompressFS> CreateDecompressFS(RCPtr<IFileSystem> parent)
{
    return new CBlockDecompressFS(parent);
}

void RegPageCompressLoaders(RCPtr<IBlockDecompressFS> fs)
{
    // Each label is the four shown characters read little-endian, so it matches a file whose first
    // four bytes are those characters.
    fs->Reg(LoadLE32(reinterpret_cast<const unsigned char*>("LZIS")), &LoadLZISBlock);
    fs->Reg(LoadLE32(reinterpret_cast<const unsigned char*>("LZSS")), &LoadLZSSBlock);
    fs->Reg(LoadLE32(reinterpret_cast<const unsigned char*>("ZLIB")), &LoadZLibBlock);
}

} // namespace YOK
