#pragma once

// Sequential access to a block. A read stream walks the block from offset 0. A write stream writes from offset
// 0 (or from the end, for an append stream), grows the block in 1 MiB steps when it must, and trims a block it
// grew to the written length when it is destroyed. Reads and writes go straight to the block.

#include "FileSystems/fsFileSystem.h"

namespace YOK
{

class IReadStream : public virtual IRefCounted
{
  public:
    ~IReadStream() override = default;
    virtual const char* Read(void* dst, unsigned int len) = 0;
    virtual const char* Skip(unsigned int len) = 0;
};

class IWriteStream : public virtual IRefCounted
{
  public:
    ~IWriteStream() override = default;
    virtual const char* Write(const void* src, unsigned int len) = 0;
    // Moves on without writing; the skipped bytes keep what the block holds there.
    virtual const char* Skip(unsigned int len) = 0;
};

class CReadBlockStream : public IReadStream, public virtual CFSRefCounted
{
  public:
    explicit CReadBlockStream(RCPtr<IBlock> block) : m_block(block) {}
    const char* Read(void* dst, unsigned int len) override;
    const char* Skip(unsigned int len) override;

  private:
    RCPtr<IBlock> m_block;
    uint32_t m_position = 0;
};

class CWriteBlockStream : public IWriteStream, public virtual CFSRefCounted
{
  public:
    CWriteBlockStream(RCPtr<IBlock> block, uint32_t position) : m_block(block), m_position(position) {}
    ~CWriteBlockStream() override;
    const char* Write(const void* src, unsigned int len) override;
    const char* Skip(unsigned int len) override;

  private:
    // Makes room for len bytes at the position.
    const char* Reserve(unsigned int len);

    RCPtr<IBlock> m_block;
    bool m_grown = false;
    uint32_t m_position;
};

RCPtr<IReadStream> CreateReadBlockStream(RCPtr<IBlock> block);
RCPtr<IWriteStream> CreateWriteBlockStream(RCPtr<IBlock> block);
// Writes from the block's current end.
RCPtr<IWriteStream> CreateAppendBlockStream(RCPtr<IBlock> block);

} // namespace YOK
