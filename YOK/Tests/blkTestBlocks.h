#pragma once

// Memory hosts for tests of blocks stored inside other blocks: one that refuses a chosen write or resize,
// and one that hides its memory address.

#include "blkMemBlock.h"

#include <cstdint>

namespace blkTestBlocks
{

// Counts Write and SetSize calls; the one numbered failAt (from 0) and every later one fail with "Block Error"
// while the block is armed.
class FailingMemBlock : public YOK::CMemBlock
{
  public:
    FailingMemBlock() : YOK::CMemBlock(256) {}

    void Arm(int failAt)
    {
        m_failAt = failAt;
        m_calls = 0;
    }
    void Disarm() { m_failAt = -1; }
    int GetCalls() const { return m_calls; }

    const char* Write(uint32_t offset, const void* src, uint32_t len) override
    {
        if (Refuse())
            return YOK::ErrBlock;
        return CMemBlock::Write(offset, src, len);
    }
    const char* SetSize(uint32_t size) override
    {
        if (Refuse())
            return YOK::ErrBlock;
        return CMemBlock::SetSize(size);
    }

  private:
    bool Refuse()
    {
        const int call = m_calls++;
        return m_failAt >= 0 && call >= m_failAt;
    }

    int m_failAt = -1;
    int m_calls = 0;
};

// A memory block that does not expose its address, as a file would not.
class HiddenMemBlock : public YOK::CMemBlock
{
  public:
    HiddenMemBlock() : YOK::CMemBlock(256) {}
    void* GetMemoryAddress() override { return nullptr; }
};

} // namespace blkTestBlocks
