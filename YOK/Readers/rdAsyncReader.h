#pragma once

// Reads of engine paths that do not block the caller. A read is queued with a priority (0 is served first) and
// answers an operation id whose status the caller polls or cancels. A read with an empty path opens nothing and
// only runs its callback, which makes a reader a prioritised background task queue as well.

#include <cstdint>

namespace YOK
{

class IAsyncReader
{
  public:
    enum ReadOpStatus : int32_t
    {
        OpNone = 0, // never issued, or already collected, cancelled or dropped
        OpPending = 1,
        OpDone = 2,
        OpFailed = -1,
    };
    enum ReadCallbackRet : int32_t
    {
        CallbackKeep = 0,    // keep the status "done" until it is collected
        CallbackFinished = 1 // drop the status at once
    };
    using Callback = ReadCallbackRet (*)(const char* path, unsigned long offset, unsigned long size, void* buffer,
                                         void* userData);

    // A whole-file read: the reader allocates data with new[]; the caller frees it.
    struct Buffer
    {
        unsigned char* data = nullptr;
        uint64_t size = 0;
    };

    virtual ReadOpStatus GetOpStatus(unsigned long op) = 0;
    // Returns only when no reader thread will touch the operation's buffer again.
    virtual void CancelOp(unsigned long op) = 0;
    virtual unsigned long ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                                    int priority) = 0;
    // The callback runs on a reader thread, outside the reader's locks.
    virtual unsigned long ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                                    Callback callback, void* userData, int priority) = 0;
    virtual unsigned long ReadAsync(const char* path, Buffer* buffer, int priority) = 0;
    // OpDone or OpFailed, on the caller's thread.
    virtual ReadOpStatus ReadSync(const char* path, unsigned long offset, unsigned long size, void* buffer) = 0;
    virtual ~IAsyncReader() = default;
    virtual int GetNumPendingOps() = 0;
};

// Every path is appended to the base path as it stands (no separator added).
IAsyncReader* CreateYokAsyncReader(const char* basePath, int threads);
// Each read done at once on the caller's thread; callbacks are not called and whole-file reads unsupported.
IAsyncReader* CreateYokSyncReader(const char* basePath);

} // namespace YOK
