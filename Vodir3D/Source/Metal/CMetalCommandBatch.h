#pragma once

#include "Metal/CMetalBatchPool.h"
#include "Metal/CMetalRecordedCommands.h"

#include <deque>

class CMetalImmediateCommandEncoder;

// An encoder that only records: commands go back to back into pooled storage blocks and are replayed, in
// order, into an immediate encoder, after which the batch and its blocks go back to the pool.
class CMetalCommandBatch final : public CMetalCommandRecorder<CMetalCommandBatch>
{
  public:
    enum Status : int32_t
    {
        kFree = 0,
        kAllocated = 1,
        kRecording = 2,
        kRecorded = 3,
        kReplaying = 4,
        kReplayed = 5,
    };

    class CCommandConsumer;
    using ReplayFunction = void (*)(CMetalCommandBatch& batch, CMetalImmediateCommandEncoder& encoder,
                                    CCommandConsumer& consumer);

    struct Command
    {
        int32_t size; // header included, a multiple of 16
        int32_t reserved;
        ReplayFunction replay;

        uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(Command); }
    };
    static_assert(sizeof(Command) == 16);

    class CCommandConsumer
    {
      public:
        explicit CCommandConsumer(Command* command) : mCommand(command) {}
        template <typename T> T* GetData() const { return reinterpret_cast<T*>(mCommand->Data()); }

      private:
        Command* mCommand;
    };

    struct CCommandAllocator
    {
        uint32_t bytes; // header included
    };

    CMetalCommandBatch(CMetalBatchPool& pool, Vodir3D::OnlyCalledBy<CMetalBatchPool>);
    ~CMetalCommandBatch() override;

    void Allocated(Vodir3D::OnlyCalledBy<CMetalBatchPool>) { mStatus = kAllocated; }
    void Freed(Vodir3D::OnlyCalledBy<CMetalBatchPool>) { mStatus = kFree; }

    // `kind`: the kind the replaying encoder is in when the replay begins.
    void BeginRecording(EncodingState kind);
    void EndRecording();
    EncodingState GetRecordedKind() const { return mKind; }

    // Space for one command, or null for one larger than the largest block.
    Command* AllocateCommand(CCommandAllocator allocator);
    void EncodeToImmediateEncoderAndDiscard(CMetalImmediateCommandEncoder& encoder,
                                            Vodir3D::OnlyCalledBy<CMetalImmediateCommandEncoder>);

    void WaitUntilCompleted() override {}
    void SetStageInRegionWithIndirectBuffer(MTLBuffer, NSUInteger) override {}

    Status GetStatus() const { return mStatus; }
    int32_t GetCommandCount() const { return mCommandCount; }
    int32_t GetBytesRecorded() const { return mBytesRecorded; }
    const std::deque<CMetalBatchStorageBlock*>& GetBlocks() const { return mBlocks; }

    // For the recorder.
    template <class Op> void* BeginCommand(size_t dataBytes)
    {
        Command* command = AllocateCommand(CCommandAllocator{uint32_t(sizeof(Command) + dataBytes)});
        if (command == nullptr)
            return nullptr;
        command->replay = &ReplayOp<Op>;
        return command->Data();
    }
    void EndCommand(bool) {}

    CMetalCommandBatch* mNextFree = nullptr; // link in the pool's free list

  private:
    template <class Op>
    static void ReplayOp(CMetalCommandBatch&, CMetalImmediateCommandEncoder& encoder,
                         CCommandConsumer& consumer)
    {
        Op::Replay(encoder, *consumer.GetData<Op>());
    }

    CMetalBatchPool* mPool;
    Status mStatus = kFree;
    Command* mCurrentCommand = nullptr;
    std::deque<CMetalBatchStorageBlock*> mBlocks;
    int32_t mCurrentBlock = -1;
    int32_t mBytesRecorded = 0;
    int32_t mBytesUsedInCurrentBlock = 0;
    int32_t mReplayOffset = 0;
    int32_t mCommandCount = 0;
};
