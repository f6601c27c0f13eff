/*
 * Implements the synchronous handle by passing each call to its VFileHandle at the handle's own
 * position, translating Win32 seek methods and signed sizes on the way.
 */
#include "Files/CHFileNonOverlapped.h"

CHFileNonOverlapped::CHFileNonOverlapped(VFileHandle&& handle, std::shared_ptr<VFile> file, const NString& name,
                                         DWORD openFlags)
    : CHFile(std::move(file), name, openFlags), mHandle(std::move(handle))
{
}

NStatus CHFileNonOverlapped::Read(uint64_t& size, void* buffer)
{
    uint64_t numRead = 0;
    // Offset 0 from the mark reads at the current position; size is the request going in and the
    // count delivered coming out.
    const NStatus status = mHandle.Read(size, buffer, numRead, 0, kNPositionFromMark, GetFileFlags());
    size = numRead;
    // Reaching the end is reported as success, so a read at end of file succeeds with size 0.
    return status == kNErrExhausted ? kNoErr : status;
}

NStatus CHFileNonOverlapped::Write(uint64_t& size, const void* buffer)
{
    uint64_t numWritten = 0;
    const NStatus status = mHandle.Write(size, buffer, numWritten, 0, kNPositionFromMark, GetFileFlags());
    size = numWritten;
    return status;
}

NStatus CHFileNonOverlapped::SetPosition(int64_t offset, uint32_t method)
{
    const NFilePosition origin = method == FILE_END       ? kNPositionFromEnd
                                 : method == FILE_CURRENT ? kNPositionFromMark
                                                          : kNPositionFromStart;
    return mHandle.SetPosition(offset, origin);
}

NStatus CHFileNonOverlapped::SetSize(int64_t size)
{
    return size < 0 ? kNErrParam : mHandle.SetSize(uint64_t(size));
}
