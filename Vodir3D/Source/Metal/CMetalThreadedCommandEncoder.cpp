/*
 * Sets up the threaded encoder and tears it down in a fixed order. A task queue's worker replays
 * recorded commands on an immediate encoder held in the consumer state. The destructor ends with
 * the worker's own pool release, the worker stop, and then the encoder.
 */
#include "Metal/CMetalThreadedCommandEncoder.h"

#include "Core/Vodir3DHints.h"

CMetalThreadedCommandEncoder::CMetalThreadedCommandEncoder(unsigned long queueSize,
                                                           const CMetalDevice& device)
{
    mQueue = std::make_unique<TaskQueue>(*this, queueSize, 0, "CTaskQueue");
    mQueue->SetPriority(Vodir3DHints::GetMetalThreadedEncodingThreadPriority());
    mConsumer.immediate = std::make_unique<CMetalImmediateCommandEncoder>(device);
}

CMetalThreadedCommandEncoder::~CMetalThreadedCommandEncoder()
{
    // A payload-free task runs ReleasePool on the worker, because only the worker may touch the
    // consumer state and its autorelease pool.
    TaskQueue::Task* task = mQueue->AllocateTask(TaskQueue::CTaskAllocator{sizeof(TaskQueue::Task)});
    task->execute = &ReleasePool;
    mQueue->PostTask(false);
    mQueue->StopWorker();
    mQueue.reset();
    mCommandBuffer = nullptr;
    // The immediate encoder is dropped only after the queue is stopped and destroyed, so no
    // replayed task can still reach it.
    mConsumer.immediate.reset();
}

int32_t CMetalThreadedCommandEncoder::ReleasePool(CMetalThreadedCommandEncoder& owner,
                                                  TaskQueue::CTaskConsumer&)
{
    owner.mConsumer.pool.reset();
    return TaskQueue::kTaskDone;
}

void CMetalThreadedCommandEncoder::AssignCommandBuffer(MTLCommandBuffer buffer)
{
    mCommandBuffer = buffer;
    CMetalCommandRecorder::AssignCommandBuffer(buffer);
}

void CMetalThreadedCommandEncoder::WaitUntilCompleted()
{
    MTLCommandBuffer buffer = mCommandBuffer;
    buffer.waitUntilCompleted();
}
