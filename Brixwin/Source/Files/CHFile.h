#pragma once

#include "System/CHObject.h"
#include "VFS/VFile.h"

#include <fileapi.h>

#include <cstdint>
#include <memory>

// A Windows file handle: the virtual file it was opened on and an open handle of the VFS. Statuses are VFS
// statuses; the file API turns them into Win32 errors.
class CHFile : public CHObject
{
  public:
    CHFile(std::shared_ptr<VFile> file, const NString& name, DWORD openFlags);
    ~CHFile() override;

    virtual NStatus Read(uint64_t& size, void* buffer) = 0;
    virtual NStatus Write(uint64_t& size, const void* buffer) = 0;
    virtual NStatus ReadAsync(void* buffer, uint32_t size, OVERLAPPED* overlapped) = 0;
    virtual NStatus WriteAsync(const void* buffer, uint32_t size, OVERLAPPED* overlapped) = 0;
    // Method 0 from the start, 1 from the current position, 2 from the end.
    virtual NStatus SetPosition(int64_t offset, uint32_t method) = 0;
    virtual int64_t GetPosition() = 0;
    virtual NStatus Flush() = 0;
    virtual bool IsOverlapped() const = 0;
    virtual NStatus SetSize(int64_t size) = 0;
    virtual int64_t GetSize() = 0;

    std::shared_ptr<VFile> GetVFile() const { return mFile; }

    // The handle's object when the value is a live file handle, else null.
    static CHFile* FromHandle(HANDLE handle) { return CHObject::FromHandle<CHFile>(handle, kHandleTypeFile); }

  protected:
    NFileFlags GetFileFlags() const { return NFileFlags(mFileFlags); }

  private:
    std::shared_ptr<VFile> mFile;
    uint32_t mFileFlags; // the VFS's uncached-I/O flag for FILE_FLAG_NO_BUFFERING
};

// The completion routine of ReadFileEx or WriteFileEx, waiting for its transfer; freed by its APC.
struct BrixFileAPCRecord
{
    OVERLAPPED* overlapped;
    LPOVERLAPPED_COMPLETION_ROUTINE routine;
    HANDLE thread;
};
