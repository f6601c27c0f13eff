#pragma once

#include "NFileHandle.h"
#include "NanoTypes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Completion of an asynchronous transfer: its status and the bytes moved.
using NFileHandleAsyncDone = std::function<void(NStatus status, uint64_t numBytes)>;

// An open file whose transfers run on the kit's thread pool. Each transfer names its own offset from the
// start; there is no position. The completion runs on a pool thread. Closing or destroying the handle waits
// for the transfers already started; the caller keeps their buffers alive until their completion.
class NFileHandleAsync
{
  public:
    NFileHandleAsync();
    ~NFileHandleAsync();
    NFileHandleAsync(NFileHandleAsync&& other) noexcept;
    NFileHandleAsync& operator=(NFileHandleAsync&& other) noexcept;
    NFileHandleAsync(const NFileHandleAsync&) = delete;
    NFileHandleAsync& operator=(const NFileHandleAsync&) = delete;

    // As NFileHandle::Open.
    NStatus Open(const NFile& file, NFilePermission permission = NFilePermission::Read,
                 bool canCreate = false);
    NStatus Close();
    bool IsOpen() const;

    NFile GetFile() const;
    uint64_t GetSize() const;
    NStatus SetSize(uint64_t size);

    // Starts a transfer of `size` bytes at `offset`. Returns kNoErr once started, or the error that kept it
    // from starting (the completion is then not called). The completion gets kNErrExhausted for a read that
    // reached the end of the file.
    NStatus ReadAsync(const NFileHandleAsyncDone& done, uint64_t size, void* buffer, int64_t offset,
                      NFileFlags flags = kNFileFlagsDefault);
    NStatus WriteAsync(const NFileHandleAsyncDone& done, uint64_t size, const void* buffer, int64_t offset,
                       NFileFlags flags = kNFileFlagsDefault);

    // Waits until every transfer started so far has completed.
    void Wait();

  private:
    struct State
    {
        std::mutex lock;
        std::condition_variable idle;
        NFileHandle handle;
        size_t inFlight = 0;
    };

    NStatus Start(const std::function<NStatus(NFileHandle&, uint64_t&)>& transfer,
                  const NFileHandleAsyncDone& done);

    std::shared_ptr<State> mState;
};
