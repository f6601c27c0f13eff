/*
 * Runs every read in ReadSync at call time. A success records a fresh id in m_finished, and
 * GetOpStatus removes it, so it reports done exactly once. Priorities are ignored and callbacks
 * are never called.
 */
#include "Readers/rdYokSyncReader.h"

#include "FileSystems/fsFacade.h"
#include "Readers/rdReadBlockRange.h"

namespace YOK
{

CYokSyncReader::CYokSyncReader(const char* basePath) : m_basePath(basePath != nullptr ? basePath : "")
{
    m_finished.reserve(193);
}

IAsyncReader::ReadOpStatus CYokSyncReader::ReadSync(const char* path, unsigned long offset,
                                                    unsigned long size, void* buffer)
{
    const std::string full = m_basePath + (path != nullptr ? path : "");
    // A missing file fails before any open is attempted.
    if (!FS::Exists(full.c_str()))
        return OpFailed;
    RCPtr<IBlock> block;
    if (FS::Open(block, full.c_str(), FS::OpenRead | FS::OpenShareRead) != nullptr)
        return OpFailed;
    return ReadBlockRange(*block, offset, size, buffer) ? OpDone : OpFailed;
}

unsigned long CYokSyncReader::ReadAsync(const char* path, unsigned long offset, unsigned long size,
                                        void* buffer, int)
{
    if (ReadSync(path, offset, size, buffer) != OpDone)
        return 0;
    unsigned long op = m_nextOp++;
    // 0 means a failed read and all bits set means an unsupported whole-file read, so neither is
    // issued. After wrapping, ids restart at 1, then 2.
    if (op == ~0ul || op == 0)
    {
        m_nextOp = 2;
        op = 1;
    }
    m_finished.insert(op);
    return op;
}

unsigned long CYokSyncReader::ReadAsync(const char* path, unsigned long offset, unsigned long size,
                                        void* buffer, Callback, void*, int priority)
{
    // The callback and userData are dropped.
    return ReadAsync(path, offset, size, buffer, priority);
}

unsigned long CYokSyncReader::ReadAsync(const char*, Buffer*, int)
{
    return ~0ul;
}

IAsyncReader::ReadOpStatus CYokSyncReader::GetOpStatus(unsigned long op)
{
    // Unknown ids and ids already asked about answer OpFailed, not OpNone.
    return m_finished.erase(op) != 0 ? OpDone : OpFailed;
}

IAsyncReader* CreateYokSyncReader(const char* basePath)
{
    return new CYokSyncReader(basePath);
}

} // namespace YOK
