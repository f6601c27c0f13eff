#pragma once

#include "Metal/CMetalImmediateCommandEncoder.h"
#include "Metal/CMetalRecordedCommands.h"
#include "Metal/CTaskQueue.h"

#include <memory>

class CMetalDevice;

// Records every call as a task in a lock-free ring and returns at once; a worker thread of its own replays
// the tasks in order on an immediate encoder. Commits and batch submissions wake the worker.
class alignas(64) CMetalThreadedCommandEncoder final
    : public CMetalCommandRecorder<CMetalThreadedCommandEncoder>
{
  public:
    using TaskQueue = CTaskQueue<CMetalThreadedCommandEncoder>;

    CMetalThreadedCommandEncoder(unsigned long queueSize, const CMetalDevice& device);
    // Runs every task recorded so far (starting the worker if it never ran) and ends the worker.
    ~CMetalThreadedCommandEncoder() override;
    CMetalThreadedCommandEncoder(const CMetalThreadedCommandEncoder&) = delete;
    CMetalThreadedCommandEncoder& operator=(const CMetalThreadedCommandEncoder&) = delete;

    void AssignCommandBuffer(MTLCommandBuffer buffer) override;
    // Waits on the buffer last assigned, on the calling thread, whether or not its commit has been replayed.
    void WaitUntilCompleted() override;

    const TaskQueue& GetTaskQueue() const { return *mQueue; }

    // For the recorder.
    template <class Op> void* BeginCommand(size_t dataBytes)
    {
        TaskQueue::Task* task =
            mQueue->AllocateTask(TaskQueue::CTaskAllocator{uint32_t(sizeof(TaskQueue::Task) + dataBytes)});
        if (task == nullptr)
            return nullptr;
        task->execute = &Execute<Op>;
        return task->Data();
    }
    void EndCommand(bool wake) { mQueue->PostTask(wake); }

  private:
    // Touched only by the worker once constructed.
    struct ConsumerState
    {
        std::unique_ptr<MTLAutoreleasePool> pool;
        std::unique_ptr<CMetalImmediateCommandEncoder> immediate;
    };

    template <class Op>
    static int32_t Execute(CMetalThreadedCommandEncoder& owner, TaskQueue::CTaskConsumer& consumer)
    {
        ConsumerState& state = owner.mConsumer;
        if constexpr (std::is_same_v<Op, CMetalRecordedCommands::OpAssignCommandBuffer>)
            state.pool = std::make_unique<MTLAutoreleasePool>();
        Op::Replay(*state.immediate, *consumer.GetData<Op>());
        if constexpr (std::is_same_v<Op, CMetalRecordedCommands::OpCommitCommandBuffer>)
            state.pool.reset();
        return TaskQueue::kTaskDone;
    }
    static int32_t ReleasePool(CMetalThreadedCommandEncoder& owner, TaskQueue::CTaskConsumer& consumer);

    MTLStrong<MTLCommandBuffer> mCommandBuffer; // the producer's reference
    alignas(64) ConsumerState mConsumer;
    alignas(64) std::unique_ptr<TaskQueue> mQueue;
};
