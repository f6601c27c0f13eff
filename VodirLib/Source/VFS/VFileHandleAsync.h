/*
 * Declares a handle that mirrors VFileHandle's window, gzip and plain cases but keeps no position,
 * so every read and write carries its own offset. Compressed reads share one decoder state guarded
 * by mLock.
 */
#pragma once

#include "NFileHandle.h"
#include "NFileHandleAsync.h"
#include "NMutex.h"
#include "VFS/VFileHandle.h"

#include <functional>
#include <memory>

// The asynchronous form of VFileHandle: every read names its offset. Compressed reads complete on the
// calling thread before ReadAsync returns.
class VFileHandleAsync
{
  public:
    using Completion = std::function<void(int, unsigned long long)>;

    VFileHandleAsync() = default;
    VFileHandleAsync(NFileHandleAsync&& file, NFilePermission permission,
                     VFileHandle::PackedFileHandleInfo* packed, bool gzip, bool sizeOnly);
    VFileHandleAsync(VFileHandleAsync&& other) noexcept;
    VFileHandleAsync& operator=(VFileHandleAsync&& other) noexcept;
    VFileHandleAsync(const VFileHandleAsync&) = delete;
    VFileHandleAsync& operator=(const VFileHandleAsync&) = delete;
    ~VFileHandleAsync();

    // Returns an error only when the read cannot start; otherwise the outcome arrives through
    // `done`, which may be empty.
    NStatus ReadAsync(const Completion& done, uint64_t size, void* buffer, int64_t offset,
                      NFileFlags flags = kNFileFlagsDefault);
    NStatus WriteAsync(const Completion& done, uint64_t size, const void* buffer, int64_t offset,
                       NFileFlags flags = kNFileFlagsDefault);
    uint64_t GetSize() const;
    NStatus SetSize(uint64_t size);

  private:
    void Swap(VFileHandleAsync& other) noexcept;

    NFileHandleAsync mFile;
    VFileHandle::PackedFileHandleInfo mWindow;
    NFilePermission mPermission = NFilePermission::Read;
    bool mPacked = false;
    VFileHandle::ZippedFileHandleInfo mZip;
    bool mGzip = false;
    NFileHandle mSyncFile; // reads compressed chunks
    // Held by pointer so that Swap can exchange it; a moved-from handle keeps the mutex built for
    // its successor.
    std::unique_ptr<NMutex> mLock = std::make_unique<NMutex>(3000);
};
