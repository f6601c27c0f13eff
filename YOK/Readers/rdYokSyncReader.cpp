#include "Readers/rdYokSyncReader.h"

#include "FileSystems/fsFacade.h"

#include <cstdint>

namespace YOK
{

CYokSyncReader::CYokSyncReader(const char* basePath) : m_basePath(basePath != nullptr ? basePath : "")
{
    m_finished.reserve(193);
}

IAsyncReader::ReadOpStatus CYokSyncReader::ReadSync(const char* path, unsigned long offset, unsigned long size,
                                                    void* buffer)
{
    const std::string full = m_basePath + (path != nullptr ? path : "");
    if (!FS::Exists(full.c_str()))
        return OpFailed;
    RCPtr<IBlock> block;
    if (FS::Open(block, full.c_str(), FS::OpenRead | FS::OpenShareRead) != nullptr)
        return OpFailed;
    if (offset > UINT32_MAX || size > UINT32_MAX)
        return OpFailed;
    if (size == 0)
        return BlockRangeInside(uint32_t(offset), 0, block->GetSize()) ? OpDone : OpFailed;
    if (buffer == nullptr || block->Read(uint32_t(offset), buffer, uint32_t(size)) != nullptr)
        return OpFailed;
    return OpDone;
}

unsigned long CYokSyncReader::ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                                        int)
{
    if (ReadSync(path, offset, size, buffer) != OpDone)
        return 0;
    unsigned long op = m_nextOp++;
    if (op == ~0ul || op == 0)
    {
        m_nextOp = 2;
        op = 1;
    }
    m_finished.insert(op);
    return op;
}

unsigned long CYokSyncReader::ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                                        Callback, void*, int priority)
{
    return ReadAsync(path, offset, size, buffer, priority);
}

unsigned long CYokSyncReader::ReadAsync(const char*, Buffer*, int)
{
    return ~0ul;
}

IAsyncReader::ReadOpStatus CYokSyncReader::GetOpStatus(unsigned long op)
{
    return m_finished.erase(op) != 0 ? OpDone : OpFailed;
}

IAsyncReader* CreateYokSyncReader(const char* basePath)
{
    return new CYokSyncReader(basePath);
}

} // namespace YOK
