/*
 * Implements the asynchronous handle. Each transfer starts on the VFileHandleAsync at the
 * OVERLAPPED's offset. Its completion callback, or a failed start, goes through Complete, which
 * writes the Win32 result and byte count into the record. Complete then either queues the
 * completion routine as an APC on the issuing thread or sets the record's event. The position is
 * kept only in this object; transfers neither read nor advance it.
 */
#include "Files/CHFileOverlapped.h"

#include <windows.h>

namespace
{
uint64_t OffsetOf(const OVERLAPPED* overlapped)
{
    // For example, OffsetHigh 1 and Offset 0x10 give 0x100000010.
    return (uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset;
}

DWORD Win32Code(NStatus status, uint64_t count)
{
    // A read that hit the end but still delivered bytes counts as success. Only an end reached
    // with nothing transferred becomes ERROR_HANDLE_EOF, and every other failure becomes
    // ERROR_ACCESS_DENIED.
    if (status == kNoErr || (status == kNErrExhausted && count != 0))
        return ERROR_SUCCESS;
    if (status == kNErrNotFound)
        return ERROR_FILE_NOT_FOUND;
    if (status == kNErrExhausted)
        return ERROR_HANDLE_EOF;
    return ERROR_ACCESS_DENIED;
}
} // namespace

CHFileOverlapped::CHFileOverlapped(VFileHandleAsync&& handle, std::shared_ptr<VFile> file, const NString& name,
                                   DWORD openFlags)
    : CHFile(std::move(file), name, openFlags), mHandle(std::move(handle))
{
}

// Destroying the VFS handle waits for the transfers it started.
CHFileOverlapped::~CHFileOverlapped() = default;

void CHFileOverlapped::Complete(OVERLAPPED* overlapped, NStatus status, uint64_t count)
{
    // The record address is read before InternalHigh becomes the byte count.
    auto* record = reinterpret_cast<BrixFileAPCRecord*>(overlapped->InternalHigh);
    const HANDLE event = overlapped->hEvent;
    overlapped->InternalHigh = ULONG_PTR(count);
    // The release store publishes the byte count written just before it, so a thread that observes
    // Internal with an acquire load also sees InternalHigh.
    __atomic_store_n(&overlapped->Internal, ULONG_PTR(Win32Code(status, count)), __ATOMIC_RELEASE);
    if (record != nullptr)
    {
        if (!QueueUserAPC(&CHFileOverlapped::FileAPC, record->thread, ULONG_PTR(record)))
            delete record; // the issuing thread is gone: nobody can run the routine
    }
    else if (event != nullptr)
        SetEvent(event);
}

void WINAPI CHFileOverlapped::FileAPC(ULONG_PTR parameter)
{
    auto* record = reinterpret_cast<BrixFileAPCRecord*>(parameter);
    OVERLAPPED* overlapped = record->overlapped;
    if (record->routine != nullptr)
        record->routine(DWORD(overlapped->Internal), DWORD(overlapped->InternalHigh), overlapped);
    delete record;
}

NStatus CHFileOverlapped::ReadAsync(void* buffer, uint32_t size, OVERLAPPED* overlapped)
{
    const auto done = [overlapped](int status, unsigned long long count) { Complete(overlapped, status, count); };
    // A transfer that cannot start still completes, so the record never stays pending.
    if (const NStatus status = mHandle.ReadAsync(done, size, buffer, int64_t(OffsetOf(overlapped)), GetFileFlags());
        status != kNoErr)
        Complete(overlapped, status, 0);
    // Always success: any failure is reported through the OVERLAPPED instead.
    return kNoErr;
}

NStatus CHFileOverlapped::WriteAsync(const void* buffer, uint32_t size, OVERLAPPED* overlapped)
{
    const auto done = [overlapped](int status, unsigned long long count) { Complete(overlapped, status, count); };
    if (const NStatus status =
            mHandle.WriteAsync(done, size, buffer, int64_t(OffsetOf(overlapped)), GetFileFlags());
        status != kNoErr)
        Complete(overlapped, status, 0);
    return kNoErr;
}

NStatus CHFileOverlapped::SetPosition(int64_t offset, uint32_t method)
{
    // Only mPosition changes and the VFS is not called; an unknown method leaves it unchanged.
    if (method == FILE_END)
        mPosition = GetSize() + offset;
    else if (method == FILE_CURRENT)
        mPosition += offset;
    else if (method == FILE_BEGIN)
        mPosition = offset;
    return kNoErr;
}

NStatus CHFileOverlapped::SetSize(int64_t size)
{
    return size < 0 ? kNErrParam : mHandle.SetSize(uint64_t(size));
}
