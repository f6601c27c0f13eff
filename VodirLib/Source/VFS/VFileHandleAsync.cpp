/*
 * Gives VFileHandleAsync the same three kinds of file as VFileHandle, with each read naming its
 * own offset. Pack windows shift and clip offsets, then pass reads to the asynchronous host
 * handle. Compressed files are decoded through a second, synchronous handle on the same host file,
 * so their reads finish and call the completion before ReadAsync returns.
 */
#include "VFS/VFileHandleAsync.h"

#include <utility>

VFileHandleAsync::VFileHandleAsync(NFileHandleAsync&& file, NFilePermission permission,
                                   VFileHandle::PackedFileHandleInfo* packed, bool gzip, bool sizeOnly)
    : mFile(std::move(file)), mPermission(permission)
{
    if (packed != nullptr)
    {
        mPacked = true;
        mWindow = *packed;
        return;
    }
    if (!gzip)
        return;
    mGzip = true;
    // Chunks are read synchronously through this handle. If it cannot open, the status makes every
    // read fail as malformed.
    if (mSyncFile.Open(mFile.GetFile(), NFilePermission::Read) != kNoErr)
    {
        mZip.status = kNErrMalformed;
        return;
    }
    mZip.Load(mSyncFile, sizeOnly);
    // A single stream is decoded whole (or only sized): its file is not needed any more.
    if (!mZip.IsChunked())
        mSyncFile.Close();
}

VFileHandleAsync::VFileHandleAsync(VFileHandleAsync&& other) noexcept
{
    Swap(other);
}

VFileHandleAsync& VFileHandleAsync::operator=(VFileHandleAsync&& other) noexcept
{
    if (this != &other)
        Swap(other);
    return *this;
}

VFileHandleAsync::~VFileHandleAsync() = default;

void VFileHandleAsync::Swap(VFileHandleAsync& other) noexcept
{
    std::swap(mFile, other.mFile);
    std::swap(mWindow, other.mWindow);
    std::swap(mPermission, other.mPermission);
    std::swap(mPacked, other.mPacked);
    std::swap(mZip, other.mZip);
    std::swap(mGzip, other.mGzip);
    std::swap(mSyncFile, other.mSyncFile);
    std::swap(mLock, other.mLock);
}

NStatus VFileHandleAsync::ReadAsync(const Completion& done, uint64_t size, void* buffer, int64_t offset,
                                    NFileFlags flags)
{
    // Checked first, so the unsigned casts below never see a negative offset.
    if (offset < 0)
        return kNErrIO;
    if (mGzip)
    {
        uint64_t numRead = 0;
        NStatus status;
        {
            // Copy may replace the shared chunk buffer and index, so reads on one handle are
            // serialised here; the completion runs after the lock is released.
            StNMutex hold(*mLock);
            status = mZip.Copy(mSyncFile, uint64_t(offset), size, buffer, numRead);
        }
        // Errors that kept the read from starting are returned; short reads complete with -7.
        if (status != kNoErr && status != kNErrExhausted)
            return status;
        if (done)
            done(status, numRead);
        return kNoErr;
    }
    if (mPacked)
    {
        const uint64_t start = uint64_t(offset);
        // Window 100, offset 90, size 20: 10 bytes are read at the window start plus 90, and the
        // completion gets kNErrExhausted with 10.
        if (start + size > mWindow.size)
        {
            if (start >= mWindow.size)
            {
                if (done)
                    done(kNErrExhausted, 0);
                return kNoErr;
            }
            return mFile.ReadAsync(
                [done](NStatus status, uint64_t numRead) {
                    if (done)
                        done(status == kNoErr ? kNErrExhausted : status, numRead);
                },
                mWindow.size - start, buffer, int64_t(mWindow.offset + start), flags);
        }
        return mFile.ReadAsync(done, size, buffer, int64_t(mWindow.offset + start), flags);
    }
    return mFile.ReadAsync(done, size, buffer, offset, flags);
}

NStatus VFileHandleAsync::WriteAsync(const Completion& done, uint64_t size, const void* buffer, int64_t offset,
                                     NFileFlags flags)
{
    if (mPacked)
        return kNErrPermission;
    if (mGzip)
        return kNErrNotSupported;
    return mFile.WriteAsync(done, size, buffer, offset, flags);
}

uint64_t VFileHandleAsync::GetSize() const
{
    if (mPacked)
        return mWindow.size;
    if (mGzip)
        return mZip.dataSize;
    return mFile.GetSize();
}

NStatus VFileHandleAsync::SetSize(uint64_t size)
{
    // A window shows one entry of a shared pack file: resizing would cut the pack itself.
    if (mPacked)
        return kNErrPermission;
    if (mGzip)
        return kNErrNotSupported;
    return mFile.SetSize(size);
}
