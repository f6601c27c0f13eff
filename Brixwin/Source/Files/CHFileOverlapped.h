#pragma once

#include "Files/CHFile.h"
#include "VFS/VFileHandleAsync.h"

// An asynchronous file handle: every transfer names its offset in the OVERLAPPED record, and its completion
// is reported through the record, then an APC or an event.
class CHFileOverlapped : public CHFile
{
  public:
    CHFileOverlapped(VFileHandleAsync&& handle, std::shared_ptr<VFile> file, const NString& name, DWORD openFlags);
    ~CHFileOverlapped() override;

    NStatus Read(uint64_t&, void*) override { return kNErrNotSupported; }
    NStatus Write(uint64_t&, const void*) override { return kNErrNotSupported; }
    NStatus ReadAsync(void* buffer, uint32_t size, OVERLAPPED* overlapped) override;
    NStatus WriteAsync(const void* buffer, uint32_t size, OVERLAPPED* overlapped) override;
    NStatus SetPosition(int64_t offset, uint32_t method) override;
    int64_t GetPosition() override { return mPosition; }
    NStatus Flush() override { return kNoErr; }
    bool IsOverlapped() const override { return true; }
    NStatus SetSize(int64_t size) override;
    int64_t GetSize() override { return int64_t(mHandle.GetSize()); }

    // Runs a BrixFileAPCRecord's completion routine on its thread, then frees the record.
    static void WINAPI FileAPC(ULONG_PTR parameter);
    // Stores a transfer's result in its OVERLAPPED and signals it.
    static void Complete(OVERLAPPED* overlapped, NStatus status, uint64_t count);

  private:
    VFileHandleAsync mHandle;
    int64_t mPosition = 0;
};
