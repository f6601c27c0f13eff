/*
 * Declares the synchronous file handle, which owns a VFileHandle and forwards position, flush and
 * size calls straight to it. The overlapped entry points answer kNErrNotSupported, matching
 * IsOverlapped answering false.
 */
#pragma once

#include "Files/CHFile.h"
#include "VFS/VFileHandle.h"

// A synchronous file handle: reads and writes at its position.
class CHFileNonOverlapped : public CHFile
{
  public:
    CHFileNonOverlapped(VFileHandle&& handle, std::shared_ptr<VFile> file, const NString& name, DWORD openFlags);

    NStatus Read(uint64_t& size, void* buffer) override;
    NStatus Write(uint64_t& size, const void* buffer) override;
    NStatus ReadAsync(void*, uint32_t, OVERLAPPED*) override { return kNErrNotSupported; }
    NStatus WriteAsync(const void*, uint32_t, OVERLAPPED*) override { return kNErrNotSupported; }
    NStatus SetPosition(int64_t offset, uint32_t method) override;
    int64_t GetPosition() override { return mHandle.GetPosition(); }
    NStatus Flush() override { return mHandle.Flush(); }
    bool IsOverlapped() const override { return false; }
    NStatus SetSize(int64_t size) override;
    // The VFS's unsigned size is reinterpreted as signed.
    int64_t GetSize() override { return int64_t(mHandle.GetSize()); }

  private:
    VFileHandle mHandle;
};
