/*
 * Records encoder commands into pooled storage blocks and replays them, in order, into an
 * immediate encoder. Each command is a 16-byte header holding its size and replay function, then
 * its data, packed back to back. Replay walks the blocks front to back and returns each block to
 * the pool once its last command has run. It then returns the batch itself.
 */
#include "Metal/CMetalCommandBatch.h"

#include "Metal/CMetalImmediateCommandEncoder.h"

IMetalCommandBufferEncoder::EncodingState CMetalRecordedKindOf(const CMetalCommandBatch& batch)
{
    return batch.GetRecordedKind();
}

CMetalCommandBatch::CMetalCommandBatch(CMetalBatchPool& pool, Vodir3D::OnlyCalledBy<CMetalBatchPool>)
    : mPool(&pool)
{
}

CMetalCommandBatch::~CMetalCommandBatch() = default;

void CMetalCommandBatch::BeginRecording(EncodingState kind)
{
    mStatus = kRecording;
    mKind = kind;
}

void CMetalCommandBatch::EndRecording()
{
    mStatus = kRecorded;
    mCurrentCommand = nullptr;
}

CMetalCommandBatch::Command* CMetalCommandBatch::AllocateCommand(CCommandAllocator allocator)
{
    // Rounded up to 16 so every header stays aligned: a 20-byte command takes 32 bytes.
    const uint32_t bytes = (allocator.bytes + 15u) & ~15u;
    const bool haveBlock = mCurrentBlock >= 0 && size_t(mCurrentBlock) < mBlocks.size();
    if (!haveBlock ||
        uint32_t(mBytesUsedInCurrentBlock) + bytes > mBlocks[size_t(mCurrentBlock)]->GetCapacity())
    {
        // A fresh block is requested with the command's own size, so a command never spans blocks.
        if (bytes > (1u << CMetalBatchPool::kLargestExponent))
            return nullptr;
        mBlocks.push_back(mPool->AllocateStorageBlock(bytes));
        mCurrentBlock++;
        mBytesUsedInCurrentBlock = 0;
    }
    CMetalBatchStorageBlock* block = mBlocks[size_t(mCurrentBlock)];
    auto* command = reinterpret_cast<Command*>(block->data + mBytesUsedInCurrentBlock);
    mCurrentCommand = command;
    command->size = int32_t(bytes);
    command->reserved = 0;
    command->replay = nullptr;
    mBytesRecorded += int32_t(bytes);
    mBytesUsedInCurrentBlock += int32_t(bytes);
    block->bytesUsed += int32_t(bytes);
    mCommandCount++;
    return command;
}

void CMetalCommandBatch::EncodeToImmediateEncoderAndDiscard(
    CMetalImmediateCommandEncoder& encoder, Vodir3D::OnlyCalledBy<CMetalImmediateCommandEncoder>)
{
    mStatus = kReplaying;
    mReplayOffset = 0;
    while (mCommandCount > 0)
    {
        CMetalBatchStorageBlock* block = mBlocks.front();
        auto* command = reinterpret_cast<Command*>(block->data + mReplayOffset);
        mCurrentCommand = command;
        CCommandConsumer consumer(command);
        command->replay(*this, encoder, consumer);
        mReplayOffset += command->size;
        mCommandCount--;
        // Each block received a command when it was added, so the last command always empties the
        // deque; mCurrentBlock drops so it still indexes the same block.
        if (mReplayOffset == block->bytesUsed)
        {
            mBytesRecorded -= block->bytesUsed;
            mBlocks.pop_front();
            mPool->DiscardStorageBlock(block);
            mCurrentBlock--;
            mReplayOffset = 0;
        }
    }
    mCurrentCommand = nullptr;
    mStatus = kReplayed;
    mCurrentBlock = -1;
    mBytesRecorded = 0;
    mBytesUsedInCurrentBlock = 0;
    mReplayOffset = 0;
    mPool->DiscardBatch(this);
}
