/*
 * Runs positioned reads and writes of one NFileHandle on the main thread pool and counts the ones
 * still pending. A shared State holds the handle, a mutex guarding it and the count, and a
 * condition variable that wakes Wait when the count reaches zero. Each queued task keeps its own
 * reference to the State, so the handle outlives a move of this object. Close waits for pending
 * transfers before it touches the descriptor, and Open, the move assignment and the destructor all
 * go through Close.
 */
#include "NFileHandleAsync.h"

#include "NThreadPool.h"

#include <utility>

NFileHandleAsync::NFileHandleAsync() : mState(std::make_shared<State>()) {}

NFileHandleAsync::~NFileHandleAsync()
{
    if (mState)
        Close();
}

// The source is given a fresh, closed State instead of a null pointer, so it stays usable and its
// destructor has nothing to wait for.
NFileHandleAsync::NFileHandleAsync(NFileHandleAsync&& other) noexcept
    : mState(std::exchange(other.mState, std::make_shared<State>()))
{
}

NFileHandleAsync& NFileHandleAsync::operator=(NFileHandleAsync&& other) noexcept
{
    if (this != &other)
    {
        // This waits only for this object's own transfers; transfers started through `other` keep
        // using the State taken over here.
        Close();
        mState = std::exchange(other.mState, std::make_shared<State>());
    }
    return *this;
}

NStatus NFileHandleAsync::Open(const NFile& file, NFilePermission permission, bool canCreate)
{
    Close();
    std::lock_guard lock(mState->lock);
    return mState->handle.Open(file, permission, canCreate);
}

NStatus NFileHandleAsync::Close()
{
    Wait();
    std::lock_guard lock(mState->lock);
    return mState->handle.Close();
}

bool NFileHandleAsync::IsOpen() const
{
    std::lock_guard lock(mState->lock);
    return mState->handle.IsOpen();
}

NFile NFileHandleAsync::GetFile() const
{
    std::lock_guard lock(mState->lock);
    return mState->handle.GetFile();
}

uint64_t NFileHandleAsync::GetSize() const
{
    std::lock_guard lock(mState->lock);
    return mState->handle.GetSize();
}

NStatus NFileHandleAsync::SetSize(uint64_t size)
{
    std::lock_guard lock(mState->lock);
    return mState->handle.SetSize(size);
}

void NFileHandleAsync::Wait()
{
    // A unique_lock is needed because the wait releases the mutex while it sleeps; the predicate
    // also covers spurious wake-ups.
    std::unique_lock lock(mState->lock);
    mState->idle.wait(lock, [this] { return mState->inFlight == 0; });
}

namespace
{
// One transfer on the pool. A task the pool drops without running (cancelled, or the pool going away)
// still completes, with kNErrCancelled, so nobody waits for it forever.
class NFileTransferTask : public NThreadPoolTask
{
  public:
    using Transfer = std::function<NStatus(NFileHandle&, uint64_t&)>;

    NFileTransferTask(std::function<void(NStatus, uint64_t)> finish, Transfer transfer, NFileHandle& handle)
        : mFinish(std::move(finish)), mTransfer(std::move(transfer)), mHandle(handle)
    {
    }
    // mDone tells whether Run has already reported, so the completion and the inFlight decrement
    // happen exactly once whether or not the task ran.
    ~NFileTransferTask() override
    {
        if (!mDone)
            mFinish(kNErrCancelled, 0);
    }
    void Run() override
    {
        uint64_t numBytes = 0;
        NStatus status = mTransfer(mHandle, numBytes);
        mDone = true;
        mFinish(status, numBytes);
    }

  private:
    std::function<void(NStatus, uint64_t)> mFinish;
    Transfer mTransfer;
    NFileHandle& mHandle;
    bool mDone = false;
};
} // namespace

NStatus NFileHandleAsync::Start(const std::function<NStatus(NFileHandle&, uint64_t&)>& transfer,
                                const NFileHandleAsyncDone& done)
{
    {
        std::lock_guard lock(mState->lock);
        if (!mState->handle.IsOpen())
            return kNErrParam;
        // The count goes up before the task is queued, so a Wait or Close that begins now cannot
        // see zero while this transfer is pending.
        mState->inFlight++;
    }
    // The task holds the state, so the descriptor outlives a handle that is moved from meanwhile; Close
    // waits for inFlight to reach zero before it closes the descriptor.
    std::shared_ptr<State> state = mState;
    // The caller's completion runs before the count drops, so Wait returns only after it has
    // finished. It runs without the lock, but a Wait or Close called from inside it would wait on
    // its own transfer.
    auto finish = [state, done](NStatus status, uint64_t numBytes)
    {
        if (done)
            done(status, numBytes);
        std::lock_guard lock(state->lock);
        if (--state->inFlight == 0)
            state->idle.notify_all();
    };
    NThreadPool::GetMain()->Add(new NFileTransferTask(finish, transfer, state->handle));
    return kNoErr;
}

NStatus NFileHandleAsync::ReadAsync(const NFileHandleAsyncDone& done, uint64_t size, void* buffer,
                                    int64_t offset, NFileFlags flags)
{
    // The offset is counted from the start, so a negative one is refused; a null buffer is allowed
    // only for zero bytes.
    if (offset < 0 || (buffer == nullptr && size != 0))
        return kNErrParam;
    {
        std::lock_guard lock(mState->lock);
        // Only an open handle's permission is checked here; Start refuses a closed handle with
        // kNErrParam.
        if (mState->handle.IsOpen() && mState->handle.GetPermission() == NFilePermission::Write)
            return kNErrPermission;
    }
    // The lambda copies size, buffer, offset and flags, so nothing on this stack is used once the
    // task runs; the buffer itself must outlive the completion.
    return Start([=](NFileHandle& handle, uint64_t& numRead)
                 { return handle.ReadAt(uint64_t(offset), size, buffer, numRead, flags); },
                 done);
}

NStatus NFileHandleAsync::WriteAsync(const NFileHandleAsyncDone& done, uint64_t size, const void* buffer,
                                     int64_t offset, NFileFlags flags)
{
    if (offset < 0 || (buffer == nullptr && size != 0))
        return kNErrParam;
    {
        std::lock_guard lock(mState->lock);
        if (mState->handle.IsOpen() && mState->handle.GetPermission() == NFilePermission::Read)
            return kNErrPermission;
    }
    return Start([=](NFileHandle& handle, uint64_t& numWritten)
                 { return handle.WriteAt(uint64_t(offset), size, buffer, numWritten, flags); },
                 done);
}
