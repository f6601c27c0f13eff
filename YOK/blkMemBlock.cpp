/*
 * Implements the memory blocks: reads and writes are checked against m_size, only blocks made by
 * the step constructor ever allocate, and the factories wrap each new block in an RCPtr. For the
 * static kinds m_size stays at the caller's size or capacity, so their SetSize never moves memory.
 */
#include "blkMemBlock.h"

#include <cstring>
#include <new>

namespace YOK
{

// A step of 0 becomes 1 so the rounding in SetSize never divides by zero.
CMemBlock::CMemBlock(uint32_t step) : m_step(step != 0 ? step : 1)
{
}

CMemBlock::CMemBlock(const void* data, uint32_t size)
    : m_data(static_cast<unsigned char*>(const_cast<void*>(data))), m_size(size)
{
}

CMemBlock::~CMemBlock()
{
    // Blocks over the caller's memory keep a capacity of 0, so their bytes are never freed here.
    if (m_capacity != 0)
        delete[] m_data;
}

const char* CMemBlock::Read(uint32_t offset, void* dst, uint32_t len) const
{
    if (!BlockRangeInside(offset, len, m_size))
        return ErrBlock;
    if (len != 0)
        std::memcpy(dst, m_data + offset, len);
    return nullptr;
}

const char* CMemBlock::Write(uint32_t offset, const void* src, uint32_t len)
{
    if (!BlockRangeInside(offset, len, m_size))
        return ErrBlock;
    if (len != 0)
        std::memcpy(m_data + offset, src, len);
    return nullptr;
}

const char* CMemBlock::SetSize(uint32_t size)
{
    if (size == 0)
    {
        delete[] m_data;
        m_data = nullptr;
        m_size = m_capacity = 0;
        return nullptr;
    }
    if (size > m_capacity)
    {
        // The smallest multiple of the step that holds size; beyond 32 bits it cannot be had.
        const uint64_t capacity = (uint64_t(size) + m_step - 1) / m_step * m_step;
        // Example: size 300 with step 256 rounds up to 512.
        if (capacity > 0xFFFFFFFFull)
            return ErrBlock;
        auto* data = new (std::nothrow) unsigned char[size_t(capacity)];
        if (data == nullptr)
            return ErrBlock;
        // Only the old m_size bytes are copied; the rest of the new buffer is left unset.
        if (m_size != 0)
            std::memcpy(data, m_data, m_size);
        delete[] m_data;
        m_data = data;
        m_capacity = uint32_t(capacity);
    }
    // Shrinking keeps the buffer and its capacity, so growing back up to it allocates nothing.
    m_size = size;
    return nullptr;
}

const char* CStaticMemBlock::SetSize(uint32_t size)
{
    return size == m_size ? nullptr : ErrMemBlockNotSizable;
}

const char* CStaticMemBlockSizeable::SetSize(uint32_t size)
{
    // m_size holds the capacity here, so only the current size changes and reads stay bounded by
    // the capacity.
    if (size >= m_size)
        return ErrBlock;
    m_currentSize = size;
    return nullptr;
}

RCPtr<IBlock> CreateDynamicMemBlock(uint32_t step)
{
    return RCPtr<IBlock>(new CMemBlock(step));
}

RCPtr<IBlock> CreateStaticMemBlock(const void* data, uint32_t size)
{
    return RCPtr<IBlock>(new CStaticMemBlock(data, size));
}

RCPtr<IBlock> CreateStaticMemBlockSizeable(const void* data, uint32_t capacity)
{
    return RCPtr<IBlock>(new CStaticMemBlockSizeable(data, capacity));
}

} // namespace YOK
